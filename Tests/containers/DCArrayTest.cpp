/*
 * Checks how DCArray grows, moves, edits, copies and fails, then how the same array behaves when
 * it is driven through its MetaClassDescription. The first group calls the array directly and
 * compares its size, capacity, block address and contents. The DCArrayMeta group mostly goes
 * through PerformMetaOperation, with a MemoryMetaStream that is switched from writing to reading
 * to make a round trip. Tracked::sLive is shared by the tests and counts living elements; several
 * tests compare it with a fixed number, so they need no Tracked object left over from elsewhere.
 * Failed allocations are confined to short HeapFailureScope blocks.
 */
#include "GameEngine/containers/DCArray.h"

#include "ContainerTestSupport.h"
#include "../support/MetaExpect.h"

#include "GameEngine/core/EngineHeap.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using ContainerTest::MemoryMetaStream;
using ContainerTest::Tracked;
using ContainerTest::HeapFailureScope;

namespace {

std::vector<int32_t> Values(const DCArray<Tracked>& array) {
    std::vector<int32_t> values;
    for (const Tracked& element : array)
        values.push_back(element.value);
    return values;
}

std::vector<int32_t> Values(const DCArray<int32_t>& array) { return std::vector<int32_t>(array.begin(), array.end()); }


// PushBack starts at 10 and doubles, so new capacities appear at the 1st, 11th and 21st append.
// AddElement and InsertElement start at 4 and double, changing at the 1st, 5th, 9th and 17th.
TEST(DCArray, AppendsGrowByTheirOwnSteps) {
    struct Case {
        const char* name;
        std::function<void(DCArray<int32_t>&, int32_t)> append;
        // Holds the distinct capacities in the order they appear, because the loop below records a
        // value just when it changes.
        std::vector<int32_t> capacities;   // after 1, 2, ... appends
    };
    const Case cases[] = {
        {"PushBack", [](DCArray<int32_t>& a, int32_t v) { a.PushBack(v); }, {10, 20, 40}},
        {"AddElement", [](DCArray<int32_t>& a, int32_t v) { *a.AddElement() = v; }, {4, 8, 16, 32}},
        {"InsertElement", [](DCArray<int32_t>& a, int32_t v) { a.InsertElement(a.mSize, nullptr, &v, nullptr); },
         {4, 8, 16, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DCArray<int32_t> array;
        std::vector<int32_t> seen;
        int32_t lastCapacity = 0;
        for (int32_t i = 0; i < 25; ++i) {
            c.append(array, i);
            if (array.mCapacity != lastCapacity)
                seen.push_back(lastCapacity = array.mCapacity);
        }
        EXPECT_EQ(seen, c.capacities);
        // A fatal check, because the loop after it indexes 25 elements and must not run on a
        // shorter array.
        ASSERT_EQ(array.mSize, 25);
        for (int32_t i = 0; i < 25; ++i)
            EXPECT_EQ(array[i], i);
    }
}

// A move hands the block over: no element is copied or destroyed, the
// source is left empty, and an assigned-over array frees what it held.
TEST(DCArray, AMoveTakesTheBlockWithoutTouchingTheElements) {
    // The counts below are relative to this starting value, so the test doesn't depend on how many
    // Tracked objects existed before it.
    const int live = Tracked::sLive;
    {
        DCArray<Tracked> source;
        for (int32_t v : {1, 2, 3})
            ASSERT_NE(source.PushBack(Tracked(v)), nullptr);
        // Taken before the move, since the source gives up its pointer. The address comparison is
        // what shows a handover: copying three elements and clearing the source would leave the
        // same live count.
        const Tracked* const block = source.GetData();
        DCArray<Tracked> moved(std::move(source));
        EXPECT_EQ(moved.GetData(), block);
        EXPECT_EQ(Values(moved), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(source.GetSize(), 0);
        EXPECT_EQ(source.GetData(), nullptr);
        EXPECT_EQ(Tracked::sLive, live + 3);

        DCArray<Tracked> target;
        ASSERT_NE(target.PushBack(Tracked(9)), nullptr);
        target = std::move(moved);
        EXPECT_EQ(Values(target), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(moved.GetSize(), 0);
        // Four elements live before the assignment, the three moved ones and the 9. Three remain
        // after it, so the target destroyed its old content.
        EXPECT_EQ(Tracked::sLive, live + 3) << "the 9 is destroyed";
    }
    // All three arrays have been destroyed here, but just one still owned elements. A count below
    // the start would mean that a moved-from array destroyed them again.
    EXPECT_EQ(Tracked::sLive, live);
}

TEST(DCArray, PushBackOfItsOwnElementSurvivesGrowth) {
    DCArray<String> array;
    for (int i = 0; i < 10; ++i)
        array.PushBack(String(std::to_string(i).c_str()) + " a text long enough to live on the heap");
    // Ten pushes fill the first block of 10 exactly, so the next PushBack has to grow while its
    // argument still refers to an element inside the old block.
    ASSERT_EQ(array.mSize, array.mCapacity);
    ASSERT_NE(array.PushBack(array[3]), nullptr);
    EXPECT_EQ(array[10], array[3]);
    // Resize takes a change in capacity, not a new capacity. With 11 elements in a block of 20
    // this is -9, which trims the block to 11 and makes the insertion below grow as well.
    array.Resize(array.mSize - array.mCapacity);
    array.InsertElement(0, nullptr, &array[7], nullptr);
    // Inserting at the front shifts the old element 7 to index 8, so the new first element must
    // equal that one. Reading the argument after the shift or after the old block is gone would
    // give something else.
    EXPECT_EQ(array[0], array[8]);
}

TEST(DCArray, FailedGrowthLeavesTheArrayIntact) {
    struct Case {
        const char* name;
        // True when it reports success; `larger` is an array of capacity 32.
        std::function<bool(DCArray<Tracked>&, const DCArray<Tracked>& larger)> attempt;
    };
    const Case cases[] = {
        {"PushBack", [](auto& a, auto&) { return a.PushBack(Tracked(99)) != nullptr; }},
        {"AddElement", [](auto& a, auto&) { return a.AddElement() != nullptr; }},
        {"Resize", [](auto& a, auto&) { return a.Resize(8); }},
        {"SetNumElements", [](auto& a, auto&) { return a.SetNumElements(40); }},
        {"InsertElement",
         [](auto& a, auto&) {
             // The attempt doesn't rely on a return value from InsertElement; a size other than 4
             // counts as success.
             const Tracked value(99);
             a.InsertElement(1, nullptr, &value, nullptr);
             return a.mSize != 4;
         }},
        {"Assign", [](auto& a, auto& larger) { return a.Assign(larger); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DCArray<Tracked> array;
        for (int32_t v : {1, 2, 3, 4})
            array.AddElement()->value = v;
        // Four AddElement calls fill the first block exactly. With any spare room, the one-element
        // attempts would succeed without allocating and the failure would not be exercised.
        ASSERT_EQ(array.mCapacity, 4);
        const Tracked* const storage = array.mpStorage;
        DCArray<Tracked> larger;
        // The array stays empty but gets a capacity of 32. Assign goes by the source's capacity,
        // so even this empty source makes it ask for a new block.
        larger.Resize(32);
        bool reported;
        {
            // The inner braces end the scope before the checks, so only the attempt itself runs
            // with failing allocations.
            HeapFailureScope failure;
            reported = c.attempt(array, larger);
        }
        EXPECT_FALSE(reported);
        EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 3, 4}));
        EXPECT_EQ(array.mCapacity, 4);
        // The same address shows that the old block was kept, not released and replaced by an
        // equal copy.
        EXPECT_EQ(array.mpStorage, storage);
        // Counts just the four original elements: `larger` holds none, and the temporary 99 of an
        // attempt must be gone by now. A partly built new block would raise the number.
        EXPECT_EQ(Tracked::sLive, 4);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

// Plain elements grow by resizing the block; a refused resize keeps it.
TEST(DCArray, FailedGrowthOfPlainElementsLeavesTheArrayIntact) {
    const std::function<bool(DCArray<int32_t>&)> attempts[] = {
        [](DCArray<int32_t>& a) { return a.PushBack(5) != nullptr; },
        [](DCArray<int32_t>& a) { return a.AddElement() != nullptr; },
        [](DCArray<int32_t>& a) { return a.Resize(100); },
    };
    // Each attempt starts from a full block of four, so it can't succeed without more memory.
    // Resize(100) asks for 100 more, a capacity of 104.
    for (const auto& attempt : attempts) {
        DCArray<int32_t> array;
        for (int32_t v : {1, 2, 3, 4})
            *array.AddElement() = v;
        const int32_t* const storage = array.mpStorage;
        bool reported;
        {
            HeapFailureScope failure;
            reported = attempt(array);
        }
        EXPECT_FALSE(reported);
        EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 3, 4}));
        EXPECT_EQ(array.mCapacity, 4);
        EXPECT_EQ(array.mpStorage, storage);
        // The failure scope has ended, so the same call on the same array can now allocate. This
        // shows that the refused attempt left nothing behind that blocks later growth.
        EXPECT_TRUE(attempt(array));   // and the next try succeeds
    }
}

TEST(DCArray, CountsThatCannotFitAreRefusedBeforeAllocating) {
    DCArray<uint64_t> array;
    // The first push sets the capacity to 10, and the limits below build on it: 10 + INT32_MAX
    // overflows, and 10 - 11 is -1.
    array.PushBack(7);
    // Measured after the first block exists, so an equal figure later means that the refused calls
    // kept no memory and did not release that block.
    const uint64_t before = EngineHeap::GetBytesInUse();
    EXPECT_FALSE(array.Resize(INT32_MAX));                         // capacity + delta overflows
    EXPECT_FALSE(array.Resize(DCArray<uint64_t>::kMaxCapacity));   // bytes pass 32 bits
    EXPECT_FALSE(array.Resize(-11));                               // negative capacity
    EXPECT_FALSE(array.SetNumElements(-1));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    EXPECT_EQ(array.mSize, 1);
    EXPECT_EQ(array.mCapacity, 10);
    EXPECT_EQ(array[0], 7u);
}

TEST(DCArray, ResizeKeepsWhatFitsAndDropsTheRest) {
    DCArray<Tracked> array;
    for (int32_t v : {1, 2, 3, 4, 5})
        array.PushBack(Tracked(v));
    // Five elements sit in a block of 10. Taking 7 away leaves room for 3, so the elements 4 and 5
    // must be destroyed and not merely cut off, which the live count confirms.
    EXPECT_TRUE(array.Resize(-7));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Tracked::sLive, 3);
    // Reaching capacity 0 destroys the remaining elements and leaves a null storage pointer, not
    // an empty block.
    EXPECT_TRUE(array.Resize(-3));
    EXPECT_EQ(array.mCapacity, 0);
    EXPECT_EQ(array.mpStorage, nullptr);
    EXPECT_EQ(Tracked::sLive, 0);
}

// Growing creates default elements, which have the value -1 here, and sizes the block to the exact
// count, without the doubling that appends use. Shrinking destroys the surplus but keeps the
// block.
TEST(DCArray, SetNumElementsMakesExactlyThatManyElements) {
    DCArray<Tracked> array;
    EXPECT_TRUE(array.SetNumElements(5));
    EXPECT_EQ(array.mSize, 5);
    EXPECT_EQ(array.mCapacity, 5);
    EXPECT_EQ(Values(array), (std::vector<int32_t>{-1, -1, -1, -1, -1}));
    EXPECT_TRUE(array.SetNumElements(2));
    EXPECT_EQ(array.mSize, 2);
    EXPECT_EQ(array.mCapacity, 5);
    EXPECT_EQ(Tracked::sLive, 2);
    array.ClearElements();
    // Clearing kept the block of 5, so three new elements fit and the capacity must not move.
    EXPECT_TRUE(array.SetNumElements(3));
    EXPECT_EQ(array.mCapacity, 5);
    array.ClearElements();
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(DCArray, EditingOperationsKeepToValidIndices) {
    struct Case {
        const char* name;
        std::function<void(DCArray<int32_t>&)> edit;
        std::vector<int32_t> expected;
    };
    const int32_t nine = 9;
    // The index limits differ by operation. With three elements, inserting accepts 0 to 3, where 3
    // appends, while setting accepts 0 to 2. Removing treats a too large index such as 7 as the
    // last element. Negative indices change nothing, and a null value pointer stands for a default
    // element, 0 for an int.
    const Case cases[] = {
        {"insert in the middle", [&](auto& a) { a.DoInsertElement(1, nullptr, &nine, nullptr); }, {1, 9, 2, 3}},
        {"insert at the end", [&](auto& a) { a.DoInsertElement(3, nullptr, &nine, nullptr); }, {1, 2, 3, 9}},
        {"insert a default", [&](auto& a) { a.DoInsertElement(0, nullptr, nullptr, nullptr); }, {0, 1, 2, 3}},
        {"insert past the end", [&](auto& a) { a.DoInsertElement(5, nullptr, &nine, nullptr); }, {1, 2, 3}},
        {"insert at a negative index", [&](auto& a) { a.DoInsertElement(-1, nullptr, &nine, nullptr); }, {1, 2, 3}},
        {"remove the first", [](auto& a) { a.DoRemoveElement(0); }, {2, 3}},
        {"remove past the last removes the last", [](auto& a) { a.DoRemoveElement(7); }, {1, 2}},
        {"remove at a negative index", [](auto& a) { a.DoRemoveElement(-1); }, {1, 2, 3}},
        {"set", [&](auto& a) { a.DoSetElement(2, nullptr, &nine, nullptr); }, {1, 2, 9}},
        {"set a default", [](auto& a) { a.DoSetElement(0, nullptr, nullptr, nullptr); }, {0, 2, 3}},
        {"set past the end", [&](auto& a) { a.DoSetElement(3, nullptr, &nine, nullptr); }, {1, 2, 3}},
        {"clear", [](auto& a) { a.DoClearElements(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DCArray<int32_t> array;
        for (int32_t v : {1, 2, 3})
            array.PushBack(v);
        c.edit(array);
        EXPECT_EQ(Values(array), c.expected);
        // The first PushBack made room for 10, so a fourth element needs no growth, and removing
        // or clearing must not give the block back.
        EXPECT_EQ(array.mCapacity, 10);
    }
    DCArray<int32_t> empty;
    // There is no last element to fall back on here, so the rule for too large indices must not
    // take the size below zero.
    empty.DoRemoveElement(0);
    EXPECT_EQ(empty.mSize, 0);
    EXPECT_EQ(empty.GetElement(0), nullptr);
    EXPECT_EQ(empty.GetElement(-1), nullptr);
}

TEST(DCArray, ObjectElementsAreDestroyedExactlyOnce) {
    {
        DCArray<Tracked> array;
        // Thirty pushes pass through capacities 10, 20 and 40, so elements are also carried over
        // to a larger block twice.
        for (int32_t v = 0; v < 30; ++v)
            array.PushBack(Tracked(v));
        const Tracked value(100);
        array.DoInsertElement(5, nullptr, &value, nullptr);
        array.DoRemoveElement(0);
        // 30 elements plus the inserted one minus the removed one gives 30 again, and truncating
        // destroys the last ten.
        array.Truncate(20);
        DCArray<Tracked> copy(array);
        DCArray<Tracked> assigned;
        assigned.PushBack(Tracked(1));
        assigned = copy;
        EXPECT_EQ(Values(assigned), Values(array));
        // 61 objects: `value` itself and 20 elements in each of the three arrays. The element that
        // `assigned` held before must no longer be counted.
        EXPECT_EQ(Tracked::sLive, 1 + 3 * 20);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

// The choice between keeping and replacing the block depends on the source's capacity, not its
// size. A source with capacity 8 and one element fits a block of 16, but makes a block of 4 grow
// to 8 although the element would have fitted.
TEST(DCArray, AssignKeepsALargeEnoughBlock) {
    DCArray<int32_t> source;
    source.Resize(8);
    source.PushBack(5);

    DCArray<int32_t> roomy;
    roomy.Resize(16);
    const int32_t* const block = roomy.mpStorage;
    EXPECT_TRUE(roomy.Assign(source));
    EXPECT_EQ(roomy.mpStorage, block);
    EXPECT_EQ(roomy.mCapacity, 16);
    EXPECT_EQ(Values(roomy), std::vector<int32_t>{5});

    DCArray<int32_t> small;
    small.Resize(4);
    EXPECT_TRUE(small.Assign(source));
    EXPECT_EQ(small.mCapacity, 8);
    EXPECT_EQ(Values(small), std::vector<int32_t>{5});
}

// ---- Description and meta operations -----------------------------------------

TEST(DCArrayMeta, DescriptionNamesTheArrayAndItsMembers) {
    MetaClassDescription* description = GetMetaClassDescription<DCArray<int32_t>>();
    EXPECT_STREQ(description->mpTypeInfoName, "class DCArray<int>");
    // The symbol is built from the name without the leading "class ", unlike the type info name,
    // so the two spellings are not interchangeable.
    EXPECT_EQ(description->GetTypeSymbol(), Symbol("DCArray<int>"));
    EXPECT_TRUE(description->mFlags & MetaFlag_Container);
    EXPECT_EQ(description->mClassSize, sizeof(DCArray<int32_t>));
    EXPECT_EQ(MetaExpect::MemberNames(description), (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
    EXPECT_EQ(description->mpFirstMember->mFlags, uint32_t(MemberFlag_BaseClass));
    // Compares addresses: the base member must point to the one shared ContainerInterface
    // description, not to an equal copy.
    EXPECT_EQ(description->mpFirstMember->mpMemberDesc, GetMetaClassDescription<ContainerInterface>());
    for (int32_t id : {74, 75, 15, 9, 10, 23, 54})
        EXPECT_NE(description->GetOperation(id), nullptr) << id;
    // A nested element type keeps its own "class " prefix, and a space separates the closing angle
    // brackets. The text must match exactly.
    EXPECT_STREQ(GetMetaClassDescription<DCArray<DCArray<String>>>()->mpTypeInfoName,
                 "class DCArray<class DCArray<class String> >");
}

TEST(DCArrayMeta, SerializeWritesTheCountThenTheElements) {
    DCArray<int32_t> array;
    for (int32_t v : {7, -2, 0x01020304})
        array.PushBack(v);
    MemoryMetaStream stream;
    stream.StartWriting();
    MetaClassDescription* description = GetMetaClassDescription<DCArray<int32_t>>();
    EXPECT_EQ(PerformMetaOperation(&array, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    // Four little-endian bytes per number: the count 3, then 7, then -2 as FE FF FF FF, then
    // 0x01020304 with its lowest byte 04 first.
    const std::vector<uint8_t> expected = {3, 0, 0, 0, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1};
    EXPECT_EQ(stream.Bytes(), expected);

    // Reading appends after what the array holds.
    DCArray<int32_t> target;
    target.PushBack(42);
    stream.StartReading();
    EXPECT_EQ(PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    EXPECT_EQ(Values(target), (std::vector<int32_t>{42, 7, -2, 0x01020304}));

    DCArray<int32_t> empty;
    stream.StartWriting();
    EXPECT_EQ(PerformMetaOperation(&empty, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
    // A stored count of zero is a valid array. Reading it succeeds and adds nothing, so the target
    // keeps its four elements.
    stream.StartReading();
    EXPECT_EQ(PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    EXPECT_EQ(target.mSize, 4);
}

TEST(DCArrayMeta, DamagedCountsFailTheReadWithoutLargeAllocations) {
    MetaClassDescription* description = GetMetaClassDescription<DCArray<uint64_t>>();
    struct Case {
        const char* name;
        int32_t count;
    };
    // INT32_MAX elements of 8 bytes pass 32 bits. 0x10000000 of them take 0x80000000 bytes, which
    // still fits, so a size check alone would let a 2 GiB request through.
    for (const Case& c : {Case{"bytes past 32 bits", INT32_MAX}, Case{"within 32 bits", 0x10000000}}) {
        SCOPED_TRACE(c.name);
        MemoryMetaStream stream;
        stream.StartWriting();
        int32_t count = c.count;
        // The stream is written by hand: a huge count followed by a single real element, so the
        // data runs out long before the count is reached.
        stream.serialize_int(&count);
        uint64_t value = 5;
        stream.serialize_uint64(&value);
        stream.StartReading();
        DCArray<uint64_t> array;
        const uint64_t before = EngineHeap::GetBytesInUse();
        EXPECT_NE(PerformMetaOperation(&array, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
        EXPECT_TRUE(stream.HasError());
        EXPECT_LT(EngineHeap::GetBytesInUse() - before, 4096u);
        // The reader may refuse the count before it reads an element, so an empty array is
        // accepted too. If something was read, the first element must be the real 5.
        if (array.mSize > 0) {
            EXPECT_EQ(array[0], 5u);
        }
        // Two allows for the real element and one more that was added before its read failed.
        EXPECT_LE(array.mSize, 2);
    }
}

TEST(DCArrayMeta, ReadingReportsAnAllocationFailure) {
    DCArray<int32_t> source;
    source.PushBack(1);
    source.PushBack(2);
    MemoryMetaStream stream;
    stream.StartWriting();
    MetaClassDescription* description = GetMetaClassDescription<DCArray<int32_t>>();
    PerformMetaOperation(&source, description, nullptr, eMetaOpSerialize, nullptr, &stream);
    stream.StartReading();
    DCArray<int32_t> target;
    target.PushBack(9);
    int32_t result;
    {
        // One push gives a capacity of 10, and taking 9 away leaves exactly one full slot. This
        // has to happen before the failure scope starts.
        target.Resize(-9);   // full: the read must allocate
        HeapFailureScope failure;
        result = PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream);
    }
    // Differs from the 0 that a failing element gives, so a caller can tell the two apart. The
    // element already held survives.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(Values(target), std::vector<int32_t>{9});
}

TEST(DCArrayMeta, CopyEquivalenceChecksumAndTextThroughTheDescription) {
    MetaClassDescription* description = GetMetaClassDescription<DCArray<int32_t>>();
    // Declared before the array, so it is destroyed after it. The callback keeps a pointer to this
    // log.
    ContainerTest::RecordingCallback::Log log;
    DCArray<int32_t> array;
    for (int32_t v : {1, 2, 3})
        array.PushBack(v);
    array.mModifiedCallbacks.Add(new ContainerTest::RecordingCallback(&log));

    // Raw bytes with the array's size and alignment, because CopyConstruct builds the object in
    // place. No destructor runs for it automatically.
    alignas(DCArray<int32_t>) unsigned char storage[sizeof(DCArray<int32_t>)];
    description->CopyConstruct(storage, &array);
    auto& copy = *reinterpret_cast<DCArray<int32_t>*>(storage);
    EXPECT_EQ(Values(copy), Values(array));
    // A copy takes the elements but not the callbacks, so later changes to it don't notify the
    // listeners of the original.
    EXPECT_TRUE(copy.mModifiedCallbacks.IsEmpty());

    auto equivalent = [&](DCArray<int32_t>& a, DCArray<int32_t>& b) {
        // The record carries the other array in and the answer out. A return value of 1 means that
        // the comparison ran; whether the arrays are equal is found in mbEqual.
        MetaEquivalenceRecord record{false, &b};
        EXPECT_EQ(PerformMetaOperation(&a, description, nullptr, eMetaOpEquivalence, nullptr, &record), 1);
        return record.mbEqual;
    };
    EXPECT_TRUE(equivalent(array, copy));
    copy.PushBack(4);
    EXPECT_FALSE(equivalent(array, copy));   // a prefix is not equivalent
    // Removes the 4 again so that the sizes match, and the next comparison can fail on a differing
    // value alone.
    copy.DoRemoveElement(3);
    copy[1] = 7;
    EXPECT_FALSE(equivalent(array, copy));
    DCArray<int32_t> emptyA, emptyB;
    EXPECT_TRUE(equivalent(emptyA, emptyB));

    // Each element's checksum, then one added.
    MetaComputeChecksumRecord expected{0x1234, false};
    MetaClassDescription* intType = GetMetaClassDescription<int32_t>();
    // The record is passed along from element to element, so each checksum continues from the
    // previous one and the order of the elements matters.
    for (int32_t& v : array) {
        PerformMetaOperation(&v, intType, nullptr, eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum, &expected);
        expected.mCrc += 1;
    }
    MetaComputeChecksumRecord actual{0x1234, false};
    EXPECT_EQ(PerformMetaOperation(&array, description, nullptr, eMetaOpComputeChecksum, nullptr, &actual), 1);
    EXPECT_EQ(actual.mCrc, expected.mCrc);
    // With no elements nothing is added, so the starting value must come back as it was.
    MetaComputeChecksumRecord untouched{0x1234, false};
    EXPECT_EQ(PerformMetaOperation(&emptyA, description, nullptr, eMetaOpComputeChecksum, nullptr, &untouched), 1);
    EXPECT_EQ(untouched.mCrc, 0x1234u);

    // The text operation reports success but leaves the string alone, so 1 doesn't mean that text
    // was produced.
    String text("unchanged");
    EXPECT_EQ(PerformMetaOperation(&array, description, nullptr, eMetaOpToString, nullptr, &text), 1);
    EXPECT_EQ(text, String("unchanged"));

    // Ends the object built in the raw bytes; it must come after the last use of `copy`.
    description->Destroy(&copy);
    // None of the operations run on the original array may count as a modification of it.
    EXPECT_EQ(log.calls, 0);
}

TEST(DCArrayMeta, FromStringParsesEveryPieceOrChangesNothing) {
    MetaClassDescription* description = GetMetaClassDescription<DCArray<Tracked>>();
    struct Case {
        const char* text;
        int32_t result;
        std::vector<int32_t> expected;
        int notifications;
    };
    // Spaces after a comma are accepted, and an empty text is a valid empty list. A piece that
    // can't be parsed, even an empty one between commas, gives 0 and keeps the old elements 1 and
    // 2. Success notifies once, however many elements were read.
    const Case cases[] = {
        {"4, 5,6", 1, {4, 5, 6}, 1},
        {"", 1, {}, 1},
        {"8", 1, {8}, 1},
        {"4,x,6", 0, {1, 2}, 0},
        {"4,,6", 0, {1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ContainerTest::RecordingCallback::Log log;
        DCArray<Tracked> array;
        // Existing elements make the difference visible between replacing, appending and leaving
        // the array alone.
        array.PushBack(Tracked(1));
        array.PushBack(Tracked(2));
        array.mModifiedCallbacks.Add(new ContainerTest::RecordingCallback(&log));
        String text(c.text);
        EXPECT_EQ(PerformMetaOperation(&array, description, nullptr, eMetaOpFromString, nullptr, &text), c.result);
        EXPECT_EQ(Values(array), c.expected);
        EXPECT_EQ(log.calls, c.notifications);
    }
    // Elements parsed before a bad piece, such as the 4 in "4,x,6", must have been destroyed as
    // well.
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(DCArrayMeta, SerializeStopsAtTheFirstFailingElement) {
    MetaClassDescription* description = GetMetaClassDescription<DCArray<Tracked>>();
    DCArray<Tracked> array;
    // The value -5 makes its element's serialization fail, but its four bytes still pass through
    // the stream, in both directions.
    for (int32_t v : {1, -5, 2})
        array.PushBack(Tracked(v));
    MemoryMetaStream stream;
    stream.StartWriting();
    EXPECT_EQ(PerformMetaOperation(&array, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    // The count and the elements up to the failing one.
    EXPECT_EQ(stream.Bytes().size(), 4u + 2 * 4u);

    // Complete the stored array so that only the failing element stops the read.
    int32_t two = 2;
    // The stored count is 3 but only two elements were written. Adding the third keeps the read
    // from failing for lack of data.
    stream.serialize_int32(&two);
    stream.StartReading();
    DCArray<Tracked> target;
    EXPECT_EQ(PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    // The elements read so far stay, the failing one included.
    EXPECT_EQ(Values(target), (std::vector<int32_t>{1, -5}));
}

} // namespace
