/*
 * Decodes the block-enciphered body of an older meta stream while it is being read. ReadData turns
 * a source offset into a block index and a place inside the block, LoadBlock fetches and decodes
 * that block into mBlock, and the wanted part is copied out. The last decoded block is kept
 * between calls, so small consecutive reads reach the source once per block. That shared block is
 * why one stream serves one reader at a time.
 */
#include "GameEngine/resources/DataStreamLegacyEncrypted.h"

#include "GameEngine/core/Console.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The values the writers of these layouts used; changing one makes the data
// unreadable.
constexpr DataStreamLegacyEncrypted::Layout kLayouts[] = {
    {64, 8, 3},    // layout 1
    {128, 12, 5},  // layout 2
    {256, 16, 7},  // any other
};

} // namespace

DataStreamLegacyEncrypted::Layout DataStreamLegacyEncrypted::GetLayout(int32_t layout) {
    return layout == 1 || layout == 2 ? kLayouts[layout - 1] : kLayouts[2];
}

Ptr<DataStream> DataStreamLegacyEncrypted::Create(const Ptr<DataStream>& source, const ResourceAddress& address,
                                                  const Ptr<Blowfish>& cipher, int32_t layout,
                                                  uint32_t dataStart) {
    if (!source || !cipher)
        return nullptr;
    return new (std::nothrow) DataStreamLegacyEncrypted(source, address, cipher, GetLayout(layout), dataStart);
}

bool DataStreamLegacyEncrypted::LoadBlock(uint64_t block, const DataStreamOp& request) {
    const uint32_t size = mLayout.mBlockSize;
    DataStreamOp read = request;
    read.mpAllocator = nullptr;
    read.mpBuffer = mBlock;
    read.mSize = size;
    read.mOffset = mDataStart + block * size;
    read.mCompleted = 0;
    // The read below overwrites mBlock, so the old index is dropped first; after a failed read no
    // later call can take the contents for a valid block.
    mCurrentBlock = kNoBlock;
    if (!mpSource->Read(read))
        return false;
    mBlockBytes = std::min(read.mCompleted, size);
    if (mBlockBytes == size) {
        // The cipher test comes first and wins when both intervals divide the index. In layout 1
        // (8 and 3), blocks 0, 8 and 24 are deciphered, block 9 is left as is and block 10 is
        // inverted.
        if (block % mLayout.mCipherInterval == 0) {
            mpCipher->DecryptBuffer(mBlock, size);
        } else if (block % mLayout.mPlainInterval != 0) {
            for (uint32_t i = 0; i < size; ++i)
                mBlock[i] = uint8_t(~mBlock[i]);
        }
    }
    mCurrentBlock = block;
    return true;
}

bool DataStreamLegacyEncrypted::ReadData(DataStreamOp& op) {
    op.mCompleted = 0;
    if (!op.mSize)
        return true;
    if (!op.mpBuffer || op.mOffset > ~0ull - op.mSize)
        return false;
    // The header before the body belongs to the meta stream, not to this one.
    if (op.mOffset < mDataStart) {
        ConsolePrintf("Enciphered stream: read at %llu is before the body at %u\n",
                      static_cast<unsigned long long>(op.mOffset), mDataStart);
        return false;
    }
    const uint32_t size = mLayout.mBlockSize;
    auto* const out = static_cast<uint8_t*>(op.mpBuffer);
    // With layout 1 and a body starting at 24, offset 100 gives position 76: block 1, byte 12.
    uint64_t position = op.mOffset - mDataStart;
    uint32_t copied = 0;
    while (copied < op.mSize) {
        const uint64_t block = position / size;
        const uint32_t offset = uint32_t(position % size);
        if (block != mCurrentBlock && !LoadBlock(block, op)) {
            // Bytes copied from earlier blocks still count, though the read as a whole fails.
            op.mCompleted = copied;
            return false;
        }
        // Past the end of a short last block: nothing more to read.
        if (offset >= mBlockBytes)
            break;
        const uint32_t count = std::min(mBlockBytes - offset, op.mSize - copied);
        std::memcpy(out + copied, mBlock + offset, count);
        copied += count;
        position += count;
        // Only the last block can be short, so the read ends here and succeeds with fewer bytes
        // than asked.
        if (mBlockBytes < size)
            break;
    }
    op.mCompleted = copied;
    return true;
}

bool DataStreamLegacyEncrypted::WriteData(DataStreamOp& op) {
    op.mCompleted = 0;
    return false;
}

void DataStreamLegacyEncrypted::GetInfo(DataStreamInfo& info, uint32_t flags) {
    mpSource->GetInfo(info, flags);
    info.mReserved = 0;
}
