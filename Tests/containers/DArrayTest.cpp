/*
 * Pins down how DArray grows, resizes, copies and survives failed allocations, then how DArray and
 * the fixed-length SArray are described and stored. Most tests are tables of cases, each run on
 * fresh arrays and traced by name or input. The storage tests serialise into a memory stream,
 * compare the exact bytes and rewind the same stream to read them back, or start from bytes
 * written by hand. Many expected capacities rest on the growth rule checked first, where the first
 * append gives a capacity of 8.
 */
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/SArray.h"

#include "ContainerTestSupport.h"
#include "../support/MetaExpect.h"


#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using ContainerTest::HeapFailureScope;
using MetaExpect::MemberNames;
using ContainerTest::MemoryMetaStream;

namespace DArrayTest {

std::vector<int32_t> Values(const DArray<int32_t>& array) { return std::vector<int32_t>(array.begin(), array.end()); }

// Appends one value at a time, so the capacity follows the growth rule and not the list's length:
// five values give a capacity of 8.
DArray<int32_t> ArrayOf(std::initializer_list<int32_t> values) {
    DArray<int32_t> array;
    for (int32_t v : values)
        array.Append(v);
    return array;
}

// Puts the lowest byte first, so 0x01020304 becomes 04 03 02 01. Negative int32 values are passed
// as their unsigned pattern, such as 0xFFFFFFFE for -2.
std::vector<uint8_t> LittleEndian(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(w >> shift));
    return bytes;
}

// Serves both directions, since the stream's mode decides between reading and writing. The result
// is the operation's own: 1 for success, 0 for failure.
int32_t Serialize(void* object, MetaClassDescription* description, MemoryMetaStream& stream) {
    return PerformMetaOperation(object, description, nullptr, eMetaOpSerialize, nullptr, &stream);
}


TEST(DArray, AppendsDoubleTheCapacityFromEight) {
    // The cases sit on both sides of each doubling: the 9th append takes 8 to 16, the 17th takes
    // 16 to 32 and the 33rd takes 32 to 64.
    const struct Case {
        int32_t appends;
        int32_t capacity;
    } cases[] = {{0, 0}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appends);
        DArray<int32_t> array;
        // Values are three times their index, so an element lost or shifted while growing shows up
        // in the comparison below.
        for (int32_t i = 0; i < c.appends; ++i)
            ASSERT_NE(array.Append(i * 3), nullptr);
        EXPECT_EQ(array.mSize, c.appends);
        EXPECT_EQ(array.mCapacity, c.capacity);
        for (int32_t i = 0; i < c.appends; ++i)
            EXPECT_EQ(array[i], i * 3);
    }
}

TEST(DArray, AppendOfItsOwnElementSurvivesGrowth) {
    DArray<int32_t> array = ArrayOf({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(array.mCapacity, 8);
    // The argument refers into the block that this append replaces, as the capacity of 8 is full.
    // The value has to be read before the old block goes, or the ninth element would come from
    // freed memory.
    array.Append(array[7]);
    EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 8}));
}

TEST(DArray, ResizeKeepsWhatFits) {
    // The delta changes the capacity, not the size. All cases start with 5 elements in a block of
    // 8, so -5 leaves room for 3 and keeps 10, 11 and 12, while INT32_MAX added to 8 would
    // overflow and is refused.
    const struct Case {
        int32_t delta;
        bool done;
        int32_t size;
        int32_t capacity;
    } cases[] = {
        {0, true, 5, 8},    // nothing happens
        {4, true, 5, 12},   // growth keeps every element
        {-3, true, 5, 5},   // shrinking to the size keeps them all
        {-5, true, 3, 3},   // below the size drops the tail
        {-8, true, 0, 0},   // to nothing frees the block
        {-9, false, 5, 8},  // a negative capacity is refused
        {INT32_MAX, false, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        DArray<int32_t> array = ArrayOf({10, 11, 12, 13, 14});
        EXPECT_EQ(array.Resize(c.delta), c.done);
        EXPECT_EQ(array.mSize, c.size);
        EXPECT_EQ(array.mCapacity, c.capacity);
        // A block exists here exactly when the capacity is above zero. Assigning from an empty
        // array can break that pairing, as a later test shows.
        EXPECT_EQ(array.mpStorage == nullptr, c.capacity == 0);
        const std::vector<int32_t> all = {10, 11, 12, 13, 14};
        EXPECT_EQ(Values(array), std::vector<int32_t>(all.begin(), all.begin() + c.size));
    }
}

TEST(DArray, FailedAllocationLeavesTheArrayIntact) {
    const struct Case {
        const char* name;
        // `larger` holds one element in a block of 32.
        std::function<bool(DArray<int32_t>&, const DArray<int32_t>& larger)> attempt;
    } cases[] = {
        {"append at full capacity", [](auto& a, auto&) { return a.Append(99) != nullptr; }},
        {"resize", [](auto& a, auto&) { return a.Resize(4); }},
        {"assign from a larger array", [](auto& a, auto& larger) { return a.Assign(larger); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight elements fill the block, so each attempt needs a new one: append has to grow, the
        // resize wants 12 and the assignment wants 32.
        DArray<int32_t> array = ArrayOf({1, 2, 3, 4, 5, 6, 7, 8});
        DArray<int32_t> larger;
        // Sets the capacity before the append, so the single element goes into the block of 32
        // without further growth.
        larger.Resize(32);
        larger.Append(7);
        bool done;
        {
            // Covers the attempt alone, so building the arrays above can still allocate.
            HeapFailureScope failure;
            done = c.attempt(array, larger);
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(array.mCapacity, 8);
    }
    // Capacity without a block (assigned from an empty array): the first
    // append takes the block, or fails without writing.
    DArray<int32_t> empty, target;
    empty.Resize(5);
    // The source has room for 5 but no elements, so the target takes over the capacity of 5
    // without a block.
    target.Assign(empty);
    {
        HeapFailureScope failure;
        EXPECT_EQ(target.Append(1), nullptr);
    }
    EXPECT_EQ(target.mSize, 0);
    ASSERT_NE(target.Append(1), nullptr);
    // The retry allocates for the capacity already recorded and does not grow it, so it stays at 5
    // instead of changing to 8.
    EXPECT_EQ(target.mCapacity, 5);
}

TEST(DArray, AssignTakesTheLargerCapacity) {
    // The expected capacity is the larger of the two. Arrays with elements start from 8, so an
    // extra 30 gives 38 and an extra 40 gives 48, whichever side holds it. Without elements the
    // extra is the whole capacity, as in the fourth case, where it is 5.
    const struct Case {
        const char* name;
        std::vector<int32_t> target;
        int32_t targetExtra;   // capacity added to the target beyond its elements
        std::vector<int32_t> source;
        int32_t sourceExtra;
        int32_t capacity;
        bool hasBlock;
    } cases[] = {
        {"into empty", {}, 0, {1, 2, 3}, 0, 8, true},
        {"into a larger block", {9}, 30, {1, 2}, 0, 38, true},
        {"from a larger block", {9, 9}, 0, {4}, 40, 48, true},
        // An empty source allocates nothing, even when the capacity grows.
        {"empty source into empty", {}, 0, {}, 5, 5, false},
        {"empty source keeps a large enough block", {9}, 0, {}, 3, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DArray<int32_t> target;
        for (int32_t v : c.target)
            target.Append(v);
        // Resized after the appends, so the extra comes on top of the 8 that the first append
        // gave. Resizing first would give the small arrays a different capacity.
        target.Resize(c.targetExtra);
        DArray<int32_t> source;
        for (int32_t v : c.source)
            source.Append(v);
        source.Resize(c.sourceExtra);
        ASSERT_TRUE(target.Assign(source));
        EXPECT_EQ(Values(target), c.source);
        EXPECT_EQ(target.mCapacity, c.capacity);
        // Checked before the appends below, because those take a block where none exists yet.
        EXPECT_EQ(target.mpStorage != nullptr, c.hasBlock);
        // Appending fills the capacity before growing, taking a block first
        // where the capacity came without one.
        while (target.mSize < target.mCapacity)
            ASSERT_NE(target.Append(0), nullptr);
        EXPECT_EQ(target.mCapacity, c.capacity);
    }
}

TEST(DArrayMeta, DescriptionHasTheCountersAndThreeOperations) {
    MetaClassDescription* description = GetMetaClassDescription<DArray<int32_t>>();
    // The type info name starts with "class ", which the type symbol leaves out.
    EXPECT_STREQ(description->mpTypeInfoName, "class DArray<int>");
    EXPECT_EQ(description->GetTypeSymbol(), Symbol("DArray<int>"));
    EXPECT_FALSE(description->mFlags & MetaFlag_Container);
    EXPECT_EQ(description->mClassSize, sizeof(DArray<int32_t>));
    // The counters are the described members; the storage pointer is not among them, so elements
    // are reached through the installed operations.
    EXPECT_EQ(MemberNames(description), (std::vector<std::string>{"mSize", "mCapacity"}));
    for (int32_t id : {74, 75, 15})
        EXPECT_NE(description->GetOperation(id), nullptr) << id;
    for (int32_t id : {9, 10, 23, 54})
        EXPECT_EQ(description->GetOperation(id), nullptr) << id;
    EXPECT_STREQ(GetMetaClassDescription<DArray<bool>>()->mpTypeInfoName, "class DArray<bool>");
}

TEST(DArrayMeta, ObjectOperationsGiveEmptyAndCopiedArrays) {
    MetaClassDescription* description = GetMetaClassDescription<DArray<int32_t>>();
    auto* made = static_cast<DArray<int32_t>*>(description->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mSize, 0);
    EXPECT_EQ(made->mCapacity, 0);
    EXPECT_EQ(made->mpStorage, nullptr);
    const DArray<int32_t> source = ArrayOf({5, 6, 7});
    // Raw storage with the array's size and alignment, because CopyConstruct builds the object in
    // place and allocates no memory for the object itself.
    alignas(DArray<int32_t>) unsigned char place[sizeof(DArray<int32_t>)];
    description->CopyConstruct(place, &source);
    auto* copy = reinterpret_cast<DArray<int32_t>*>(place);
    EXPECT_EQ(Values(*copy), (std::vector<int32_t>{5, 6, 7}));
    // The copy needs a block of its own; with a shared one, destroying both arrays would free it
    // twice.
    EXPECT_NE(copy->mpStorage, source.mpStorage);
    // Destroy matches CopyConstruct, since the storage is a local buffer, and Delete matches New,
    // which allocated the object.
    description->Destroy(copy);
    description->Delete(made);
}

TEST(DArrayMeta, SerializeWritesTheCountThenTheBareElements) {
    MetaClassDescription* description = GetMetaClassDescription<DArray<int32_t>>();
    // Three values take 16 bytes: the count 3 and then four bytes for each value. The capacity is
    // not stored, although it is 8 here.
    const struct Case {
        const char* name;
        std::vector<int32_t> values;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}, LittleEndian({0})},
        {"three", {7, -2, 0x01020304}, LittleEndian({3, 7, 0xFFFFFFFE, 0x01020304})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DArray<int32_t> array;
        for (int32_t v : c.values)
            array.Append(v);
        MemoryMetaStream stream;
        stream.StartWriting();
        EXPECT_EQ(Serialize(&array, description, stream), 1);
        EXPECT_EQ(stream.Bytes(), c.bytes);

        // Reading appends after what the array holds.
        DArray<int32_t> target = ArrayOf({42});
        stream.StartReading();
        EXPECT_EQ(Serialize(&target, description, stream), 1);
        std::vector<int32_t> expected = {42};
        // Three stored values read into an array holding 42 give four elements. Callers that want
        // just the stored contents must start with an empty array.
        expected.insert(expected.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(Values(target), expected);
    }
}

TEST(DArrayMeta, StoredCountsAreCheckedBeforeAllocating) {
    MetaClassDescription* description = GetMetaClassDescription<DArray<int32_t>>();
    // A negative count succeeds with no elements, while 1000 is refused because four bytes remain.
    // In the fourth case a count of 2 with six bytes left gets past the count check: the first
    // element reads as 9, and the second is already in the array as 0 when its read fails.
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t result;
        std::vector<int32_t> values;
    } cases[] = {
        {"negative count reads nothing", LittleEndian({0xFFFFFFFF, 5}), 1, {}},
        {"count past the bytes left", LittleEndian({1000, 5}), 0, {}},
        {"largest count", LittleEndian({0x7FFFFFFF}), 0, {}},
        {"short last element", {2, 0, 0, 0, 9, 0, 0, 0, 1, 2}, 0, {9, 0}},
        {"missing count", {1, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMetaStream stream;
        stream.Bytes() = c.bytes;
        stream.StartReading();
        DArray<int32_t> target;
        EXPECT_EQ(Serialize(&target, description, stream), c.result);
        EXPECT_EQ(Values(target), c.values);
        // The stream's error flag has to agree with the result: set for each refused or short
        // input and clear for the negative count.
        EXPECT_EQ(stream.HasError(), c.result == 0);
        // A capacity of at most 8 shows that the counts 1000 and 0x7FFFFFFF did not lead to an
        // allocation of that size.
        EXPECT_LE(target.mCapacity, 8);
    }
}

TEST(DArrayMeta, ChecksumAddsNothingBetweenElements) {
    // Two int32 checksums in a row must equal the array's: nothing between
    // elements and nothing for the count.
    MetaClassDescription* intType = GetMetaClassDescription<int32_t>();
    int32_t first = 0x11223344, second = -7;
    MetaComputeChecksumRecord byHand = {0x5A5A5A5A, false};
    PerformMetaOperation(&first, intType, nullptr, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, &byHand);
    // Continues from the checksum that the first value left in the record, just as the array has
    // to do between its elements.
    PerformMetaOperation(&second, intType, nullptr, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, &byHand);

    DArray<int32_t> array = ArrayOf({first, second});
    MetaComputeChecksumRecord record = {0x5A5A5A5A, false};
    EXPECT_EQ(PerformMetaOperation(&array, GetMetaClassDescription<DArray<int32_t>>(), nullptr, eMetaOpComputeChecksum,
                                   nullptr, &record),
              1);
    EXPECT_EQ(record.mCrc, byHand.mCrc);
    // Without this, the comparison above would also pass if neither side had changed its starting
    // value.
    EXPECT_NE(record.mCrc, 0x5A5A5A5Au);
}

TEST(SArrayMeta, DescriptionIsNamedWithItsLengthAndHasNoMembers) {
    // The size is the length times the element size, so nine floats take 36 bytes. An element that
    // is itself a class keeps its full name, including "class ", inside the outer name.
    const struct Case {
        MetaClassDescription* description;
        const char* name;
        uint32_t size;
    } cases[] = {
        {GetMetaClassDescription<SArray<int32_t, 3>>(), "class SArray<int,3>", 12},
        {GetMetaClassDescription<SArray<int32_t, 4>>(), "class SArray<int,4>", 16},
        {GetMetaClassDescription<SArray<uint32_t, 3>>(), "class SArray<unsigned int,3>", 12},
        {GetMetaClassDescription<SArray<float, 9>>(), "class SArray<float,9>", 36},
        {GetMetaClassDescription<SArray<DArray<int32_t>, 2>>(), "class SArray<class DArray<int>,2>",
         2 * sizeof(DArray<int32_t>)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.description->mpTypeInfoName, c.name);
        EXPECT_EQ(c.description->mClassSize, c.size);
        EXPECT_EQ(c.description->mpFirstMember, nullptr);
        EXPECT_FALSE(c.description->mFlags & MetaFlag_Container);
        EXPECT_NE(c.description->GetOperation(eMetaOpSerialize), nullptr);
        EXPECT_NE(c.description->GetOperation(eMetaOpSerializeFinish), nullptr);
        // Unlike DArray, the description has no checksum operation installed, so GetOperation
        // returns null for it.
        EXPECT_EQ(c.description->GetOperation(eMetaOpComputeChecksum), nullptr);
    }
}

TEST(SArrayMeta, SerializeWritesExactlyTheElementsWithNoCount) {
    SArray<float, 9> matrix;
    // Halves such as 0.5 and 8.5 are exact in a float, so the values can be compared for equality
    // after the round trip.
    for (int i = 0; i < 9; ++i)
        matrix[i] = float(i) + 0.5f;
    MetaClassDescription* description = GetMetaClassDescription<SArray<float, 9>>();
    MemoryMetaStream stream;
    stream.StartWriting();
    EXPECT_EQ(Serialize(&matrix, description, stream), 1);
    // Nine floats of four bytes each, with no room for a count; the length is part of the type and
    // the reader must know it.
    ASSERT_EQ(stream.Bytes().size(), 36u);
    // 0.5f is 0x3F000000, 8.5f is 0x41080000.
    EXPECT_EQ(std::vector<uint8_t>(stream.Bytes().begin(), stream.Bytes().begin() + 4),
              (std::vector<uint8_t>{0, 0, 0, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(stream.Bytes().end() - 4, stream.Bytes().end()),
              (std::vector<uint8_t>{0, 0, 0x08, 0x41}));

    SArray<float, 9> read;
    stream.StartReading();
    EXPECT_EQ(Serialize(&read, description, stream), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(read[i], matrix[i]) << i;

    // Elements hold arrays: each inner array keeps its own count.
    SArray<DArray<int32_t>, 2> nested;
    nested[0] = ArrayOf({1, 2});
    MetaClassDescription* nestedType = GetMetaClassDescription<SArray<DArray<int32_t>, 2>>();
    stream.StartWriting();
    EXPECT_EQ(Serialize(&nested, nestedType, stream), 1);
    // The words are the first inner array's count 2 with its elements 1 and 2, then the second
    // inner array's count 0. The outer array adds nothing.
    EXPECT_EQ(stream.Bytes(), LittleEndian({2, 1, 2, 0}));
}

TEST(SArrayMeta, ReadingStopsAtTheFirstFailingElement) {
    // Two and a half ints: the third element fails, and nothing after it is read.
    MemoryMetaStream stream;
    // Ten bytes: two whole ints and half of a third, whose read asks for four bytes at position 8
    // with two left.
    stream.Bytes() = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
    stream.StartReading();
    SArray<int32_t, 3> read;
    EXPECT_EQ(Serialize(&read, GetMetaClassDescription<SArray<int32_t, 3>>(), stream), 0);
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(read[1], 2);
    // A failed read leaves the value alone, so this 0 is what the element held before and not part
    // of the bytes 3 and 0.
    EXPECT_EQ(read[2], 0);
    EXPECT_TRUE(stream.HasError());
}

} // namespace DArrayTest
