/*
 * Owns a block of engine heap memory and moves it to and from a MetaStream. Copying, assigning and
 * reading all get their block through SetData, which frees the old one first, so pointer and size
 * change together and a failure leaves the buffer empty. Reading checks the stored size against
 * the stream before allocating, so a corrupt size cannot ask for a huge block.
 */
#include "GameEngine/containers/BinaryBuffer.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstring>
#include <utility>

namespace {

constexpr int32_t kOutOfMemory = 3;

// Whether `bytes` raw bytes can follow: a binary stream holds them in what
// is left of its section; a JSON document checks the stored value's length
// as it decodes it.
bool StoredBytesFit(MetaStream& stream, uint64_t bytes) {
    // Here a non-empty buffer counts as one stored item, whatever its length.
    if (stream.GetStreamType() != 0)
        return stream.CountFits(bytes == 0 ? 0 : 1);
    const uint64_t size = stream.GetSize();
    const uint64_t position = stream.GetPos();
    // With size 100 and position 96, 4 bytes fit and 5 do not. A position past the end counts as
    // nothing left; the plain unsigned subtraction would wrap to a huge number.
    return bytes <= (size > position ? size - position : 0);
}

} // namespace

BinaryBuffer::BinaryBuffer(const BinaryBuffer& other) { SetData(other.mDataSize, other.mpData); }

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other) {
    // SetData frees the old block before it copies, so self-assignment would read freed memory
    // without this test.
    if (this != &other)
        SetData(other.mDataSize, other.mpData);
    return *this;
}

// The source is left null with size 0, so its destructor frees nothing.
BinaryBuffer::BinaryBuffer(BinaryBuffer&& other) noexcept
    : mpData(std::exchange(other.mpData, nullptr)), mDataSize(std::exchange(other.mDataSize, 0)) {}

BinaryBuffer& BinaryBuffer::operator=(BinaryBuffer&& other) noexcept {
    if (this != &other) {
        // The old block must go before the pointer is overwritten, or it would leak.
        Clear();
        mpData = std::exchange(other.mpData, nullptr);
        mDataSize = std::exchange(other.mDataSize, 0);
    }
    return *this;
}

void BinaryBuffer::Clear() {
    if (mpData)
        EngineHeap::Free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

void BinaryBuffer::Fill(uint8_t value) {
    if (mpData)
        std::memset(mpData, value, size_t(mDataSize));
}

bool BinaryBuffer::SetData(int32_t size, const void* source, uint32_t alignment) {
    // Runs before the copy, so `source` must not point into this buffer's own block. A size of 0
    // or less then ends as an empty buffer and still counts as success.
    Clear();
    if (size <= 0)
        return true;
    void* const block = EngineHeap::Alloc(uint32_t(size), alignment);
    if (!block)
        return false;
    if (source)
        std::memcpy(block, source, size_t(size));
    else
        std::memset(block, 0, size_t(size));
    // Set only once the block is filled; until here the buffer stays empty, which is what a failed
    // allocation leaves behind.
    mpData = block;
    mDataSize = size;
    return true;
}

int32_t BinaryBuffer::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* const buffer = static_cast<BinaryBuffer*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) {
        int32_t size = buffer->mDataSize;
        stream.serialize_int32(&size);
        // An empty buffer is stored as its size alone, with no bytes after it.
        if (size > 0)
            stream.serialize_bytes(buffer->mpData, uint32_t(size));
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    if (!stream.IsReading())
        return eMetaOp_Succeed;
    // Dropping the old bytes before anything can fail means that no error path below leaves stale
    // data.
    buffer->Clear();
    int32_t size = 0;
    stream.serialize_int32(&size);
    if (stream.HasError())
        return eMetaOp_Fail;
    if (size < 0)
        return stream.RefuseRead("binary buffer", "size %d is negative", size);
    if (!StoredBytesFit(stream, uint64_t(size)))
        return stream.RefuseRead("binary buffer", "%d bytes stored, %llu are left", size,
                                 static_cast<unsigned long long>(stream.GetSize() > stream.GetPos()
                                                                     ? stream.GetSize() - stream.GetPos()
                                                                     : 0));
    if (size == 0)
        return eMetaOp_Succeed;
    // Allocates a zeroed block of the stored size, which the read below then overwrites.
    if (!buffer->SetData(size, nullptr)) {
        // The rest of the stream stays readable.
        stream.Advance(size);
        return kOutOfMemory;
    }
    stream.serialize_bytes(buffer->mpData, uint32_t(size));
    if (stream.HasError()) {
        // A read that broke off may have filled only part of the block, so none of it is kept.
        buffer->Clear();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Equal when both hold the same bytes.
int32_t BinaryBuffer::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    auto* const record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !record->mpOther)
        return eMetaOp_Fail;
    const auto& buffer = *static_cast<const BinaryBuffer*>(object);
    const auto& other = *static_cast<const BinaryBuffer*>(record->mpOther);
    // Sizes are compared first, so memcmp never runs past the shorter block; two empty buffers are
    // equal without passing null pointers to it.
    record->mbEqual = buffer.mDataSize == other.mDataSize &&
                      (buffer.mDataSize == 0 || std::memcmp(buffer.mpData, other.mpData, size_t(buffer.mDataSize)) == 0);
    return eMetaOp_Succeed;
}

void BinaryBuffer::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaOperationDescription operations[2]{};
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &BinaryBuffer::MetaOperation_Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpEquivalence, &BinaryBuffer::MetaOperation_Equivalence);
}
