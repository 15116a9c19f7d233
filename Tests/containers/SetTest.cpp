/*
 * Exercises Set from two sides: directly, through calls in the style of the standard set and
 * through ContainerInterface positions, and through its class description, which
 * PerformMetaOperation uses to serialise, compare and checksum a set. Several tests walk a table
 * of cases, each with its own set and a SCOPED_TRACE that names the failing case. Texts and Values
 * turn a set into a vector in iteration order, so one comparison checks order, uniqueness and
 * content together. Tracked and Counted elements carry live and reference counts, which are read
 * after an inner block has closed and its sets are gone.
 */
#include "GameEngine/containers/Set.h"

#include "ContainerTestSupport.h"

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using ContainerTest::MemoryMetaStream;
using ContainerTest::RecordingCallback;
using ContainerTest::Tracked;

namespace SetTestTypes {

// Orders Tracked elements by value.
struct TrackedLess {
    // Two elements with the same value are equal to a set using this order, whatever else they
    // hold, so the second is not inserted.
    bool operator()(const ContainerTest::Tracked& a, const ContainerTest::Tracked& b) const {
        return a.value < b.value;
    }
};

// A counted object, for sets of Ptr.
struct Counted {
    // Starts at 0 and is read back by the test to see that each reference taken was given up
    // again.
    int32_t refs = 0;
};
// Just adds the delta and never deletes the object at 0, so a Counted on the stack can be held by
// a Ptr.
inline void PtrModifyRefCount(Counted* object, int32_t delta) { object->refs += delta; }

// A path-search node ordered by its total cost.
struct SearchNode {
    float mCostSoFar;
    float mCostToGo;
    // CostThenAddressLess takes this as a member pointer and calls it through the stored pointer.
    // A node's costs must therefore stay unchanged while it is in a set, or its place no longer
    // matches the order.
    float TotalCost() const { return mCostSoFar + mCostToGo; }
};

} // namespace SetTestTypes

ENGINE_STRUCT_TYPE_NAME(SetTestTypes::TrackedLess);
ENGINE_STRUCT_TYPE_NAME(SetTestTypes::Counted);
ENGINE_STRUCT_TYPE_NAME(SetTestTypes::SearchNode);

namespace {

using SetTestTypes::Counted;
using TrackedSet = Set<Tracked, SetTestTypes::TrackedLess>;

// Lets sets of different element types share one table of expected texts.
template <class SetType>
std::vector<std::string> Texts(const SetType& set) {
    std::vector<std::string> texts;
    for (const auto& element : set) {
        // The choice has to be made at compile time: std::to_string has no overload for String,
        // and the branch not taken is dropped for each element type.
        if constexpr (std::is_same_v<std::decay_t<decltype(element)>, String>)
            texts.push_back(element.ToStdString());
        else
            texts.push_back(std::to_string(element));
    }
    return texts;
}

std::vector<int32_t> Values(const Set<int32_t>& set) { return std::vector<int32_t>(set.begin(), set.end()); }

TEST(Set, EachElementTypeKeepsItsOwnOrderAndUniqueness) {
    struct Case {
        const char* name;
        // Each case builds its set only when called, so the different Set types stay hidden behind
        // one signature.
        std::function<std::vector<std::string>()> build;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"signed values, -1 before 0",
         [] {
             Set<int32_t> s;
             // The second 3 is dropped, and signed comparison puts -1 ahead of 0.
             for (int32_t v : {3, 0, -1, 3})
                 s.insert(v);
             return Texts(s);
         },
         {"-1", "0", "3"}},
        {"unsigned values, the largest last",
         [] {
             Set<uint32_t> s;
             // 0xFFFFFFFF would be -1 and come first if the values were compared as signed
             // numbers.
             for (uint32_t v : {0xFFFFFFFFu, 0u, 7u})
                 s.insert(v);
             return Texts(s);
         },
         {"0", "7", "4294967295"}},
        {"strings keep both cases, upper case first",
         [] {
             Set<String> s;
             // 'A' is 0x41 and 'a' is 0x61, so "ABC" leads; "ab" is a prefix of "abc" and comes
             // before it.
             for (const char* v : {"abc", "ABC", "ab"})
                 s.insert(String(v));
             return Texts(s);
         },
         {"ABC", "ab", "abc"}},
        {"case-insensitive strings keep the first spelling",
         [] {
             Set<String, StringCompareCaseInsensitive> s;
             // "ABC" equals the "abc" already present and is dropped, leaving the stored spelling
             // as it was. "Ab" is shorter, so it is a different element and sorts first.
             for (const char* v : {"abc", "ABC", "Ab", "b"})
                 s.insert(String(v));
             return Texts(s);
         },
         {"Ab", "abc", "b"}},
        {"case-insensitive order leaves bytes above 0x7F alone",
         [] {
             Set<String, StringCompareCaseInsensitive> s;
             // The two high bytes differ by 0x20, the same distance as between 'A' and 'a', yet
             // both stay in. They follow 'z' (0x7A), so bytes compare as unsigned; as signed ones
             // they would be negative and come first.
             for (const char* v : {"\xC9", "\xE9", "z"})
                 s.insert(String(v));
             return Texts(s);
         },
         {"z", "\xC9", "\xE9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.build(), c.expected);
    }

    // Symbols order by their CRC as unsigned numbers, not by name.
    Set<Symbol> symbols;
    // Five names give four symbols, because "beta" and "BETA" have the same CRC.
    for (const char* name : {"alpha", "beta", "gamma", "delta", "BETA"})
        symbols.insert(Symbol(name));
    EXPECT_EQ(symbols.size(), 4u);
    // The comparison below is strict, so it also rejects equal neighbours and a first CRC of 0.
    // The 64-bit type keeps the comparison unsigned.
    uint64_t previous = 0;
    for (const Symbol& s : symbols) {
        EXPECT_LT(previous, s.GetCRC());
        previous = s.GetCRC();
    }
}

TEST(Set, EqualCostSearchElementsAreAllKept) {
    using SetTestTypes::SearchNode;
    using OpenSet = Set<SearchNode*, CostThenAddressLess<SearchNode, &SearchNode::TotalCost>>;
    // The totals are 5, 5, 1.5 and 5, so three nodes tie and nodes[2] must come first.
    SearchNode nodes[] = {{1.0f, 4.0f}, {2.0f, 3.0f}, {0.5f, 1.0f}, {5.0f, 0.0f}};
    OpenSet open;
    for (SearchNode& node : nodes)
        EXPECT_TRUE(open.insert(&node).second);
    EXPECT_FALSE(open.insert(&nodes[1]).second);   // the same element still goes in once
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(*open.begin(), &nodes[2]);
    for (SearchNode* node : open) {
        if (node != &nodes[2]) {
            EXPECT_FLOAT_EQ(node->TotalCost(), 5.0f);
        }
    }
    // Finding and erasing one of the equal-cost elements leaves the others.
    EXPECT_EQ(open.erase(&nodes[1]), 1u);
    EXPECT_EQ(open.count(&nodes[0]), 1u);
    EXPECT_EQ(open.count(&nodes[3]), 1u);
    EXPECT_EQ(open.count(&nodes[1]), 0u);
}

TEST(Set, InterfaceStepsByPositionAndInsertsByValue) {
    struct Case {
        const char* name;
        std::function<void(Set<int32_t>&)> edit;
        std::vector<int32_t> expected;
    };
    // The interface takes element values by address, so the numbers need named variables that
    // outlive the calls.
    const int32_t five = 5;
    const int32_t twenty = 20;
    // Each edit starts from a set of 10 and 30, where position 0 is 10 and position 1 is 30. In
    // the duplicate case the value passed in is a pointer to the stored 30 itself, so the
    // insertion reads from the set it is working on.
    const Case cases[] = {
        {"insert ignores the index", [&](auto& s) { s.DoInsertElement(0, nullptr, &twenty, nullptr); },
         {10, 20, 30}},
        {"insert at its ordered place", [&](auto& s) { s.DoInsertElement(9, nullptr, &five, nullptr); },
         {5, 10, 30}},
        {"an equal value is dropped", [](auto& s) { s.DoInsertElement(0, nullptr, s.GetElement(1), nullptr); },
         {10, 30}},
        {"a null value inserts the default", [](auto& s) { s.DoInsertElement(0, nullptr, nullptr, nullptr); },
         {0, 10, 30}},
        {"remove by position", [](auto& s) { s.DoRemoveElement(1); }, {10}},
        {"a negative index removes nothing", [](auto& s) { s.DoRemoveElement(-1); }, {10, 30}},
        {"past the count removes nothing", [](auto& s) { s.DoRemoveElement(2); }, {10, 30}},
        {"set changes nothing", [&](auto& s) { s.DoSetElement(0, nullptr, &five, nullptr); }, {10, 30}},
        {"clear changes nothing", [](auto& s) { s.DoClearElements(); }, {10, 30}},
        {"resizing is refused", [](auto& s) { EXPECT_FALSE(s.DoSetNumElements(0)); }, {10, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set<int32_t> set;
        // Inserted in descending order, so that positions are seen to follow the values and not
        // the insertion.
        set.insert(30);
        set.insert(10);
        c.edit(set);
        EXPECT_EQ(Values(set), c.expected);
    }

    Set<int32_t> set;
    for (int32_t v : {7, 3})
        set.insert(v);
    // Reading and removing treat a negative index differently: GetElement answers the first
    // element, while DoRemoveElement above leaves the set alone. Past the count, GetElement
    // answers null.
    EXPECT_EQ(*static_cast<int32_t*>(set.GetElement(-5)), 3);
    EXPECT_EQ(*static_cast<int32_t*>(set.GetElement(1)), 7);
    EXPECT_EQ(set.GetElement(2), nullptr);
    // The name is the index written as text. It is not checked against the count: the set holds
    // two elements, yet index 3 still gets a name.
    EXPECT_EQ(set.GetElementName(3).ToStdString(), "3");
    EXPECT_FALSE(set.HasKeys());
    EXPECT_EQ(set.GetKey(0), nullptr);
    EXPECT_EQ(set.GetElementClassDescription(), GetMetaClassDescription<int32_t>());
    // With no elements even index 0 gives null, so a caller must test the result before reading
    // through it.
    EXPECT_EQ(Set<int32_t>().GetElement(0), nullptr);

    // Iteration goes by position, smallest first.
    ContainerIterationState state;
    set.BeginIteration(state);
    std::vector<std::string> names;
    std::vector<int32_t> values;
    // BeginIteration already stands on the first element, so the body runs before the first
    // advance. This form needs a set that is not empty, as here. AdvanceIteration returns false
    // once it has moved past the last element.
    do {
        names.push_back(set.GetIteratedElementName(state).ToStdString());
        values.push_back(*static_cast<int32_t*>(set.GetIteratedElement(state)));
    } while (set.AdvanceIteration(state));
    EXPECT_TRUE(set.IsIterationDone(state));
    // The caller gives the iteration's own state back through pRelease, after the last question
    // asked of it.
    state.pRelease(state.pState);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(values, (std::vector<int32_t>{3, 7}));
}

TEST(Set, WrappersNotifyEvenWhenNothingChanged) {
    // Declared before the set, so it is destroyed after it and the callback's pointer to the log
    // stays valid for as long as the callback exists.
    RecordingCallback::Log log;
    Set<int32_t> set;
    // The set takes ownership of the callback; no delete is needed here.
    set.mModifiedCallbacks.Add(new RecordingCallback(&log));
    set.RemoveElement(0);
    const int32_t one = 1;
    set.InsertElement(0, nullptr, &one, nullptr);
    set.InsertElement(0, nullptr, &one, nullptr);
    set.ClearElements();
    // The four calls are a removal from an empty set, an insertion, a repeated insertion and a
    // clear. Only the first insertion changes the content, and the clear leaves the 1 in place,
    // hence the size of 1 below.
    EXPECT_EQ(log.calls, 4);
    EXPECT_EQ(log.lastContainer, &set);
    EXPECT_EQ(set.size(), 1u);

    // Copying takes the elements but leaves the callbacks behind, so changes to the copy are not
    // reported to the listeners of the original.
    const Set<int32_t> copy(set);
    EXPECT_TRUE(copy.mModifiedCallbacks.IsEmpty());
    EXPECT_EQ(copy.size(), 1u);
}

TEST(Set, LengthLimitAndErasingTheEnd) {
    // The boundary lies below the maximum itself: max - 2 is the last count accepted and max - 1
    // the first one refused.
    const size_t max = ContainerLength::MaxElements(sizeof(int32_t));
    EXPECT_NO_THROW(Set<int32_t>::CheckLength(max - 2));
    try {
        Set<int32_t>::CheckLength(max - 1);
        // Without this the test would pass silently if nothing was thrown.
        FAIL() << "no length error";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "map/set<T> too long");
    }
    // The limit of a set of Symbols.
    EXPECT_FALSE(ContainerLength::IsTreeFull(0x1FFFFFFD, sizeof(Symbol)));
    EXPECT_TRUE(ContainerLength::IsTreeFull(0x1FFFFFFE, sizeof(Symbol)));

    Set<int32_t> set;
    set.insert(1);
    try {
        // A standard set leaves erasing end() undefined; this one throws, and the element stays in
        // the set for the erase below.
        set.erase(set.end());
        FAIL() << "no range error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map/set<T> iterator");
    }
    // Erase returns the position after the removed element, which is the end because the 1 was the
    // sole element.
    EXPECT_EQ(set.erase(set.begin()), set.end());
    EXPECT_TRUE(set.empty());
}

TEST(Set, HintedAndRangeInsertionKeepValuesUnique) {
    Set<int32_t> set;
    const std::vector<int32_t> values = {5, 1, 5, 3};
    set.insert(values.begin(), values.end());
    // The same values go in a second time, now through hinted insertion, and add nothing.
    std::copy(values.begin(), values.end(), std::inserter(set, set.end()));
    // The hint is just a suggestion for where to look. It points at the front here, yet 9 ends up
    // last; in the next call 1 is already present, and the iterator returned refers to the stored
    // one.
    EXPECT_EQ(*set.emplace_hint(set.begin(), 9), 9);
    EXPECT_EQ(*set.insert(set.end(), 1), 1);
    EXPECT_EQ(Values(set), (std::vector<int32_t>{1, 3, 5, 9}));
}

// ---- Description and meta operations -----------------------------------------

TEST(SetMeta, DescriptionsAreNamedAsTheWindowsCompilerNamesThem) {
    struct Case {
        MetaClassDescription* description;
        const char* typeName;
        const char* symbolName;
    };
    // Each row holds two names for one type. The symbol name is the type name without "class",
    // "struct", "std::" and spaces, so "unsigned int" becomes "unsignedint" and "> >" becomes
    // ">>".
    const Case cases[] = {
        {GetMetaClassDescription<Set<int32_t>>(), "class Set<int,struct std::less<int> >", "Set<int,less<int>>"},
        {GetMetaClassDescription<Set<uint32_t>>(), "class Set<unsigned int,struct std::less<unsigned int> >",
         "Set<unsignedint,less<unsignedint>>"},
        {GetMetaClassDescription<Set<Symbol>>(), "class Set<class Symbol,struct std::less<class Symbol> >",
         "Set<Symbol,less<Symbol>>"},
        {GetMetaClassDescription<Set<String>>(), "class Set<class String,struct std::less<class String> >",
         "Set<String,less<String>>"},
        {GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>(),
         "class Set<class String,struct StringCompareCaseInsensitive>", "Set<String,StringCompareCaseInsensitive>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        MetaClassDescription* const d = c.description;
        EXPECT_STREQ(d->mpTypeInfoName, c.typeName);
        EXPECT_EQ(d->GetTypeSymbol(), Symbol(c.symbolName));
        // The lookup by symbol must lead to the same object and not to an equal one, as
        // descriptions are compared by pointer.
        EXPECT_EQ(FindMetaClassDescription(Symbol(c.symbolName)), d);
        EXPECT_TRUE(d->mFlags & MetaFlag_Container);
        ASSERT_NE(d->mpFirstMember, nullptr);
        EXPECT_STREQ(d->mpFirstMember->mpName, "Baseclass_ContainerInterface");
        // Compared as a whole value, so further flags on the base class member would fail too. Its
        // null mpNextMember below shows that the base is the sole member described.
        EXPECT_EQ(d->mpFirstMember->mFlags, uint32_t(MemberFlag_BaseClass));
        EXPECT_EQ(d->mpFirstMember->mpMemberDesc, GetMetaClassDescription<ContainerInterface>());
        EXPECT_EQ(d->mpFirstMember->mpNextMember, nullptr);
        for (int32_t id : {74, 75, 9})
            EXPECT_NE(d->GetOperation(id), nullptr) << id;
        // For these ids the set's own description must hold no operation, and GetOperation says so
        // with null.
        for (int32_t id : {15, 10, 23})
            EXPECT_EQ(d->GetOperation(id), nullptr) << id;
    }
}

TEST(SetMeta, SerializeWritesAscendingAndReadingMerges) {
    MetaClassDescription* description = GetMetaClassDescription<Set<int32_t>>();
    Set<int32_t> set;
    for (int32_t v : {3, 1, 2})
        set.insert(v);
    MemoryMetaStream stream;
    stream.StartWriting();
    EXPECT_EQ(PerformMetaOperation(&set, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    // A count of 3 comes first, then the elements in ascending order, each as four bytes with the
    // lowest byte first.
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));

    // The stored 2 is present already; a stored duplicate goes in once.
    stream.Bytes().insert(stream.Bytes().end(), {9, 0, 0, 0});
    // Byte 0 is the low byte of the count and byte 12 that of the third element. With the 9
    // appended, the stream now says 4 elements: 1, 2, 9, 9. Merged into 2 and 8 this gives 1, 2,
    // 8, 9.
    stream.Bytes()[0] = 4;
    stream.Bytes()[12] = 9;
    Set<int32_t> target;
    target.insert(2);
    target.insert(8);
    stream.StartReading();
    EXPECT_EQ(MetaSerializeFull(&stream, &target, description), 1);
    EXPECT_EQ(Values(target), (std::vector<int32_t>{1, 2, 8, 9}));

    // A count of 0 or less reads nothing.
    for (int32_t stored : {0, -3}) {
        stream.StartWriting();
        stream.serialize_int(&stored);
        stream.StartReading();
        EXPECT_EQ(PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
        // The target still holds its four elements, so reading an empty set does not clear what
        // was there.
        EXPECT_EQ(target.size(), 4u);
    }
}

TEST(SetMeta, ReadingGoesOnAfterAFailingElement) {
    MetaClassDescription* description = GetMetaClassDescription<TrackedSet>();
    {
        TrackedSet set;
        // The element -5 is the one that fails, and it sorts first, so the other two can be
        // handled only if the loop goes on after the failure.
        for (int32_t v : {1, -5, 2})
            set.insert(Tracked(v));
        MemoryMetaStream stream;
        stream.StartWriting();
        EXPECT_EQ(PerformMetaOperation(&set, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
        // The count and all three elements are in the stream although the result was 0: 4 + 12 =
        // 16 bytes.
        EXPECT_EQ(stream.Bytes().size(), 4u + 3 * 4u);

        TrackedSet target;
        stream.StartReading();
        EXPECT_EQ(PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
        // The failing element is inserted as well; a result of 0 does not mean that the target was
        // left unchanged.
        EXPECT_EQ(target.size(), 3u);
        EXPECT_EQ(target.begin()->value, -5);
    }
    // Read after the block, when both sets are destroyed, so an element lost during reading would
    // show as a count above 0.
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(SetMeta, ACountBeyondTheBytesLeftIsRefusedBeforeReading) {
    MetaClassDescription* description = GetMetaClassDescription<Set<int32_t>>();
    struct Case {
        const char* name;
        int32_t count;
        std::vector<int32_t> stored;
    };
    // The first case has 4 bytes left after the count and the second has 8, so 9 is the smallest
    // count above that limit. Refusing it up front leaves the set empty, although the first values
    // could have been read.
    const Case cases[] = {
        {"huge", 0x7FFFFFFF, {4}},
        {"one more than the bytes", 9, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMetaStream stream;
        stream.StartWriting();
        int32_t count = c.count;
        stream.serialize_int(&count);
        for (int32_t v : c.stored)
            stream.serialize_int32(&v);
        stream.StartReading();
        Set<int32_t> set;
        EXPECT_EQ(PerformMetaOperation(&set, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
        EXPECT_TRUE(stream.HasError());
        EXPECT_TRUE(set.empty());
    }
    // A count that fits but runs into a short element stops there.
    MemoryMetaStream stream;
    stream.StartWriting();
    // Five bytes follow the count: one whole element and a single byte. Two elements would need
    // eight, but the count of 2 is not above 5, so reading starts, keeps the 6 and fails on the
    // second element.
    int32_t count = 2;
    stream.serialize_int(&count);
    int32_t value = 6;
    stream.serialize_int32(&value);
    stream.Bytes().push_back(0);
    stream.StartReading();
    Set<int32_t> set;
    EXPECT_EQ(PerformMetaOperation(&set, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    EXPECT_EQ(Values(set), std::vector<int32_t>{6});
}

TEST(SetMeta, ASetOfUnstoredElementsStoresNoneAndReadsNone) {
    MetaClassDescription* description = GetMetaClassDescription<Set<Ptr<Counted>>>();
    // Declared outside the block so that both objects outlive the sets pointing at them.
    Counted a, b;
    {
        Set<Ptr<Counted>> set;
        set.insert(Ptr<Counted>(&a));
        set.insert(Ptr<Counted>(&b));
        EXPECT_EQ(set.GetElementClassDescription(), GetSharedPtrDescription());
        MemoryMetaStream stream;
        stream.StartWriting();
        EXPECT_EQ(MetaSerializeFull(&stream, &set, description), 1);
        EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));

        // A count stored by an older writer is read past; no null goes in.
        stream.Bytes()[0] = 2;
        Set<Ptr<Counted>> target;
        stream.StartReading();
        EXPECT_EQ(MetaSerializeFull(&stream, &target, description), 1);
        EXPECT_TRUE(target.empty());
        // One reference, held by the first set; the temporary Ptr passed to insert has given its
        // own back.
        EXPECT_EQ(a.refs, 1);
    }
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);
}

TEST(SetMeta, EquivalenceFollowsOrderNotInsertionAndChecksumGoesThroughTheBase) {
    MetaClassDescription* description = GetMetaClassDescription<Set<String>>();
    auto make = [](std::initializer_list<const char*> texts) {
        Set<String> s;
        for (const char* t : texts)
            s.insert(String(t));
        return s;
    };
    struct Case {
        const char* name;
        Set<String> a;
        Set<String> b;
        bool equal;
    };
    const Case cases[] = {
        {"same elements, other insertion order", make({"x", "y", "z"}), make({"z", "x", "y"}), true},
        {"one element differs", make({"x", "y"}), make({"x", "q"}), false},
        {"counts differ", make({"x"}), make({"x", "y"}), false},
        {"both empty", make({}), make({}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation takes the object through a non-const pointer, while the cases are const,
        // so it works on a copy.
        Set<String> a = c.a;
        // The record starts with the opposite of the expected answer, so an operation that never
        // wrote it would fail. The return value of 1 says only that the operation ran, even for
        // unequal sets.
        MetaEquivalenceRecord record{!c.equal, &c.b};
        EXPECT_EQ(PerformMetaOperation(&a, description, nullptr, eMetaOpEquivalence, nullptr, &record), 1);
        EXPECT_EQ(record.mbEqual, c.equal);
    }

    Set<String> empty;
    // 77 is an arbitrary starting checksum. With no elements to add, the empty set must hand it
    // back unchanged.
    MetaComputeChecksumRecord untouched{77, false};
    EXPECT_EQ(PerformMetaOperation(&empty, description, nullptr, eMetaOpComputeChecksum,
                                   &MetaOperation_ComputeChecksum, &untouched),
              1);
    EXPECT_EQ(untouched.mCrc, 77u);
    Set<String> filled = make({"x"});
    MetaComputeChecksumRecord changed{77, false};
    EXPECT_EQ(PerformMetaOperation(&filled, description, nullptr, eMetaOpComputeChecksum,
                                   &MetaOperation_ComputeChecksum, &changed),
              1);
    EXPECT_NE(changed.mCrc, 77u);
    // This operation is called without user data and must succeed all the same.
    EXPECT_EQ(PerformMetaOperation(&empty, description, nullptr, eMetaOpSerializeFinish, nullptr, nullptr), 1);
}

TEST(SetMeta, DescriptionCopiesWithoutCallbacks) {
    MetaClassDescription* description = GetMetaClassDescription<TrackedSet>();
    // Lives outside the block, because the callback is deleted together with the source and the
    // result is read afterwards.
    RecordingCallback::Log log;
    {
        TrackedSet source;
        source.insert(Tracked(4));
        source.insert(Tracked(2));
        source.mModifiedCallbacks.Add(new RecordingCallback(&log));
        void* made = description->New();
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(static_cast<TrackedSet*>(made)->empty());
        description->Delete(made);
        // CopyConstruct builds the copy in memory the caller supplies, so the buffer needs the
        // size and alignment of the set. It is ended with Destroy, while an object from New is
        // ended with Delete.
        alignas(TrackedSet) unsigned char storage[sizeof(TrackedSet)];
        description->CopyConstruct(storage, &source);
        auto* copy = reinterpret_cast<TrackedSet*>(storage);
        ASSERT_EQ(copy->size(), 2u);
        EXPECT_EQ(copy->begin()->value, 2);
        EXPECT_TRUE(copy->mModifiedCallbacks.IsEmpty());
        description->Destroy(copy);
        // The copy's two elements are gone and the two of the source remain.
        EXPECT_EQ(Tracked::sLive, 2);
    }
    EXPECT_EQ(Tracked::sLive, 0);
    EXPECT_TRUE(log.deleted);
}

} // namespace
