#pragma once

// The engine's name key: the CRC-64 of a name's case-folded bytes. The text is
// never kept; two Symbols are equal exactly when their hashes are. The empty
// name and the default Symbol are both 0.

#include <compare>
#include <cstddef>
#include <cstdint>

class String;

class Symbol {
public:
    // Longest text of a value (20 digits) plus its NUL; one slot of the text ring.
    static constexpr uint32_t kCrcTextSlotSize = 21;

    constexpr Symbol() = default;
    // Null counts as the empty name.
    explicit Symbol(const char* name);
    // Hashes up to the first NUL, like the C text form.
    explicit Symbol(const String& name);

    static constexpr Symbol FromCrc(uint64_t crc) {
        Symbol symbol;
        symbol.mCrc64 = crc;
        return symbol;
    }

    constexpr uint64_t GetCRC() const { return mCrc64; }
    constexpr void SetCRC(uint64_t crc) { mCrc64 = crc; }
    constexpr bool IsEmpty() const { return mCrc64 == 0; }

    // Continues the hash over more text: Symbol("ab").Concat("c") == Symbol("abc").
    Symbol& Concat(const char* text);
    // The same without changing `base`.
    static Symbol Concat(const Symbol& base, const char* text);

    constexpr bool Equals(const Symbol& other) const { return mCrc64 == other.mCrc64; }
    // Unsigned 64-bit order: high word first, then low word.
    constexpr bool operator==(const Symbol&) const = default;
    constexpr std::strong_ordering operator<=>(const Symbol&) const = default;

    // The value in decimal, in a ring of three slots of the calling thread:
    // valid until the same thread has formatted three more Symbols.
    const char* AsCrcText() const;

    // Hasher for unordered containers keyed by Symbol.
    struct Hash {
        size_t operator()(const Symbol& symbol) const noexcept { return size_t(symbol.mCrc64); }
    };

private:
    uint64_t mCrc64 = 0;
};

static_assert(sizeof(Symbol) == 8);
