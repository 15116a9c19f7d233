// The container instances that stored member types use: how an array grows
// on insertion and on reading, what a new Vector3 element holds, the order
// of Symbol keys and the stored form of Map<String,String>. Expected bytes
// are written out by hand from the stored layout.

#include "ContainerTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

using ContainerTest::MemoryMetaStream;

namespace {

// Little-endian fields, as the stored layout gives them.
struct StoredLayout {
    std::vector<uint8_t> bytes;
    // Each append returns the object itself so that fields chain in stored order. The low byte
    // goes first: 2 becomes 2, 0, 0, 0, and a count of -1 cast to unsigned becomes four 0xFF
    // bytes.
    StoredLayout& U32(uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(v >> shift));
        return *this;
    }
    // The bit pattern is stored unchanged, without rounding or conversion: 0.5f is 0x3F000000 and
    // gives the bytes 0, 0, 0, 0x3F.
    StoredLayout& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    // A 32-bit length, then the characters with no terminator: "door" takes eight bytes, and an
    // empty text is just four zero bytes.
    StoredLayout& Text(const std::string& text) {
        U32(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
};

std::vector<int32_t> ElementsOf(const DCArray<int32_t>& array) { return std::vector<int32_t>(array.begin(), array.end()); }

TEST(MemberArrays, InsertionIntoAFullArrayGrowsByItsCapacityOrFour) {
    // The growth step is the larger of the capacity and four, so 2 becomes 6 and 6 becomes 12. The
    // last row has room for two more elements and must keep its capacity.
    const struct {
        const char* name;
        int32_t capacity;   // made with Resize
        int32_t size;       // elements 0, 1, ... before the insertion
        int32_t index;
        int32_t grownCapacity;
        std::vector<int32_t> after;
    } cases[] = {
        {"empty", 0, 0, 0, 4, {99}},
        {"6 of 6, at the end", 6, 6, 6, 12, {0, 1, 2, 3, 4, 5, 99}},
        {"6 of 6, at the front", 6, 6, 0, 12, {99, 0, 1, 2, 3, 4, 5}},
        {"2 of 2", 2, 2, 1, 6, {0, 99, 1}},
        {"6 of 8: no growth", 8, 6, 3, 8, {0, 1, 2, 99, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DCArray<int32_t> array;
        ASSERT_TRUE(array.Resize(c.capacity));
        for (int32_t i = 0; i < c.size; ++i)
            *array.AddElement() = i;
        // Filling must not have grown the array already, or the check after the insertion would
        // measure a different step.
        ASSERT_EQ(array.mCapacity, c.capacity);
        const int32_t value = 99;
        array.InsertElement(c.index, nullptr, &value, nullptr);
        EXPECT_EQ(array.mCapacity, c.grownCapacity);
        EXPECT_EQ(ElementsOf(array), c.after);
    }
}

// A read appends after the elements already there.
TEST(MemberArrays, ReadingVector3sAppendsToTheArray) {
    MetaClassDescription* const description = GetMetaClassDescription<DCArray<Vector3>>();
    // The resulting size is the held count plus the stored count, with a negative count taken as
    // zero. The operation reports 1 in every row, so a negative count is not an error.
    const struct {
        const char* name;
        int32_t held;
        int32_t stored;
        int32_t result;
        int32_t size;
    } cases[] = {
        {"3 into 2", 2, 3, 1, 5},
        {"3 into none", 0, 3, 1, 3},
        {"0 into 2", 2, 0, 1, 2},
        {"a negative count reads nothing", 2, -1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DCArray<Vector3> array;
        // Old elements carry -1 in y and z, which no stored vector has, so an overwritten or
        // shifted old element shows up.
        for (int32_t i = 0; i < c.held; ++i)
            *array.AddElement() = Vector3(float(i), -1.0f, -1.0f);
        StoredLayout file;
        file.U32(uint32_t(c.stored));
        // With a stored count of -1 this loop adds nothing, and the stream holds only the four
        // count bytes.
        for (int32_t i = 0; i < c.stored; ++i)
            file.F32(10.0f + float(i)).F32(0.5f).F32(-2.0f);
        MemoryMetaStream stream;
        // The bytes written by hand replace the stream's contents, so the expected layout does not
        // depend on the writing code.
        stream.Bytes() = file.bytes;
        stream.SetFlags(MetaStream::eStreamFlag_VersionsMatch);   // Vector3 as the running type stores it
        stream.StartReading();
        EXPECT_EQ(PerformMetaOperation(&array, description, nullptr, eMetaOpSerialize, nullptr, &stream), c.result);
        // The loops below index up to this size, so a wrong one has to stop the test here.
        ASSERT_EQ(array.mSize, c.size);
        for (int32_t i = 0; i < c.held; ++i)
            EXPECT_EQ(array[i], Vector3(float(i), -1.0f, -1.0f)) << "old element " << i;
        // The first stored vector lands right behind the held ones: with two held, element 2 has x
        // = 10 and element 4 has x = 12.
        for (int32_t i = c.held; i < c.size; ++i)
            EXPECT_EQ(array[i], Vector3(10.0f + float(i - c.held), 0.5f, -2.0f)) << "read element " << i;
        // Everything must be consumed and nothing more: three vectors make 4 + 3 * 12 = 40 bytes,
        // a zero or negative count just 4.
        EXPECT_EQ(stream.GetPos(), file.bytes.size());
    }
}

TEST(MemberArrays, AVector3SetWithoutASourceIsZero) {
    DCArray<Vector3> array;
    *array.AddElement() = Vector3(1.0f, 2.0f, 3.0f);
    // The insertion moves the vector (1, 2, 3) to index 1, where the next call overwrites it. Both
    // ways of storing without a source are thus seen, one on a new slot and one on a slot with old
    // values.
    array.InsertElement(0, nullptr, nullptr, nullptr);
    array.SetElement(1, nullptr, nullptr, nullptr);
    ASSERT_EQ(array.mSize, 2);
    EXPECT_EQ(array[0], Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(array[1], Vector3(0.0f, 0.0f, 0.0f));
}

// Symbols order as unsigned 64-bit numbers: the high word decides first,
// and neither word is signed.
TEST(SymbolKeys, OrderUnsignedHighWordFirst) {
    // Neighbours are picked to break a signed comparison: 0x17FFFFFFF and 0x180000000 differ in
    // the top bit of the low word, 0x7FFFFFFFFFFFFFFF and 0x8000000000000000 in that of the high
    // word.
    const uint64_t ascending[] = {
        0x0000000000000001ull, 0x000000017FFFFFFFull, 0x0000000180000000ull,
        0x7FFFFFFF00000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
        0x80000000FFFFFFFFull, 0xFFFFFFFF00000000ull,
    };
    Map<Symbol, float> map;
    Set<Symbol> set;
    // Keys go in from largest to smallest, so containers that merely kept insertion order would
    // fail. The index is a signed int because the loop ends when it drops below zero.
    for (int i = int(std::size(ascending)) - 1; i >= 0; --i) {
        map[Symbol::FromCrc(ascending[i])] = float(i);
        set.insert(Symbol::FromCrc(ascending[i]));
    }
    std::vector<uint64_t> mapOrder, setOrder;
    for (const auto& [key, value] : map)
        mapOrder.push_back(key.GetCRC());
    for (const Symbol& key : set)
        setOrder.push_back(key.GetCRC());
    const std::vector<uint64_t> expected(std::begin(ascending), std::end(ascending));
    EXPECT_EQ(mapOrder, expected);
    EXPECT_EQ(setOrder, expected);
}

TEST(StringPairs, StoredAsACountThenKeyAndValueTextsWithoutBlocks) {
    MetaClassDescription* const description = GetMetaClassDescription<Map<String, String>>();
    EXPECT_TRUE(description->HasFlags(MetaFlag_Container));
    // The member is dereferenced in the next checks, so a null pointer has to end the test.
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_ContainerInterface");
    EXPECT_EQ(description->mpFirstMember->mpNextMember, nullptr);

    // The second row inserts "lamp" before "door" but expects "door" first, which shows that the
    // key order decides. Its stored form is 4 + 8 + 4 + 8 + 7 = 31 bytes, with no block sizes in
    // between.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::vector<uint8_t> stored;
    } cases[] = {
        {"empty", {}, {0, 0, 0, 0}},
        {"two pairs in key order",
         {{"lamp", "lit"}, {"door", ""}},
         StoredLayout().U32(2).Text("door").Text("").Text("lamp").Text("lit").bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Map<String, String> map;
        for (const auto& [key, value] : c.pairs)
            map[String(key.c_str())] = String(value.c_str());
        MemoryMetaStream stream;
        stream.StartWriting();
        // The same operation writes or reads depending on how the stream was started; after
        // StartReading below it takes in the bytes produced here.
        EXPECT_EQ(PerformMetaOperation(&map, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
        EXPECT_EQ(stream.Bytes(), c.stored);

        // Read back into a map holding another pair: it stays.
        Map<String, String> read;
        read[String("kept")] = String("yes");
        stream.StartReading();
        EXPECT_EQ(PerformMetaOperation(&read, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
        // The extra one is "kept", a key that no row uses. This check also covers the loop below,
        // where operator[] would create a missing key: a lost "door" would read as empty there and
        // still match.
        EXPECT_EQ(read.size(), c.pairs.size() + 1);
        for (const auto& [key, value] : c.pairs)
            EXPECT_EQ(read[String(key.c_str())].ToStdString(), value);
    }
}

} // namespace
