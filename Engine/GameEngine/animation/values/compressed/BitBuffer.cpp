/*
 * Reads and writes fields of up to 32 bits at any bit position of a byte array, either borrowed or
 * owned. Sequential calls go through PeekBits or WriteBitsAt and then move the shared position,
 * while positioned calls leave it alone. Sizes and positions are 32-bit bit counts, so sums that
 * could pass that range are made in 64 bits. Ownership is a single flag that Release consults
 * before it resets the fields.
 */
#include "GameEngine/animation/values/compressed/BitBuffer.h"

#include "GameEngine/core/EngineHeap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

uint32_t FieldMask(uint32_t bits) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. A width of 5 gives 31.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// Saturates instead of wrapping: a wrapped position would start reading real data again from the
// beginning of the stream.
uint32_t AdvancePosition(uint32_t position, uint32_t bits) {
    return uint32_t(std::min<uint64_t>(uint64_t(position) + bits, UINT32_MAX));
}

} // namespace

// The owned flag keeps its default of false, so a copy is valid just as long as the storage it was
// taken from.
BitBuffer::BitBuffer(const BitBuffer& other)
    : mpData(other.mpData), mSize(other.mSize), mPosition(other.mPosition) {}

BitBuffer& BitBuffer::operator=(const BitBuffer& other) {
    // Releasing first would lose the data on self-assignment.
    if (this != &other) {
        Release();
        mpData = other.mpData;
        mSize = other.mSize;
        mPosition = other.mPosition;
    }
    return *this;
}

void BitBuffer::Clear() {
    mpData = nullptr;
    mSize = 0;
    mPosition = 0;
    mbOwned = false;
}

void BitBuffer::Attach(const uint8_t* storage, uint32_t bytes) {
    // Release clears the position, so it is saved here and put back afterwards.
    const uint32_t position = mPosition;
    Release();
    // The storage is only written through buffers that own it.
    mpData = const_cast<uint8_t*>(storage);
    // The cap is rounded down to whole bytes, and null storage gets size 0, which makes every read
    // return before touching the pointer.
    mSize = storage ? uint32_t(std::min<uint64_t>(uint64_t(bytes) * 8u, UINT32_MAX & ~7u)) : 0;
    mPosition = position;
}

bool BitBuffer::Allocate(uint32_t bits) {
    Release();
    // Rounds up to whole bytes, 9 bits taking 2; the 64-bit sum keeps the + 7 from wrapping near
    // the upper limit.
    const uint32_t bytes = uint32_t((uint64_t(bits) + 7u) / 8u);
    if (bytes == 0)
        return true;
    void* const block = EngineHeap::Alloc(bytes, 16);
    if (!block)
        return false;
    std::memset(block, 0, bytes);
    mpData = static_cast<uint8_t*>(block);
    mSize = bits;
    mbOwned = true;
    return true;
}

bool BitBuffer::AllocateBytes(uint32_t bytes) {
    // Refused before Release runs, so the buffer keeps its contents in this case, unlike when the
    // heap has no room.
    if (uint64_t(bytes) * 8u > UINT32_MAX)
        return false;
    return Allocate(bytes * 8u);
}

void BitBuffer::Release() {
    if (mbOwned)
        EngineHeap::Free(mpData);
    Clear();
}

uint32_t BitBuffer::PeekBits(uint32_t position, uint32_t bits) const {
    if (bits == 0 || position >= mSize)
        return 0;
    // A field that crosses the end is cut to the bits that exist, and its missing high bits read
    // as 0.
    bits = std::min({bits, kMaxFieldBits, mSize - position});
    const uint32_t first = position / 8u;
    const uint32_t last = (position + bits - 1u) / 8u;
    // A 32-bit field may start 7 bits into a byte and span 39 bits, so the window is 64 wide.
    // Position 13 with 6 bits uses bytes 1 and 2, shifts by 5 and masks with 63.
    uint64_t window = 0;
    // The single load needs little-endian order and 8 bytes left in the stream; otherwise the
    // bytes are gathered one by one.
    if (std::endian::native == std::endian::little && first + 8u <= (mSize + 7u) / 8u) {
        std::memcpy(&window, mpData + first, 8);
    } else {
        for (uint32_t i = first; i <= last; ++i)
            window |= uint64_t(mpData[i]) << (8u * (i - first));
    }
    return uint32_t(window >> (position % 8u)) & FieldMask(bits);
}

uint32_t BitBuffer::ReadBits(uint32_t bits) {
    const uint32_t value = PeekBits(mPosition, bits);
    // Advances by the requested width even where fewer bits were left.
    mPosition = AdvancePosition(mPosition, std::min(bits, kMaxFieldBits));
    return value;
}

float BitBuffer::ReadFloat() {
    return std::bit_cast<float>(ReadBits(32));
}

uint32_t BitBuffer::ReadFields(uint32_t position, uint32_t* out, const uint8_t* widths, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t width = std::min<uint32_t>(widths[i], kMaxFieldBits);
        out[i] = PeekBits(position, width);
        position = AdvancePosition(position, width);
    }
    return position;
}

bool BitBuffer::WriteBitsAt(uint32_t value, uint32_t position, uint32_t bits) {
    if (bits > kMaxFieldBits || uint64_t(position) + bits > mSize)
        return false;
    value &= FieldMask(bits);
    // Goes byte by byte: 5 bits at position 6 put 2 into the top of the first byte and 3 into the
    // bottom of the next.
    for (uint32_t done = 0; done < bits;) {
        const uint32_t bit = position + done;
        const uint32_t shift = bit % 8u;
        const uint32_t take = std::min(8u - shift, bits - done);
        const uint8_t mask = uint8_t(((1u << take) - 1u) << shift);
        uint8_t& byte = mpData[bit / 8u];
        byte = uint8_t((byte & ~mask) | (((value >> done) << shift) & mask));
        done += take;
    }
    return true;
}

bool BitBuffer::WriteBits(uint32_t value, uint32_t bits) {
    if (!WriteBitsAt(value, mPosition, bits))
        return false;
    mPosition += bits;
    return true;
}

bool BitBuffer::WriteFloat(float value) {
    return WriteBits(std::bit_cast<uint32_t>(value), 32);
}

bool BitBuffer::AppendBuffer(const BitBuffer& other) {
    // Checked once for the whole length, so none of the writes below can fail halfway.
    if (uint64_t(mPosition) + other.mSize > mSize)
        return false;
    uint32_t from = 0;
    for (; other.mSize - from >= 32u; from += 32u)
        WriteBits(other.PeekBits(from, 32), 32);
    const uint32_t rest = other.mSize - from;
    WriteBits(other.PeekBits(from, rest), rest);
    return true;
}
