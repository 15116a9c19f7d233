/*
 * Serves reads and writes by copying straight to and from one block of memory. Available clips
 * each request to the end of the block, so a request at or past the end succeeds with 0 bytes. A
 * sub-stream points into the same block, so writes through it show in the parent.
 */
#include "GameEngine/resources/DataStreamBuffer.h"

#include "GameEngine/resources/DataStreamNull.h"

#include <algorithm>
#include <cstring>
#include <new>

Ptr<DataStream> DataStreamBuffer::Create(const ResourceAddress& address, void* buffer, uint64_t size) {
    return CreateShared(address, nullptr, buffer, size);
}

Ptr<DataStream> DataStreamBuffer::Create(Symbol name, void* buffer, uint64_t size) {
    return Create(ResourceAddress::ConstructFromSymbolAndType(name, eResourceAddress_Memory), buffer, size);
}

Ptr<DataStream> DataStreamBuffer::CreateShared(const ResourceAddress& address, const Ptr<Owner>& owner, void* buffer,
                                               uint64_t size) {
    if (!buffer || !size)
        return DataStreamNull::Create(address);
    return new (std::nothrow) DataStreamBuffer(address, owner, buffer, size);
}

uint32_t DataStreamBuffer::Available(const DataStreamOp& op) const {
    if (op.mOffset >= mSize)
        return 0;
    // The offset is below mSize here, so the subtraction cannot wrap. With 100 bytes, a request
    // for 20 at offset 90 gives 10. The result never exceeds the 32-bit request size.
    return uint32_t(std::min<uint64_t>(op.mSize, mSize - op.mOffset));
}

bool DataStreamBuffer::ReadData(DataStreamOp& op) {
    const uint32_t n = Available(op);
    // A missing buffer is an error only when there are bytes to move.
    if (n && !op.mpBuffer) {
        op.mCompleted = 0;
        return false;
    }
    if (n)
        std::memcpy(op.mpBuffer, mpBuffer + op.mOffset, n);
    op.mCompleted = n;
    return true;
}

bool DataStreamBuffer::WriteData(DataStreamOp& op) {
    const uint32_t n = Available(op);
    if (n && !op.mpBuffer) {
        op.mCompleted = 0;
        return false;
    }
    if (n)
        std::memcpy(mpBuffer + op.mOffset, op.mpBuffer, n);
    op.mCompleted = n;
    return true;
}

void DataStreamBuffer::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mSize;
    info.mDevicePosition = 0;
    info.mKind = DataStreamInfo::kKindMemory;
}

void DataStreamBuffer::GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) {
    // The same address with no start and no size asks for this very stream, so no new object is
    // made.
    if (range.mResourceAddress.Equals(mResourceAddress) && range.mStart == 0 && range.mSize == 0) {
        out = this;
        return;
    }
    uint64_t start, size;
    CombineRanges(0, mSize, range.mStart, range.mSize, start, size);
    // This test must come before the subtraction below, which would wrap for a start beyond the
    // end.
    if (start >= mSize) {
        out = DataStreamNull::Create(range.mResourceAddress);
        return;
    }
    out = CreateShared(range.mResourceAddress, mpOwner, mpBuffer + start, std::min(size, mSize - start));
}
