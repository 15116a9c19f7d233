#pragma once

// A stream over a caller's fixed buffer, which it never owns. Reads and
// writes stay inside the buffer; sub-ranges share the optional owner.

#include "GameEngine/resources/DataStream.h"

class DataStreamBuffer final : public DataStream {
public:
    // A shared holder that keeps the bytes alive for sub-ranges.
    class Owner : public RefCount {
    public:
        virtual ~Owner() = default;
    };

    // A null buffer or a size of 0 gives a null stream.
    static Ptr<DataStream> Create(const ResourceAddress& address, void* buffer, uint64_t size);
    static Ptr<DataStream> Create(Symbol name, void* buffer, uint64_t size);
    static Ptr<DataStream> CreateShared(const ResourceAddress& address, const Ptr<Owner>& owner, void* buffer,
                                        uint64_t size);

    bool Read(DataStreamOp& op) override { return ReadData(op); }
    bool Write(DataStreamOp& op) override { return WriteData(op); }
    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    void GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) override;
    using DataStream::GetSubStream;

private:
    DataStreamBuffer(const ResourceAddress& address, const Ptr<Owner>& owner, void* buffer, uint64_t size)
        : DataStream(address), mpOwner(owner), mpBuffer(static_cast<uint8_t*>(buffer)), mSize(size) {}

    // The bytes a request may move: none at or past the end.
    uint32_t Available(const DataStreamOp& op) const;

    Ptr<Owner> mpOwner;
    uint8_t* mpBuffer;
    uint64_t mSize;
};

inline void PtrModifyRefCount(DataStreamBuffer::Owner* owner, int32_t delta) {
    AdjustRefCountDestroyAtZero(owner, *owner, delta);
}
