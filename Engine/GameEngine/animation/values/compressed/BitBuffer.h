#pragma once

// Bit stream of the compressed key formats. Stream bit n is bit (n mod 8) of
// byte (n div 8); a field's least significant bit comes first. Reads are
// bounded by the size: bits past it read as 0, so a stream shorter than its
// header claims decodes to zeros instead of reading past its storage. Writes
// (tool side) past the size are refused.
//
// An attached buffer reads storage it does not own (an animation's key data
// block); an allocated one owns zeroed storage from the engine heap. A copy
// reads the same bytes and never owns them.

#include <cstdint>

class BitBuffer {
public:
    static constexpr uint32_t kMaxFieldBits = 32;

    BitBuffer() = default;
    BitBuffer(const BitBuffer& other);
    BitBuffer& operator=(const BitBuffer& other);
    ~BitBuffer() { Release(); }

    // All fields zero; owned storage is forgotten, not freed.
    void Clear();
    // Reads `bytes` bytes of storage owned elsewhere; the position stays.
    void Attach(const uint8_t* storage, uint32_t bytes);
    // Owned, zeroed storage for `bits` bits; false when the heap has none.
    bool Allocate(uint32_t bits);
    bool AllocateBytes(uint32_t bytes);
    void Release();

    void SetPosition(uint32_t bit) { mPosition = bit; }
    uint32_t GetPosition() const { return mPosition; }
    uint32_t GetSize() const { return mSize; }
    const uint8_t* GetData() const { return mpData; }

    // Fields of 0 to 32 bits; a width of 0 reads 0 and consumes nothing.
    uint32_t ReadBits(uint32_t bits);
    uint32_t PeekBits(uint32_t position, uint32_t bits) const;
    float ReadFloat();
    // Reads `count` fields of the given widths from `position` into `out`;
    // returns the position after them.
    uint32_t ReadFields(uint32_t position, uint32_t* out, const uint8_t* widths, uint32_t count) const;

    // Writing side. Each changes only the target bits and fails, writing
    // nothing, when the field would pass the size or is wider than 32 bits.
    bool WriteBits(uint32_t value, uint32_t bits);
    bool WriteBitsAt(uint32_t value, uint32_t position, uint32_t bits);
    bool WriteUInt32(uint32_t value) { return WriteBits(value, 32); }
    bool WriteFloat(float value);
    // Copies every bit of `other` at the position, advancing past them.
    bool AppendBuffer(const BitBuffer& other);

private:
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;       // bits
    uint32_t mPosition = 0;   // next bit to read or write
    bool mbOwned = false;
};
