#pragma once

// The body of a meta stream written in the older enciphered layout: from the
// data start on, the source is cut into blocks of B bytes, each stored one of
// three ways by its index k: enciphered when k is a multiple of the cipher
// interval, else as is when k is a multiple of the plain interval, else with
// every byte inverted. A last block shorter than B is always stored as is.
// Offsets are the source's. Read-only, for one reader at a time.

#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStream.h"

class DataStreamLegacyEncrypted final : public DataStream {
public:
    static constexpr uint32_t kMaxBlockSize = 256;

    struct Layout {
        uint32_t mBlockSize;
        uint32_t mCipherInterval;
        uint32_t mPlainInterval;
    };

    // Layouts 1 and 2; any other value selects the third.
    static Layout GetLayout(int32_t layout);

    // Empty when the source or the cipher is missing or the stream cannot be made.
    static Ptr<DataStream> Create(const Ptr<DataStream>& source, const ResourceAddress& address,
                                  const Ptr<Blowfish>& cipher, int32_t layout, uint32_t dataStart);

    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    // The source's record, with mReserved cleared.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;

private:
    static constexpr uint64_t kNoBlock = ~0ull;

    DataStreamLegacyEncrypted(const Ptr<DataStream>& source, const ResourceAddress& address,
                              const Ptr<Blowfish>& cipher, const Layout& layout, uint32_t dataStart)
        : DataStream(address), mpSource(source), mpCipher(cipher), mLayout(layout), mDataStart(dataStart) {}

    // Reads and decodes block k; false when the source read fails, leaving no
    // block held.
    bool LoadBlock(uint64_t block, const DataStreamOp& request);

    Ptr<DataStream> mpSource;
    Ptr<Blowfish> mpCipher;
    Layout mLayout;
    uint32_t mDataStart;
    uint64_t mCurrentBlock = kNoBlock;
    uint32_t mBlockBytes = 0;
    alignas(16) uint8_t mBlock[kMaxBlockSize];
};
