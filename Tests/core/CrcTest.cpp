/*
 * Checks the 64-bit CRC, the CRC-32 and a word-wise variant against known check values, a bitwise
 * reference, zlib and a recurrence written out in the test. The functions take the running value
 * first and return the new one, so a message can be hashed in pieces by passing each result on.
 * Random data comes from fixed seeds, which makes failures repeatable.
 */
#include "../support/StoredSymbol.h"

#include "GameEngine/core/Crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The customary check input for CRCs. The array also holds a NUL, so calls that take a count pass
// 9.
const char kCheckText[] = "123456789";

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t count) {
    std::vector<uint8_t> bytes(count);
    // Draws ints and narrows them, as the standard does not allow this distribution for 8-bit
    // types.
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : bytes)
        b = uint8_t(byte(rng));
    return bytes;
}

} // namespace

TEST(Crc64, MatchesEcma182CheckValue) {
    EXPECT_EQ(Crc64(0, kCheckText, 9), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(Crc64String(0, kCheckText), 0x6C40DF5F0B497347ull);
    // Digits have no case, so folding must not change the result.
    EXPECT_EQ(Crc64StringNoCase(0, kCheckText), 0x6C40DF5F0B497347ull);
}

TEST(Crc64, EmptyInputLeavesRunningValueUnchanged) {
    for (const uint64_t start : {0ull, 1ull, 0x6C40DF5F0B497347ull, ~0ull}) {
        EXPECT_EQ(Crc64(start, "x", 0), start);
        EXPECT_EQ(Crc64String(start, ""), start);
        EXPECT_EQ(Crc64StringNoCase(start, ""), start);
    }
}

TEST(Crc64, AgreesWithBitwiseReferenceForEveryLengthAndOffset) {
    // Covers the eight-byte loop, every tail length and unaligned starts.
    std::mt19937 rng(11);
    const std::vector<uint8_t> bytes = RandomBytes(rng, 96);
    // Eight offsets cover each position relative to an eight-byte boundary; at offset 7 the counts
    // run up to 89.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t count = 0; offset + count <= bytes.size(); ++count) {
            // Wraps modulo 2^64 and gives each count its own starting value, 0 for count 0.
            const uint64_t start = count * 0x9E3779B97F4A7C15ull;
            ASSERT_EQ(Crc64(start, bytes.data() + offset, count), ReferenceCrc64(start, bytes.data() + offset, count))
                << "offset " << offset << " count " << count;
        }
}

TEST(Crc64, ContinuingOverPiecesEqualsHashingTheWhole) {
    EXPECT_EQ(Crc64(Crc64(0, "ab", 2), "c", 1), Crc64(0, "abc", 3));
    EXPECT_EQ(Crc64String(Crc64String(0, "prefs"), ".prop"), Crc64String(0, "prefs.prop"));

    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const std::vector<uint8_t> bytes = RandomBytes(rng, std::uniform_int_distribution<size_t>(0, 3000)(rng));
        const uint64_t whole = Crc64(0, bytes.data(), bytes.size());
        uint64_t crc = 0;
        for (size_t done = 0; done < bytes.size();) {
            // May be 0, so empty pieces in mid-message are covered too.
            const size_t piece = std::uniform_int_distribution<size_t>(0, bytes.size() - done)(rng);
            crc = Crc64(crc, bytes.data() + done, piece);
            done += piece;
        }
        ASSERT_EQ(crc, whole) << "round " << round;
    }
}

TEST(Crc64, CaseFoldingMapsOnlyAsciiLetters) {
    EXPECT_EQ(Crc64StringNoCase(0, "Scene"), Crc64String(0, "scene"));
    EXPECT_EQ(Crc64StringNoCase(0, "ABC"), 0x66501A349A0E0855ull);
    // Every byte: the folded hash of one byte is the plain hash of its fold.
    for (int c = 1; c < 256; ++c) {
        // Starts at 1 because a NUL would end the string. Where char is signed, codes from 128 up
        // become negative, which must not upset a table lookup.
        const char text[2] = {char(c), 0};
        const bool upper = c >= 'A' && c <= 'Z';
        const char folded[2] = {char(upper ? c + 32 : c), 0};
        ASSERT_EQ(Crc64StringNoCase(0, text), Crc64String(0, folded)) << "byte " << c;
    }
    // Latin-1 capitals and their small letters stay distinct.
    EXPECT_NE(Crc64StringNoCase(0, "\xC8"), Crc64StringNoCase(0, "\xE8"));
}

TEST(Crc64, StringVariantsStopAtTheNul) {
    const char text[] = "ab\0cd";
    EXPECT_EQ(Crc64String(0, text), Crc64(0, "ab", 2));
    EXPECT_EQ(Crc64StringNoCase(0, text), Crc64(0, "ab", 2));
}

TEST(Crc32, MatchesStandardCheckValue) {
    EXPECT_EQ(Crc32(0, kCheckText, 9), 0xCBF43926u);
}

TEST(Crc32, NullBufferGivesZero) {
    EXPECT_EQ(Crc32(0, nullptr, 5), 0u);
    // A null buffer discards the running value, whereas a zero count with a valid pointer keeps
    // it.
    EXPECT_EQ(Crc32(0x12345678u, nullptr, 5), 0u);
    EXPECT_EQ(Crc32(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, MatchesZlibOverRandomSplits) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        const std::vector<uint8_t> bytes = RandomBytes(rng, std::uniform_int_distribution<size_t>(0, 5000)(rng));
        const uint32_t expected = uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
        ASSERT_EQ(Crc32(0, bytes.data(), bytes.size()), expected);

        uint32_t crc = 0;
        // zlib returns its starting value, 0, for a null buffer.
        uLong zcrc = crc32(0L, Z_NULL, 0);
        for (size_t done = 0; done < bytes.size();) {
            const size_t piece = std::uniform_int_distribution<size_t>(0, bytes.size() - done)(rng);
            crc = Crc32(crc, bytes.data() + done, piece);
            zcrc = crc32(zcrc, bytes.data() + done, uInt(piece));
            ASSERT_EQ(crc, uint32_t(zcrc));
            done += piece;
        }
        ASSERT_EQ(crc, expected) << "round " << round;
    }
}

TEST(Crc32Words, FollowsTheWordRecurrence) {
    // Entry i of the CRC-32 table, recovered from the CRC of the single byte i ^ 0xFF.
    auto table = [](uint32_t index) {
        const uint8_t b = uint8_t(index ^ 0xFF);
        // The register starts as all ones, so the byte index ^ 0xFF selects entry index, which is
        // then XORed with 0xFFFFFFFF >> 8. Undoing the final inversion and that XOR leaves the
        // entry.
        return ~Crc32(0, &b, 1) ^ 0x00FFFFFFu;
    };
    const uint32_t words[] = {0, 1, 0xDEADBEEF, 0xFFFFFFFF, 0x80000000, 0x12345678};
    uint32_t expected = 0x9E3779B9u;
    // The top byte of the wrapped sum picks the entry: for the first word, 0, it is 0x9E.
    for (const uint32_t w : words)
        expected = (expected << 8) ^ table((expected + w) >> 24) ^ w;
    EXPECT_EQ(Crc32Words(0x9E3779B9u, words, 6), expected);
    EXPECT_EQ(Crc32Words(42, words, 0), 42u);
}
