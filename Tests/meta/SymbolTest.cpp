/*
 * Tests the 64-bit name hash: how text becomes a value, how values compare and sort, and how they
 * are printed. A symbol keeps only the CRC of its case-folded text, so equality, joining and
 * ordering all work on that number. Printing goes through a small ring of text slots that belongs
 * to the calling thread, and ExpectCrcTextRing checks the ring both on a thread with an engine
 * context and on one without.
 */
#include "GameEngine/meta/Symbol.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

TEST(Symbol, HashesCaseFoldedNamesWithCrc64) {
    struct Case { const char* name; uint64_t crc; };
    // The digits row is the well-known check input for this CRC and has no letters to fold, so it
    // tests the polynomial apart from the case rule.
    const Case cases[] = {
        {"", 0},
        {"123456789", 0x6C40DF5F0B497347ull},
        {"abc", 0x66501A349A0E0855ull},
        {"ABC", 0x66501A349A0E0855ull},
        {"aBc", 0x66501A349A0E0855ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Symbol(c.name).GetCRC(), c.crc) << c.name;
        EXPECT_EQ(Symbol(String(c.name)).GetCRC(), c.crc) << c.name;
    }
    EXPECT_EQ(Symbol().GetCRC(), 0u);
    EXPECT_EQ(Symbol(static_cast<const char*>(nullptr)), Symbol());
    EXPECT_TRUE(Symbol("").IsEmpty());
}

TEST(Symbol, EqualAcrossAsciiCaseOnly) {
    EXPECT_EQ(Symbol("Scene"), Symbol("SCENE"));
    EXPECT_EQ(Symbol("Scene"), Symbol("scene"));
    EXPECT_TRUE(Symbol("Scene").Equals(Symbol("sCeNe")));
    EXPECT_NE(Symbol("Scene"), Symbol("Scenes"));
    // Latin-1 capital and small E with grave: bytes above 0x7F are not folded.
    EXPECT_NE(Symbol("\xC8"), Symbol("\xE8"));
    EXPECT_EQ(Symbol("x\xC8").GetCRC(), Crc64String(0, "x\xC8"));
}

TEST(Symbol, StringWithEmbeddedNulHashesOnlyItsFirstPart) {
    // The explicit length keeps the NUL and the two letters after it in the string; hashing still
    // stops at the NUL.
    const String text("ab\0cd", 5);
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(Symbol(text), Symbol("ab"));
}

TEST(Symbol, ConcatContinuesTheHash) {
    Symbol prefs("prefs");
    const Symbol joined = Symbol::Concat(prefs, ".prop");
    EXPECT_EQ(joined, Symbol("prefs.prop"));
    EXPECT_EQ(prefs, Symbol("prefs"));           // the returning form leaves its base alone

    // The member form changes the symbol in place, unlike the static form above.
    prefs.Concat(".PROP");
    EXPECT_EQ(prefs, Symbol("prefs.prop"));
    EXPECT_EQ(Symbol().Concat("Scene"), Symbol("scene"));
    // Empty and null text add no bytes, so the hash stays as it is.
    EXPECT_EQ(Symbol("a").Concat("").Concat(nullptr), Symbol("a"));
}

TEST(Symbol, FromCrcHoldsTheValueExactly) {
    const uint64_t values[] = {0, 1, 0x6C40DF5F0B497347ull, ~0ull};
    for (const uint64_t v : values) {
        EXPECT_EQ(Symbol::FromCrc(v).GetCRC(), v);
        Symbol s;
        s.SetCRC(v);
        EXPECT_EQ(s, Symbol::FromCrc(v));
    }
    // In memory: two 32-bit words, low word first.
    const Symbol s = Symbol::FromCrc(0x1122334455667788ull);
    uint32_t words[2];
    std::memcpy(words, &s, sizeof(words));
    EXPECT_EQ(words[0], 0x55667788u);
    EXPECT_EQ(words[1], 0x11223344u);
}

TEST(Symbol, OrdersAsUnsigned64BitHighWordFirst) {
    // Comparing low words first would put low after high, and a signed comparison would put top
    // before both.
    const Symbol low = Symbol::FromCrc(0x00000000FFFFFFFFull);
    const Symbol high = Symbol::FromCrc(0x0000000100000000ull);
    const Symbol top = Symbol::FromCrc(0x8000000000000000ull);
    EXPECT_LT(low, high);
    EXPECT_LT(high, top);
    EXPECT_GT(top, low);
    EXPECT_FALSE(high < high);

    std::map<Symbol, int> byName{{top, 3}, {low, 1}, {high, 2}};
    std::vector<int> order;
    for (const auto& entry : byName)
        order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

namespace {

// Four formats in a row: the first three slots are distinct, the fourth
// reuses the first.
void ExpectCrcTextRing() {
    const char* const a = Symbol::FromCrc(0).AsCrcText();
    EXPECT_STREQ(a, "0");
    const char* const b = Symbol::FromCrc(~0ull).AsCrcText();
    const char* const c = Symbol::FromCrc(42).AsCrcText();
    EXPECT_STREQ(a, "0");
    EXPECT_STREQ(b, "18446744073709551615");
    EXPECT_STREQ(c, "42");
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // A slot holds the 20 digits of the largest 64-bit value and the terminating NUL, 21
    // characters in all.
    EXPECT_EQ(b - a, 21);
    EXPECT_EQ(c - b, 21);

    const char* const d = Symbol("abc").AsCrcText();
    // A returned text is therefore good only until the third call after it on the same thread.
    EXPECT_EQ(d, a);
    EXPECT_STREQ(d, std::to_string(0x66501A349A0E0855ull).c_str());
    EXPECT_STREQ(b, "18446744073709551615");   // untouched by the reuse
}

} // namespace

TEST(Symbol, AsCrcTextUsesTheThreadsRingOfThreeSlots) {
    ThreadContext* const context = Thread::GetCurrentContext();
    ASSERT_NE(context, nullptr);
    context->symbolTextOffset = 0;
    ExpectCrcTextRing();
    // The four calls used offsets 0, 21, 42 and 0, so the fifth lands at 21.
    EXPECT_EQ(Symbol::FromCrc(7).AsCrcText(), context->symbolText + 21);
}

TEST(Symbol, AsCrcTextWorksOnThreadsWithoutAContext) {
    ThreadContext* const main = Thread::GetCurrentContext();
    ASSERT_NE(main, nullptr);
    const uint32_t mainOffset = main->symbolTextOffset;
    std::thread foreign([] {
        ASSERT_EQ(Thread::GetCurrentContext(), nullptr);
        ExpectCrcTextRing();
    });
    foreign.join();
    // The other thread must have used slots of its own, not those of the main thread.
    EXPECT_EQ(main->symbolTextOffset, mainOffset);
}
