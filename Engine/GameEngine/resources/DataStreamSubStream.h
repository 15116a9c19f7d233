#pragma once

// A range of another stream: requests are cut to the size limit (0: none)
// and moved by the start before they reach the parent.

#include "GameEngine/resources/DataStream.h"

class DataStreamSubStream final : public DataStream {
public:
    // Empty when the stream cannot be made.
    static Ptr<DataStream> Create(const Ptr<DataStream>& parent, const DataStreamRange& range);

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool Copy(DataStreamCopyOp& op) override;
    void GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) override;
    using DataStream::GetSubStream;
    void AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;
    void AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;
    void AsyncCopy(JobHandle<DataStreamOp>& out, DataStreamCopyOp& op) override;

    const Ptr<DataStream>& GetParent() const { return mpParent; }
    uint64_t GetStart() const { return mStart; }
    uint64_t GetSizeLimit() const { return mSizeLimit; }

private:
    DataStreamSubStream(const Ptr<DataStream>& parent, const DataStreamRange& range)
        : DataStream(range.mResourceAddress), mpParent(parent), mStart(range.mStart), mSizeLimit(range.mSize) {}

    // Runs `call` on a copy of the request cut to this range and copies the
    // bytes moved back.
    template <class Call>
    bool Forward(DataStreamOp& op, Call call);
    // A copy request cut to this range; false when it was clipped.
    bool CutCopy(DataStreamCopyOp& cut) const;

    Ptr<DataStream> mpParent;
    uint64_t mStart = 0;
    uint64_t mSizeLimit = 0;
};
