/*
 * Drives List through its untyped container interface and then through the operations of its class
 * description. The first tests cover edits by index, clearing, the length limit and cursor
 * iteration. The later ones write a list to a memory stream, switch the stream to reading and load
 * another list from it, or compare and checksum lists in place. Tracked::sLive counts live
 * elements across tests, so a test that uses Tracked must leave it at 0 for the next.
 */
#include "GameEngine/containers/List.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using ContainerTest::MemoryMetaStream;
using ContainerTest::Tracked;

namespace {

std::vector<int32_t> Values(const List<int32_t>& list) { return std::vector<int32_t>(list.begin(), list.end()); }

// Returns plain numbers, so the vectors compared in the tests hold no Tracked objects that would
// raise sLive.
std::vector<int32_t> Values(const List<Tracked>& list) {
    std::vector<int32_t> values;
    for (const Tracked& t : list)
        values.push_back(t.value);
    return values;
}

TEST(List, IndicesStepFromTheFirstElementAndStopAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(List<int32_t>&)> edit;
        std::vector<int32_t> expected;
    };
    const int32_t nine = 9;
    // Negative indices act as 0. Past the count, an insert appends while remove and set do
    // nothing. The case that sets an element from the list's own storage passes a pointer to the
    // 3, which must still be intact when element 0 takes its value.
    const Case cases[] = {
        {"insert at a negative index goes to the front", [&](auto& l) { l.DoInsertElement(-4, nullptr, &nine, nullptr); },
         {9, 1, 2, 3}},
        {"insert in the middle", [&](auto& l) { l.DoInsertElement(2, nullptr, &nine, nullptr); }, {1, 2, 9, 3}},
        {"insert past the count appends", [&](auto& l) { l.DoInsertElement(8, nullptr, &nine, nullptr); }, {1, 2, 3, 9}},
        {"insert a default", [](auto& l) { l.DoInsertElement(1, nullptr, nullptr, nullptr); }, {1, 0, 2, 3}},
        {"remove at a negative index removes the first", [](auto& l) { l.DoRemoveElement(-1); }, {2, 3}},
        {"remove past the count removes nothing", [](auto& l) { l.DoRemoveElement(3); }, {1, 2, 3}},
        {"set replaces in place", [&](auto& l) { l.DoSetElement(1, nullptr, &nine, nullptr); }, {1, 9, 3}},
        {"set at a negative index replaces the first", [&](auto& l) { l.DoSetElement(-2, nullptr, &nine, nullptr); },
         {9, 2, 3}},
        {"set past the count changes nothing", [&](auto& l) { l.DoSetElement(3, nullptr, &nine, nullptr); }, {1, 2, 3}},
        {"set to its own element", [](auto& l) { l.DoSetElement(0, nullptr, l.GetElement(2), nullptr); }, {3, 2, 3}},
        {"clear does nothing", [](auto& l) { l.DoClearElements(); }, {1, 2, 3}},
        {"resizing is refused", [](auto& l) { EXPECT_FALSE(l.DoSetNumElements(1)); }, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List<int32_t> list;
        for (int32_t v : {1, 2, 3})
            list.push_back(v);
        c.edit(list);
        EXPECT_EQ(Values(list), c.expected);
    }
    List<int32_t> list;
    list.push_back(4);
    EXPECT_EQ(*static_cast<int32_t*>(list.GetElement(-3)), 4);
    EXPECT_EQ(list.GetElement(1), nullptr);

    List<int32_t> empty;
    const int32_t nine2 = 9;
    // On an empty list even index 0 is past the end, so set must not create an element and remove
    // must not touch the end position.
    empty.DoSetElement(0, nullptr, &nine2, nullptr);
    empty.DoRemoveElement(0);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.GetElement(0), nullptr);
}

TEST(List, ScriptStyleClearRemovesTheFirstUntilEmpty) {
    List<Tracked> list;
    for (int32_t v : {1, 2, 3})
        list.push_back(Tracked(v));
    while (list.GetNumElements() > 0)
        list.RemoveElement(0);
    // Checked while the list is still in scope, so the count is 0 through the removals and not
    // through the list's destructor.
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(List, InsertionIntoAFullListRaisesTheLengthError) {
    const size_t max = ContainerLength::MaxElements(sizeof(int32_t));
    // The limit sits one below the maximum: a list of max - 2 elements may still grow, one of max
    // - 1 is full.
    EXPECT_NO_THROW(List<int32_t>::CheckLength(max - 2));
    try {
        List<int32_t>::CheckLength(max - 1);
        FAIL() << "no length error";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "list<T> too long");
    }
    // A large element makes the limit reachable.
    struct Huge {
        // Used through sizeof alone and never created, as one object would take 512 MiB.
        uint8_t bytes[0x20000000];
    };
    // Seven elements take 3.5 GiB; an eighth would bring the total to 4 GiB, one byte more than an
    // unsigned 32-bit number can hold. With a maximum of 7, a list is full at 6 elements and has
    // room at 5.
    EXPECT_EQ(ContainerLength::MaxElements(sizeof(Huge)), 7u);
    EXPECT_TRUE(ContainerLength::IsListFull(6, sizeof(Huge)));
    EXPECT_FALSE(ContainerLength::IsListFull(5, sizeof(Huge)));
}

TEST(List, CursorIterationNamesElementsByPosition) {
    List<int32_t> list;
    for (int32_t v : {5, 6, 7})
        list.push_back(v);
    ContainerIterationState state;
    list.BeginIteration(state);
    std::vector<std::string> names;
    std::vector<int32_t> values;
    // The body reads before the first advance, so this loop form needs a list with at least one
    // element. AdvanceIteration returns false on the step that leaves the last element.
    do {
        names.push_back(list.GetIteratedElementName(state).ToStdString());
        values.push_back(*static_cast<int32_t*>(list.GetIteratedElement(state)));
    } while (list.AdvanceIteration(state));
    EXPECT_TRUE(list.IsIterationDone(state));
    // A finished cursor stays finished when advanced again, and reading it gives null instead of a
    // stale element.
    EXPECT_FALSE(list.AdvanceIteration(state));
    EXPECT_EQ(list.GetIteratedElement(state), nullptr);
    // The state does not clean up after itself: the caller has to hand pState to pRelease after
    // the last use.
    state.pRelease(state.pState);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(values, (std::vector<int32_t>{5, 6, 7}));
}

// ---- Description and meta operations -----------------------------------------

TEST(ListMeta, DescriptionHasTheBaseMemberAndFourOperations) {
    MetaClassDescription* description = GetMetaClassDescription<List<int32_t>>();
    EXPECT_STREQ(description->mpTypeInfoName, "class List<int>");
    EXPECT_EQ(description->GetTypeSymbol(), Symbol("List<int>"));
    EXPECT_TRUE(description->mFlags & MetaFlag_Container);
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_ContainerInterface");
    EXPECT_EQ(description->mpFirstMember->mOffset, 0u);
    EXPECT_EQ(description->mpFirstMember->mpNextMember, nullptr);
    for (int32_t id : {74, 75, 9, 15})
        EXPECT_NE(description->GetOperation(id), nullptr) << id;
    EXPECT_EQ(description->GetOperation(eMetaOpFromString), nullptr);
    // Nested names keep a space between the closing brackets, and a comparison by text depends on
    // it.
    EXPECT_STREQ(GetMetaClassDescription<List<List<String>>>()->mpTypeInfoName,
                 "class List<class List<class String> >");
}

TEST(ListMeta, SerializeRoundTripAppendsToWhatTheListHolds) {
    MetaClassDescription* description = GetMetaClassDescription<List<int32_t>>();
    List<int32_t> list;
    for (int32_t v : {3, 1, 2})
        list.push_back(v);
    MemoryMetaStream stream;
    stream.StartWriting();
    EXPECT_EQ(PerformMetaOperation(&list, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    // The count comes first as four bytes, lowest first, then 3, 1 and 2 in list order with four
    // bytes apiece: 16 bytes in all.
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));

    List<int32_t> target;
    target.push_back(8);
    stream.StartReading();
    EXPECT_EQ(MetaSerializeFull(&stream, &target, description), 1);
    EXPECT_EQ(Values(target), (std::vector<int32_t>{8, 3, 1, 2}));
}

TEST(ListMeta, ReadingGoesOnAfterAFailingElement) {
    MetaClassDescription* description = GetMetaClassDescription<List<Tracked>>();
    List<Tracked> list;
    // The negative value is the one whose serialisation fails; it sits in the middle so that an
    // element follows it.
    for (int32_t v : {1, -5, 2})
        list.push_back(Tracked(v));
    MemoryMetaStream stream;
    stream.StartWriting();
    EXPECT_EQ(PerformMetaOperation(&list, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    EXPECT_EQ(stream.Bytes().size(), 4u + 3 * 4u);   // writing never stops either

    List<Tracked> target;
    stream.StartReading();
    // The read reports failure but loses nothing: -5 itself and the 2 after it are both stored.
    EXPECT_EQ(PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    EXPECT_EQ(Values(target), (std::vector<int32_t>{1, -5, 2}));
}

TEST(ListMeta, ADamagedCountStopsWhenTheDataRunsOut) {
    MetaClassDescription* description = GetMetaClassDescription<List<int32_t>>();
    MemoryMetaStream stream;
    stream.StartWriting();
    // Claims over two billion elements, yet a single value follows in the stream.
    int32_t count = 0x7FFFFFFF;
    stream.serialize_int(&count);
    int32_t value = 4;
    stream.serialize_int32(&value);
    stream.StartReading();
    List<int32_t> list;
    EXPECT_EQ(PerformMetaOperation(&list, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    EXPECT_TRUE(stream.HasError());
    // The 4 is kept, and an element appended for the read that failed may remain behind it.
    EXPECT_LE(list.size(), 2u);
    EXPECT_EQ(list.front(), 4);
}

TEST(ListMeta, EquivalenceIsOrderSensitiveAndChecksumFoldsOnlyElements) {
    MetaClassDescription* description = GetMetaClassDescription<List<int32_t>>();
    List<int32_t> a, b, empty1, empty2;
    for (int32_t v : {1, 2})
        a.push_back(v);
    for (int32_t v : {2, 1})
        b.push_back(v);
    auto equivalent = [&](List<int32_t>& x, List<int32_t>& y) {
        MetaEquivalenceRecord record{false, &y};
        EXPECT_EQ(PerformMetaOperation(&x, description, nullptr, eMetaOpEquivalence, nullptr, &record), 1);
        return record.mbEqual;
    };
    EXPECT_FALSE(equivalent(a, b));
    EXPECT_TRUE(equivalent(empty1, empty2));
    List<int32_t> copy(a);
    EXPECT_TRUE(equivalent(a, copy));
    // The remaining elements still match, so the difference must be found from the lengths.
    copy.pop_back();
    EXPECT_FALSE(equivalent(a, copy));

    // Folds the elements one by one from the same starting value, 77. If the list also folded its
    // count, the two results would differ.
    MetaComputeChecksumRecord expected{77, false};
    for (int32_t& v : a)
        PerformMetaOperation(&v, GetMetaClassDescription<int32_t>(), nullptr, eMetaOpComputeChecksum,
                             &MetaOperation_ComputeChecksum, &expected);
    MetaComputeChecksumRecord actual{77, false};
    EXPECT_EQ(PerformMetaOperation(&a, description, nullptr, eMetaOpComputeChecksum, nullptr, &actual), 1);
    EXPECT_EQ(actual.mCrc, expected.mCrc);
    MetaComputeChecksumRecord untouched{77, false};
    EXPECT_EQ(PerformMetaOperation(&empty1, description, nullptr, eMetaOpComputeChecksum, nullptr, &untouched), 1);
    EXPECT_EQ(untouched.mCrc, 77u);
    EXPECT_EQ(PerformMetaOperation(&empty1, description, nullptr, eMetaOpSerializeFinish, nullptr, nullptr), 1);
}

TEST(ListMeta, DescriptionCopiesAndDestroysWithoutCallbacks) {
    MetaClassDescription* description = GetMetaClassDescription<List<Tracked>>();
    // Declared outside the list's scope, because the callback writes to it when the list deletes
    // it.
    ContainerTest::RecordingCallback::Log log;
    {
        List<Tracked> source;
        source.push_back(Tracked(1));
        source.mModifiedCallbacks.Add(new ContainerTest::RecordingCallback(&log));
        void* copy = description->New();
        ASSERT_NE(copy, nullptr);
        description->Delete(copy);
        // Raw storage has no destructor that would end the copy, so the call to Destroy below is
        // what releases its element.
        alignas(List<Tracked>) unsigned char storage[sizeof(List<Tracked>)];
        description->CopyConstruct(storage, &source);
        auto* constructed = reinterpret_cast<List<Tracked>*>(storage);
        EXPECT_EQ(Values(*constructed), std::vector<int32_t>{1});
        EXPECT_TRUE(constructed->mModifiedCallbacks.IsEmpty());
        description->Destroy(constructed);
        EXPECT_EQ(Tracked::sLive, 1);
    }
    EXPECT_EQ(Tracked::sLive, 0);
    EXPECT_TRUE(log.deleted);
}

} // namespace
