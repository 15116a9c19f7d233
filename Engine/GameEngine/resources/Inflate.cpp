#include "GameEngine/resources/Deflate.h"

#include <bit>
#include <cstddef>
#include <cstring>

// The inflater.
//
// Huffman codes are decoded through tables indexed by the next bits of the
// stream (DEFLATE packs codes starting from their most significant bit, so a
// table index is the bit-reversed code). Codes longer than the primary table
// continue in a sub-table. Each 32-bit entry says everything needed to act
// on a symbol:
//   bits 0-5   bits to consume: the code length plus the extra bits that
//              follow it (for a sub-table link: the primary table's bits)
//   bits 6-9   the code length alone (for a sub-table link: its index bits)
//   bit  10    end of block
//   bit  11    invalid symbol, or no code at these bits
//   bit  12    link to a sub-table
//   bits 16-30 base value, literal byte or sub-table start
//   bit  31    literal

namespace {

constexpr uint32_t kEntryTotalMask = 0x3F;
constexpr uint32_t kEntryCodeShift = 6;
constexpr uint32_t kEntryCodeMask = 0xF;
constexpr uint32_t kEntryEndOfBlock = 1u << 10;
constexpr uint32_t kEntryInvalid = 1u << 11;
constexpr uint32_t kEntrySubTable = 1u << 12;
constexpr uint32_t kEntryValueShift = 16;
constexpr uint32_t kEntryValueMask = 0x7FFF;
constexpr uint32_t kEntryLiteral = 1u << 31;

constexpr uint32_t kMaxCodeBits = 15;
constexpr uint32_t kLitLenSymbols = 288;
constexpr uint32_t kDistSymbols = 32;
constexpr uint32_t kCodeLenSymbols = 19;
constexpr uint32_t kMaxLitLenCodes = 286;
constexpr uint32_t kMaxDistCodes = 30;
constexpr uint32_t kEndOfBlockSymbol = 256;

constexpr uint32_t kLitTableBits = 11;
constexpr uint32_t kDistTableBits = 8;
constexpr uint32_t kCodeLenTableBits = 7;

// Primary table plus the largest set of sub-tables: at most one sub-table
// per long code, each of 2^(15 - primary bits) entries.
constexpr uint32_t kLitTableSize = (1u << kLitTableBits) + kLitLenSymbols * (1u << (kMaxCodeBits - kLitTableBits));
constexpr uint32_t kDistTableSize = (1u << kDistTableBits) + kDistSymbols * (1u << (kMaxCodeBits - kDistTableBits));
constexpr uint32_t kCodeLenTableSize = 1u << kCodeLenTableBits;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What each symbol does, before its code length is added to the entry.
struct SymbolEntries {
    uint32_t litLen[kLitLenSymbols];
    uint32_t dist[kDistSymbols];
    uint32_t codeLen[kCodeLenSymbols];
};

constexpr SymbolEntries MakeSymbolEntries() {
    SymbolEntries entries{};
    for (uint32_t s = 0; s < 256; ++s)
        entries.litLen[s] = kEntryLiteral | (s << kEntryValueShift);
    entries.litLen[kEndOfBlockSymbol] = kEntryEndOfBlock;
    for (uint32_t i = 0; i < 29; ++i)
        entries.litLen[257 + i] = (uint32_t(kLengthBase[i]) << kEntryValueShift) | kLengthExtra[i];
    entries.litLen[286] = entries.litLen[287] = kEntryInvalid;
    for (uint32_t i = 0; i < 30; ++i)
        entries.dist[i] = (uint32_t(kDistBase[i]) << kEntryValueShift) | kDistExtra[i];
    entries.dist[30] = entries.dist[31] = kEntryInvalid;
    for (uint32_t s = 0; s < kCodeLenSymbols; ++s)
        entries.codeLen[s] = s << kEntryValueShift;
    return entries;
}

constexpr SymbolEntries kSymbolEntries = MakeSymbolEntries();

uint32_t ReverseBits(uint32_t code, uint32_t length) {
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

enum class Incomplete { Refuse, AllowSingleCode };

// Builds the decoding table of a canonical code from its code lengths.
// False when the lengths over-subscribe the code space, or leave part of it
// unused where that is not allowed. A code may be incomplete only when it
// has a single code of length 1 or no code at all; bits that match no code
// decode as invalid.
bool BuildTable(uint32_t* table, uint32_t capacity, uint32_t tableBits, const uint8_t* lengths, uint32_t count,
                const uint32_t* symbolEntries, Incomplete incomplete) {
    uint32_t lengthCounts[kMaxCodeBits + 1] = {};
    for (uint32_t s = 0; s < count; ++s)
        ++lengthCounts[lengths[s]];
    lengthCounts[0] = 0;

    int32_t unused = 1;
    uint32_t maxLength = 0;
    for (uint32_t length = 1; length <= kMaxCodeBits; ++length) {
        unused = unused * 2 - int32_t(lengthCounts[length]);
        if (unused < 0)
            return false;
        if (lengthCounts[length])
            maxLength = length;
    }
    const uint32_t primarySize = 1u << tableBits;
    if (unused > 0) {
        if (incomplete == Incomplete::Refuse || maxLength > 1)
            return false;
        for (uint32_t i = 0; i < primarySize; ++i)
            table[i] = kEntryInvalid;
        if (maxLength == 0)
            return true;
    }

    // Symbols in canonical order: by code length, then by symbol.
    uint16_t sorted[kLitLenSymbols];
    uint32_t offsets[kMaxCodeBits + 2] = {};
    for (uint32_t length = 1; length <= kMaxCodeBits; ++length)
        offsets[length + 1] = offsets[length] + lengthCounts[length];
    for (uint32_t s = 0; s < count; ++s)
        if (lengths[s])
            sorted[offsets[lengths[s]]++] = uint16_t(s);
    const uint32_t symbolCount = offsets[kMaxCodeBits + 1];

    const uint32_t subBits = maxLength > tableBits ? maxLength - tableBits : 0;
    const uint32_t subSize = 1u << subBits;
    uint32_t nextSubTable = primarySize;
    uint32_t currentPrefix = ~0u;
    uint32_t subTableStart = 0;

    uint32_t code = 0;
    uint32_t length = 1;
    uint32_t leftAtLength = lengthCounts[1];
    for (uint32_t i = 0; i < symbolCount; ++i) {
        while (leftAtLength == 0) {
            code <<= 1;
            leftAtLength = lengthCounts[++length];
        }
        const uint32_t symbol = sorted[i];
        const uint32_t reversed = ReverseBits(code, length);
        if (length <= tableBits) {
            const uint32_t entry = symbolEntries[symbol] + length + (length << kEntryCodeShift);
            for (uint32_t index = reversed; index < primarySize; index += 1u << length)
                table[index] = entry;
        } else {
            const uint32_t prefix = code >> (length - tableBits);
            if (prefix != currentPrefix) {
                if (nextSubTable + subSize > capacity)
                    return false;
                currentPrefix = prefix;
                subTableStart = nextSubTable;
                nextSubTable += subSize;
                for (uint32_t k = 0; k < subSize; ++k)
                    table[subTableStart + k] = kEntryInvalid;
                table[reversed & (primarySize - 1)] = kEntrySubTable | (subTableStart << kEntryValueShift) |
                                                      (subBits << kEntryCodeShift) | tableBits;
            }
            const uint32_t rest = length - tableBits;
            const uint32_t entry = symbolEntries[symbol] + rest + (rest << kEntryCodeShift);
            for (uint32_t index = reversed >> tableBits; index < subSize; index += 1u << rest)
                table[subTableStart + index] = entry;
        }
        ++code;
        --leftAtLength;
    }
    return true;
}

struct DecodeTables {
    uint32_t litLen[kLitTableSize];
    uint32_t dist[kDistTableSize];
};

struct FixedTables : DecodeTables {
    FixedTables() {
        uint8_t lengths[kLitLenSymbols];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        BuildTable(litLen, kLitTableSize, kLitTableBits, lengths, kLitLenSymbols, kSymbolEntries.litLen,
                   Incomplete::Refuse);
        std::memset(lengths, 5, kDistSymbols);
        BuildTable(dist, kDistTableSize, kDistTableBits, lengths, kDistSymbols, kSymbolEntries.dist,
                   Incomplete::Refuse);
    }
};

const DecodeTables& GetFixedTables() {
    static const FixedTables tables;
    return tables;
}

uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, sizeof(word));
    std::memcpy(to, &word, sizeof(word));
}

// Copies a match of length bytes from distance bytes back (distance <= the
// bytes already out) in 8-byte pieces; may write up to 15 bytes past the
// match, which later output overwrites. Answers the match's end.
uint8_t* CopyMatch(uint8_t* out, uint32_t length, uint32_t distance) {
    uint8_t* to = out;
    uint8_t* const end = out + length;
    const uint8_t* from = out - distance;
    if (distance >= 8) {
        // Each piece reads only bytes written before it.
        do {
            Copy8(to, from);
            Copy8(to + 8, from + 8);
            to += 16;
            from += 16;
        } while (to < end);
    } else if (distance == 1) {
        const uint64_t pattern = uint64_t(*from) * 0x0101010101010101ull;
        do {
            std::memcpy(to, &pattern, 8);
            std::memcpy(to + 8, &pattern, 8);
            to += 16;
        } while (to < end);
    } else {
        // The output repeats with this period; copy byte by byte until a
        // multiple of it of at least 8 lies inside the repeating part.
        const uint32_t period = distance * ((8 + distance - 1) / distance);
        uint8_t* const wide = out + (period - distance);
        while (to < wide)
            *to++ = *from++;
        from = to - period;
        while (to < end) {
            Copy8(to, from);
            to += 8;
            from += 8;
        }
    }
    return end;
}

// The stream's next bits, the first in the lowest bit.
struct BitBuffer {
    uint64_t bits = 0;
    uint32_t count = 0;

    void Consume(uint32_t n) {
        bits >>= n;
        count -= n;
    }

    // Needs 8 readable bytes at in, and count < 64. Loads a word and keeps
    // as many whole bytes of it as fit; the bits above count are then the
    // stream's next bits, so the next load ORs identical bits over them.
    void RefillFast(const uint8_t*& in) {
        bits |= LoadLittleEndian64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
    }

    // The entry for the next code, following a sub-table link (whose bits
    // are consumed). Needs 15 bits.
    uint32_t Lookup(const uint32_t* table, uint32_t tableBits) {
        uint32_t entry = table[bits & ((1u << tableBits) - 1)];
        if (entry & kEntrySubTable) [[unlikely]] {
            Consume(tableBits);
            const uint32_t subBits = (entry >> kEntryCodeShift) & kEntryCodeMask;
            entry = table[(entry >> kEntryValueShift) + (bits & ((1u << subBits) - 1))];
        }
        return entry;
    }

    // Consumes the code of a length or distance entry and its extra bits;
    // answers base + extra.
    uint32_t DecodeValue(uint32_t entry) {
        const uint32_t total = entry & kEntryTotalMask;
        const uint32_t codeLength = (entry >> kEntryCodeShift) & kEntryCodeMask;
        const uint32_t extra = uint32_t(bits & ((uint64_t(1) << total) - 1)) >> codeLength;
        Consume(total);
        return ((entry >> kEntryValueShift) & kEntryValueMask) + extra;
    }
};

// The fast loop runs while every read of one step (two refills of 8 bytes)
// and every write of one step (a literal and a match of 258 bytes that may
// write 15 bytes past its end, or two literals) stay inside the buffers, so
// it checks no bounds per symbol.
constexpr ptrdiff_t kFastInputMargin = 16;
constexpr ptrdiff_t kFastOutputMargin = 1 + 258 + 15;

class Inflater {
public:
    Inflater(uint8_t* dest, uint32_t destLength, const uint8_t* src, uint32_t srcLength)
        : mpIn(src), mpInEnd(src + srcLength), mpOut(dest), mpOutStart(dest), mpOutEnd(dest + destLength) {}

    bool Run();

private:
    // Fills the buffer to at least 56 bits. Bits past the end of the input
    // read as zero; consuming any of them makes the data truncated.
    void Refill() {
        mBuffer.bits &= (uint64_t(1) << mBuffer.count) - 1;
        while (mBuffer.count < 56) {
            if (mpIn < mpInEnd)
                mBuffer.bits |= uint64_t(*mpIn++) << mBuffer.count;
            else
                ++mPastEnd;
            mBuffer.count += 8;
        }
    }
    bool Truncated() const { return mBuffer.count < 8 * mPastEnd; }

    uint32_t Take(uint32_t count) {
        if (mBuffer.count < count)
            Refill();
        const uint32_t value = uint32_t(mBuffer.bits & ((uint64_t(1) << count) - 1));
        mBuffer.Consume(count);
        return value;
    }

    bool StoredBlock();
    bool ReadDynamicTables(DecodeTables& tables);
    bool CompressedBlock(const DecodeTables& tables);
    bool FastLoop(const DecodeTables& tables, bool& blockEnded);

    const uint8_t* mpIn;
    const uint8_t* const mpInEnd;
    uint8_t* mpOut;
    uint8_t* const mpOutStart;
    uint8_t* const mpOutEnd;
    BitBuffer mBuffer;
    uint32_t mPastEnd = 0;  // zero bytes added past the input's end
};

bool Inflater::Run() {
    DecodeTables dynamicTables;  // filled only for dynamic blocks
    bool finalBlock = false;
    while (!finalBlock) {
        finalBlock = Take(1) != 0;
        const uint32_t type = Take(2);
        bool ok;
        if (type == 0)
            ok = StoredBlock();
        else if (type == 1)
            ok = CompressedBlock(GetFixedTables());
        else if (type == 2)
            ok = ReadDynamicTables(dynamicTables) && CompressedBlock(dynamicTables);
        else
            ok = false;
        if (!ok || Truncated())
            return false;
    }
    return mpOut == mpOutEnd;
}

bool Inflater::StoredBlock() {
    // Back to the byte boundary, then hand the whole bytes still buffered
    // back to the input.
    mBuffer.Consume(mBuffer.count & 7);
    if (Truncated())
        return false;
    mpIn -= (mBuffer.count >> 3) - mPastEnd;
    mBuffer = BitBuffer();
    mPastEnd = 0;
    if (mpInEnd - mpIn < 4)
        return false;
    const uint32_t length = uint32_t(mpIn[0]) | (uint32_t(mpIn[1]) << 8);
    const uint32_t check = uint32_t(mpIn[2]) | (uint32_t(mpIn[3]) << 8);
    mpIn += 4;
    if (length != (~check & 0xFFFF))
        return false;
    if (length > size_t(mpInEnd - mpIn) || length > size_t(mpOutEnd - mpOut))
        return false;
    if (length) {
        std::memcpy(mpOut, mpIn, length);
        mpIn += length;
        mpOut += length;
    }
    return true;
}

bool Inflater::ReadDynamicTables(DecodeTables& tables) {
    const uint32_t litLenCount = Take(5) + 257;
    const uint32_t distCount = Take(5) + 1;
    const uint32_t codeLenCount = Take(4) + 4;
    if (litLenCount > kMaxLitLenCodes || distCount > kMaxDistCodes)
        return false;

    uint8_t codeLenLengths[kCodeLenSymbols] = {};
    for (uint32_t i = 0; i < codeLenCount; ++i)
        codeLenLengths[kCodeLenOrder[i]] = uint8_t(Take(3));
    uint32_t codeLenTable[kCodeLenTableSize];
    if (!BuildTable(codeLenTable, kCodeLenTableSize, kCodeLenTableBits, codeLenLengths, kCodeLenSymbols,
                    kSymbolEntries.codeLen, Incomplete::Refuse))
        return false;

    // Literal/length and distance lengths form one sequence; a repeat may
    // run from one into the other.
    uint8_t lengths[kMaxLitLenCodes + kMaxDistCodes];
    const uint32_t total = litLenCount + distCount;
    uint32_t i = 0;
    while (i < total) {
        if (mBuffer.count < kCodeLenTableBits + 7)
            Refill();
        const uint32_t entry = codeLenTable[mBuffer.bits & (kCodeLenTableSize - 1)];
        if (entry & kEntryInvalid)
            return false;
        mBuffer.Consume(entry & kEntryTotalMask);
        const uint32_t symbol = entry >> kEntryValueShift;
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        uint32_t repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + Take(2);
        } else if (symbol == 17) {
            repeat = 3 + Take(3);
        } else {
            repeat = 11 + Take(7);
        }
        if (repeat > total - i)
            return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (Truncated() || lengths[kEndOfBlockSymbol] == 0)
        return false;
    return BuildTable(tables.litLen, kLitTableSize, kLitTableBits, lengths, litLenCount, kSymbolEntries.litLen,
                      Incomplete::AllowSingleCode) &&
           BuildTable(tables.dist, kDistTableSize, kDistTableBits, lengths + litLenCount, distCount,
                      kSymbolEntries.dist, Incomplete::AllowSingleCode);
}

bool Inflater::FastLoop(const DecodeTables& tables, bool& blockEnded) {
    // Locals, not members: byte stores through the output pointer could
    // otherwise alias the decoder's state and force reloads.
    const uint32_t* const litLen = tables.litLen;
    const uint32_t* const dist = tables.dist;
    const uint8_t* in = mpIn;
    uint8_t* out = mpOut;
    BitBuffer buffer = mBuffer;
    bool ok = true;
    while (mpInEnd - in >= kFastInputMargin && mpOutEnd - out >= kFastOutputMargin) {
        // 56 bits: two literals, or a literal and a length with its extra bits.
        buffer.RefillFast(in);
        uint32_t entry = buffer.Lookup(litLen, kLitTableBits);
        if (entry & kEntryLiteral) {
            buffer.Consume(entry & kEntryTotalMask);
            *out++ = uint8_t(entry >> kEntryValueShift);
            entry = buffer.Lookup(litLen, kLitTableBits);
            if (entry & kEntryLiteral) {
                buffer.Consume(entry & kEntryTotalMask);
                *out++ = uint8_t(entry >> kEntryValueShift);
                continue;
            }
        }
        if (entry & (kEntryEndOfBlock | kEntryInvalid)) [[unlikely]] {
            buffer.Consume(entry & kEntryTotalMask);
            blockEnded = true;
            ok = (entry & kEntryInvalid) == 0;
            break;
        }
        const uint32_t length = buffer.DecodeValue(entry);
        buffer.RefillFast(in);
        entry = buffer.Lookup(dist, kDistTableBits);
        const uint32_t distance = buffer.DecodeValue(entry);
        if ((entry & kEntryInvalid) || distance > size_t(out - mpOutStart)) [[unlikely]] {
            ok = false;
            break;
        }
        out = CopyMatch(out, length, distance);
    }
    mpIn = in;
    mpOut = out;
    mBuffer = buffer;
    return ok;
}

bool Inflater::CompressedBlock(const DecodeTables& tables) {
    bool blockEnded = false;
    if (!FastLoop(tables, blockEnded))
        return false;
    // Near the ends of the buffers: one symbol at a time, every bound checked.
    while (!blockEnded) {
        Refill();
        if (Truncated())
            return false;
        uint32_t entry = mBuffer.Lookup(tables.litLen, kLitTableBits);
        if (entry & kEntryInvalid)
            return false;
        if (entry & kEntryLiteral) {
            mBuffer.Consume(entry & kEntryTotalMask);
            if (mpOut == mpOutEnd)
                return false;
            *mpOut++ = uint8_t(entry >> kEntryValueShift);
            continue;
        }
        if (entry & kEntryEndOfBlock) {
            mBuffer.Consume(entry & kEntryTotalMask);
            break;
        }
        const uint32_t length = mBuffer.DecodeValue(entry);
        Refill();
        entry = mBuffer.Lookup(tables.dist, kDistTableBits);
        if (entry & kEntryInvalid)
            return false;
        const uint32_t distance = mBuffer.DecodeValue(entry);
        if (distance > size_t(mpOut - mpOutStart) || length > size_t(mpOutEnd - mpOut))
            return false;
        const uint8_t* from = mpOut - distance;
        for (uint32_t k = 0; k < length; ++k)
            *mpOut++ = *from++;
    }
    return true;
}

} // namespace

bool DecompressRawDeflate(void* dest, uint32_t destLength, const void* src, uint32_t srcLength) {
    if ((!dest && destLength) || (!src && srcLength))
        return false;
    Inflater inflater(static_cast<uint8_t*>(dest), destLength, static_cast<const uint8_t*>(src), srcLength);
    return inflater.Run();
}
