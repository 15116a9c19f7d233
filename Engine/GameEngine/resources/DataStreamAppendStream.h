#pragma once

// Several streams read as one, in order. Joined streams never nest: joining a
// joined stream takes its parts. Writing is refused.

#include "GameEngine/resources/DataStream.h"

#include <vector>

class DataStreamAppendStream final : public DataStream {
public:
    // first followed by other (the parts of either when it is joined itself).
    // Empty when it cannot be made.
    static Ptr<DataStream> CreateJoined(const ResourceAddress& address, const Ptr<DataStream>& first,
                                        const Ptr<DataStream>& other);

    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool Copy(DataStreamCopyOp& op) override;
    void Concatenate(Ptr<DataStream>& out, const Ptr<DataStream>& other) override;

    uint32_t GetPartCount() const { return uint32_t(mParts.size()); }
    const Ptr<DataStream>& GetPart(uint32_t index) const { return mParts[index]; }

private:
    explicit DataStreamAppendStream(const ResourceAddress& address) : DataStream(address) {}

    void AddParts(const Ptr<DataStream>& stream);
    // The part holding `offset` and the offset within it; offsets beyond the
    // total fall in the last part.
    void Locate(uint64_t offset, uint32_t& index, uint64_t& partOffset) const;

    std::vector<Ptr<DataStream>> mParts;
};
