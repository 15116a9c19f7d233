/*
 * Checks that Map behaves as an ordered map with typed keys and also as an untyped container
 * addressed by key or position. Edits go in through operator[], the Do methods or the notifying
 * wrappers, and the results are read back in key order. The description tests then send maps
 * through a memory stream, compare them and fold them into checksums by way of
 * PerformMetaOperation. Callbacks log into objects that must outlive the map, and Tracked::sLive
 * has to be back at 0 once the maps are gone.
 */
#include "GameEngine/containers/Map.h"

#include "ContainerTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/Symbol.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using ContainerTest::MemoryMetaStream;
using ContainerTest::RecordingCallback;
using ContainerTest::Tracked;

namespace {

using Entries = std::vector<std::pair<std::string, int32_t>>;

// Flattens the map in iteration order, so comparing the result checks the order of the entries as
// well as their contents.
Entries EntriesOf(const Map<String, int32_t>& map) {
    Entries entries;
    for (const auto& [key, value] : map)
        entries.emplace_back(key.ToStdString(), value);
    return entries;
}

// Goes through GetElementName by position rather than through the keys themselves, so it tests the
// text made for each key type.
template <class MapType>
std::vector<std::string> KeyTexts(MapType& map) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < map.GetNumElements(); ++i)
        texts.push_back(map.GetElementName(i).ToStdString());
    return texts;
}

TEST(Map, KeysOrderAndNameTheirEntriesByType) {
    Map<int32_t, int32_t> signedKeys;
    // Inserted out of order; the expected result is numeric order, with -5 before 0.
    for (int32_t k : {0, -5, 12})
        signedKeys[k] = k;
    EXPECT_EQ(KeyTexts(signedKeys), (std::vector<std::string>{"-5", "0", "12"}));

    Map<uint32_t, int32_t> unsignedKeys;
    // 4000000000 does not fit a signed 32-bit integer. Treated as signed it would become
    // -294967296, sort first and print with a minus sign, so this value catches both mistakes.
    for (uint32_t k : {4000000000u, 0u, 7u})
        unsignedKeys[k] = 1;
    EXPECT_EQ(KeyTexts(unsignedKeys), (std::vector<std::string>{"0", "7", "4000000000"}));

    Map<String, int32_t> stringKeys;
    // Upper case sorts before lower case, as B is 66 and a is 97 in ASCII; the default comparison
    // does not fold case.
    for (const char* k : {"b", "B", "a"})
        stringKeys[String(k)] = 1;
    EXPECT_EQ(KeyTexts(stringKeys), (std::vector<std::string>{"B", "a", "b"}));

    // Keys differing only in case are one entry, keeping the first spelling.
    Map<String, Set<Symbol>, StringCompareCaseInsensitive> folded;
    // Three spellings reach one entry. Its set receives a, b and a again, and the repeated a is
    // dropped, which leaves two symbols under the key Door.
    folded[String("Door")].insert(Symbol("a"));
    folded[String("DOOR")].insert(Symbol("b"));
    folded[String("door")].insert(Symbol("a"));
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded.begin()->first.ToStdString(), "Door");
    EXPECT_EQ(folded.begin()->second.size(), 2u);

    // Symbols have no text; neither have raw pointers.
    Map<Symbol, int32_t> symbolKeys;
    for (const char* k : {"one", "two", "three"})
        symbolKeys[Symbol(k)] = 1;
    EXPECT_EQ(KeyTexts(symbolKeys), (std::vector<std::string>{"", "", ""}));
    // Symbols sort by their CRC, not by their text. Starting at 0 with a strict comparison also
    // requires the first CRC to be above 0.
    uint64_t previous = 0;
    for (const auto& entry : symbolKeys) {
        EXPECT_LT(previous, entry.first.GetCRC());
        previous = entry.first.GetCRC();
    }
    int32_t target = 0;
    Map<void*, bool> pointerKeys;
    pointerKeys[&target] = true;
    EXPECT_EQ(KeyTexts(pointerKeys), std::vector<std::string>{""});
}

TEST(Map, InterfaceGoesByKeyAndPosition) {
    struct Case {
        const char* name;
        std::function<void(Map<String, int32_t>&)> edit;
        Entries expected;
    };
    // The edits below capture these by reference and pass their addresses, so they must outlive
    // the table.
    const String c("c");
    const String b("b");
    const int32_t nine = 9;
    // Set and insert go by key and ignore the index: index 7 on a map of two entries still
    // overwrites b. Remove goes by position and ignores an index outside the range. A null value
    // means a default one, here 0, while a null key makes the call do nothing.
    const Case cases[] = {
        {"set inserts an absent key", [&](auto& m) { m.DoSetElement(0, &c, &nine, nullptr); },
         {{"a", 1}, {"b", 2}, {"c", 9}}},
        {"set overwrites a present key", [&](auto& m) { m.DoSetElement(7, &b, &nine, nullptr); }, {{"a", 1}, {"b", 9}}},
        {"a null value stores the default", [&](auto& m) { m.DoSetElement(0, &c, nullptr, nullptr); },
         {{"a", 1}, {"b", 2}, {"c", 0}}},
        {"a null value resets a present key", [&](auto& m) { m.DoSetElement(0, &b, nullptr, nullptr); },
         {{"a", 1}, {"b", 0}}},
        {"without a key nothing changes", [&](auto& m) { m.DoSetElement(0, nullptr, &nine, nullptr); },
         {{"a", 1}, {"b", 2}}},
        {"insert sets by key", [&](auto& m) { m.DoInsertElement(0, &b, &nine, nullptr); }, {{"a", 1}, {"b", 9}}},
        {"remove by position", [](auto& m) { m.DoRemoveElement(1); }, {{"a", 1}}},
        {"a negative index removes nothing", [](auto& m) { m.DoRemoveElement(-1); }, {{"a", 1}, {"b", 2}}},
        {"past the count removes nothing", [](auto& m) { m.DoRemoveElement(2); }, {{"a", 1}, {"b", 2}}},
        {"clear changes nothing", [](auto& m) { m.DoClearElements(); }, {{"a", 1}, {"b", 2}}},
        {"resizing is refused", [](auto& m) { EXPECT_FALSE(m.DoSetNumElements(0)); }, {{"a", 1}, {"b", 2}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Map<String, int32_t> map;
        // Inserted in reverse, so position 1 is b because of the key order; by insertion order,
        // removing position 1 would drop a.
        map[String("b")] = 2;
        map[String("a")] = 1;
        test.edit(map);
        EXPECT_EQ(EntriesOf(map), test.expected);
    }

    Map<String, int32_t> map;
    map[String("y")] = 25;
    map[String("x")] = 24;
    EXPECT_TRUE(map.HasKeys());
    EXPECT_EQ(map.GetKeyClassDescription(), GetMetaClassDescription<String>());
    EXPECT_EQ(map.GetElementClassDescription(), GetMetaClassDescription<int32_t>());
    // Reading treats a negative index as the first entry, here x with 24, whereas DoRemoveElement
    // ignores one. Past the count, elements and keys come back as null and names as empty text.
    EXPECT_EQ(*static_cast<int32_t*>(map.GetElement(-1)), 24);
    EXPECT_EQ(*static_cast<String*>(map.GetKey(-1)), String("x"));
    EXPECT_EQ(*static_cast<int32_t*>(map.GetElement(1)), 25);
    EXPECT_EQ(map.GetElement(2), nullptr);
    EXPECT_EQ(map.GetKey(2), nullptr);
    EXPECT_EQ(map.GetElementName(-1).ToStdString(), "x");
    EXPECT_EQ(map.GetElementName(2).ToStdString(), "");

    Map<String, int32_t> empty;
    // With no first entry to fall back on, even the negative index gives null and an empty name.
    for (int32_t index : {-1, 0, 3}) {
        EXPECT_EQ(empty.GetElement(index), nullptr);
        EXPECT_EQ(empty.GetKey(index), nullptr);
        EXPECT_EQ(empty.GetElementName(index).ToStdString(), "");
    }
}

TEST(Map, InsertNotifiesTwiceAndEveryOtherWrapperOnce) {
    struct Case {
        const char* name;
        std::function<void(Map<int32_t, int32_t>&)> edit;
        int calls;
        size_t size;
    };
    const int32_t key = 3;
    const int32_t value = 30;
    // The map starts with one entry. A wrapper notifies even when nothing changed: clear leaves
    // the size at 1 and remove finds no position 5, yet both call back once. The refused resize
    // stays silent, and one insert reports twice, so a callback must tolerate repeats.
    const Case cases[] = {
        {"insert", [&](auto& m) { m.InsertElement(0, &key, &value, nullptr); }, 2, 2},
        {"set", [&](auto& m) { m.SetElement(0, &key, &value, nullptr); }, 1, 2},
        {"clear", [](auto& m) { m.ClearElements(); }, 1, 1},
        {"remove past the end", [](auto& m) { m.RemoveElement(5); }, 1, 1},
        {"resize", [](auto& m) { m.SetNumElements(4); }, 0, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Declared before the map so that it is destroyed after it; the map's destructor deletes
        // the callback, which still writes to the log.
        RecordingCallback::Log log;
        Map<int32_t, int32_t> map;
        // Filled before the callback is added, so the log counts what the edit does and nothing
        // from the setup.
        map[1] = 10;
        map.mModifiedCallbacks.Add(new RecordingCallback(&log));
        test.edit(map);
        EXPECT_EQ(log.calls, test.calls);
        EXPECT_EQ(map.size(), test.size);
    }
}

TEST(Map, CursorIterationWalksKeysInOrder) {
    Map<int32_t, String> map;
    map[20] = String("twenty");
    map[-1] = String("minus one");
    map[5] = String("five");
    ContainerIterationState state;
    map.BeginIteration(state);
    std::vector<std::string> names, values;
    std::vector<int32_t> keys;
    // Name, element and key are read from one cursor before it advances. The first pass runs
    // without a check, so the map must not be empty.
    do {
        names.push_back(map.GetIteratedElementName(state).ToStdString());
        values.push_back(static_cast<String*>(map.GetIteratedElement(state))->ToStdString());
        keys.push_back(*static_cast<int32_t*>(map.GetIteratedKey(state)));
    } while (map.AdvanceIteration(state));
    EXPECT_TRUE(map.IsIterationDone(state));
    EXPECT_FALSE(map.AdvanceIteration(state));
    EXPECT_EQ(map.GetIteratedElement(state), nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"-1", "5", "20"}));
    EXPECT_EQ(values, (std::vector<std::string>{"minus one", "five", "twenty"}));
    EXPECT_EQ(keys, (std::vector<int32_t>{-1, 5, 20}));

    // Restarting works on a cursor that has run past the end and brings it back to the smallest
    // key, -1.
    map.RestartIteration(state);
    EXPECT_EQ(*static_cast<int32_t*>(map.GetIteratedKey(state)), -1);
    // Has to come before the next BeginIteration, which reuses the same state variable for another
    // map.
    state.pRelease(state.pState);

    Map<int32_t, String> empty;
    empty.BeginIteration(state);
    EXPECT_TRUE(empty.IsIterationDone(state));
    EXPECT_FALSE(empty.AdvanceIteration(state));
    // Beginning an iteration obliges the caller to release it, even when the map was empty and the
    // cursor was done at once.
    state.pRelease(state.pState);
}

TEST(Map, OrderedMapOperationsKeepTheFirstValueAndCheckTheirLimits) {
    // Outlives the map, whose destruction deletes the callback that writes it.
    RecordingCallback::Log log;
    Map<String, int32_t> map;
    // The second of the returned pair tells whether an entry was added. The three later attempts
    // with k find it present and leave the 1 in place.
    EXPECT_TRUE(map.insert({String("k"), 1}).second);
    EXPECT_FALSE(map.insert({String("k"), 2}).second);
    EXPECT_FALSE(map.emplace(String("k"), 3).second);
    EXPECT_FALSE(map.try_emplace(String("k"), 4).second);
    EXPECT_EQ(map[String("k")], 1);
    // Reading through operator[] creates the missing entry with the default 0, which is why the
    // size is 2 afterwards.
    EXPECT_EQ(map[String("new")], 0);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.erase(String("new")), 1u);

    // Erasing end() is undefined for std::map, but this Map reports it with an exception. The try
    // block gives access to the message.
    try {
        map.erase(map.end());
        FAIL() << "no range error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map/set<T> iterator");
    }
    using StringToInt = Map<String, int32_t>;
    // The maximum is derived from the size of a whole key and value pair. A map of max - 2 entries
    // may still grow; one of max - 1 is refused.
    const size_t max = ContainerLength::MaxElements(sizeof(StringToInt::value_type));
    EXPECT_NO_THROW(StringToInt::CheckLength(max - 2));
    EXPECT_THROW(StringToInt::CheckLength(max - 1), std::length_error);

    // A copy has the entries in the same order and none of the callbacks;
    // assignment leaves the target's callbacks alone.
    map[String("a")] = 7;
    map.mModifiedCallbacks.Add(new RecordingCallback(&log));
    const Map<String, int32_t> copy(map);
    EXPECT_TRUE(copy.mModifiedCallbacks.IsEmpty());
    EXPECT_EQ(EntriesOf(copy), EntriesOf(map));
    // The entries go from copy to assigned and back into map, whose own callback must survive
    // being assigned from a map that has none.
    Map<String, int32_t> assigned;
    assigned = copy;
    map = assigned;
    EXPECT_FALSE(map.mModifiedCallbacks.IsEmpty());
    EXPECT_EQ(EntriesOf(assigned), (Entries{{"a", 7}, {"k", 1}}));
}

// ---- Description and meta operations -----------------------------------------

TEST(MapMeta, DescriptionsAreNamedWithTheirComparator) {
    struct Case {
        MetaClassDescription* description;
        const char* typeName;
        const char* symbolName;
    };
    // The comparator is part of the type, so it appears in both names. A map with
    // StringCompareCaseInsensitive therefore has another description than one with the same key
    // and value types and the default order.
    const Case cases[] = {
        {GetMetaClassDescription<Map<String, int32_t>>(), "class Map<class String,int,struct std::less<class String> >",
         "Map<String,int,less<String>>"},
        {GetMetaClassDescription<Map<Symbol, String>>(),
         "class Map<class Symbol,class String,struct std::less<class Symbol> >", "Map<Symbol,String,less<Symbol>>"},
        {GetMetaClassDescription<Map<int32_t, float>>(), "class Map<int,float,struct std::less<int> >",
         "Map<int,float,less<int>>"},
        {GetMetaClassDescription<Map<uint32_t, Set<Symbol>>>(),
         "class Map<unsigned int,class Set<class Symbol,struct std::less<class Symbol> >,struct std::less<unsigned "
         "int> >",
         "Map<unsignedint,Set<Symbol,less<Symbol>>,less<unsignedint>>"},
        {GetMetaClassDescription<Map<String, Map<String, DCArray<String>>>>(),
         "class Map<class String,class Map<class String,class DCArray<class String>,struct std::less<class String> "
         ">,struct std::less<class String> >",
         "Map<String,Map<String,DCArray<String>,less<String>>,less<String>>"},
        {GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>(),
         "class Map<class String,class Set<class Symbol,struct std::less<class Symbol> >,struct "
         "StringCompareCaseInsensitive>",
         "Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        MetaClassDescription* const d = c.description;
        EXPECT_STREQ(d->mpTypeInfoName, c.typeName);
        // The symbol's text lacks the class and struct keywords, the std:: prefix and all spaces,
        // so unsigned int turns into unsignedint.
        EXPECT_EQ(d->GetTypeSymbol(), Symbol(c.symbolName));
        EXPECT_TRUE(d->mFlags & MetaFlag_Container);
        ASSERT_NE(d->mpFirstMember, nullptr);
        EXPECT_STREQ(d->mpFirstMember->mpName, "Baseclass_ContainerInterface");
        // Compared for equality, so a further flag on the base member would fail here, unlike the
        // bit test on the container flag above.
        EXPECT_EQ(d->mpFirstMember->mFlags, uint32_t(MemberFlag_BaseClass));
        EXPECT_EQ(d->mpFirstMember->mpNextMember, nullptr);
        for (int32_t id : {74, 75, 15, 9})
            EXPECT_NE(d->GetOperation(id), nullptr) << id;
        EXPECT_EQ(d->GetOperation(eMetaOpFromString), nullptr);
    }
}

TEST(MapMeta, SerializeWritesKeyThenValueInKeyOrder) {
    MetaClassDescription* description = GetMetaClassDescription<Map<String, int32_t>>();
    Map<String, int32_t> map;
    map[String("b")] = 2;
    map[String("a")] = 1;
    MemoryMetaStream stream;
    stream.StartWriting();
    EXPECT_EQ(PerformMetaOperation(&map, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    // Four bytes of count, then the entries in key order. A string is written as a four-byte
    // length and its characters, so a with value 1 takes 4 + 1 + 4 = 9 bytes, and the whole stream
    // 22.
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0,   //
                                                    1, 0, 0, 0, 'b', 2, 0, 0, 0}));

    // Reading keeps what is there; a key stored twice reads into one entry.
    stream.Bytes()[0] = 3;
    // Appends a third entry by hand, key a with value 5, to match the count just raised to 3.
    for (uint8_t byte : std::vector<uint8_t>{1, 0, 0, 0, 'a', 5, 0, 0, 0})
        stream.Bytes().push_back(byte);
    Map<String, int32_t> target;
    // The key z is absent from the stream and keeps 26. The key b is present in both and takes the
    // stored 2 over the 99, and of the two values stored for a the later one, 5, wins.
    target[String("z")] = 26;
    target[String("b")] = 99;
    stream.StartReading();
    EXPECT_EQ(MetaSerializeFull(&stream, &target, description), 1);
    EXPECT_EQ(EntriesOf(target), (Entries{{"a", 5}, {"b", 2}, {"z", 26}}));

    // Nothing but the count for an empty map; a stored count of 0 or less
    // reads nothing.
    Map<String, int32_t> empty;
    // Writing starts over with an empty buffer, so the bytes of the earlier map do not show up in
    // the comparison.
    stream.StartWriting();
    EXPECT_EQ(PerformMetaOperation(&empty, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
    for (int32_t stored : {0, -1}) {
        // A stored count of -1 counts as success with nothing to read, just like 0, and leaves the
        // three entries of target alone.
        stream.StartWriting();
        stream.serialize_int(&stored);
        stream.StartReading();
        EXPECT_EQ(PerformMetaOperation(&target, description, nullptr, eMetaOpSerialize, nullptr, &stream), 1);
        EXPECT_EQ(target.size(), 3u);
    }
}

TEST(MapMeta, ReadingRefusesCountsBeyondTheBytesLeftAndGoesOnAfterAFailedValue) {
    MetaClassDescription* description = GetMetaClassDescription<Map<int32_t, int32_t>>();
    MemoryMetaStream stream;
    stream.StartWriting();
    // The first number is the count, over a billion entries, with eight bytes after it. Those
    // would make one complete entry, 1 with 2, but the count is refused before anything is read,
    // so the map stays empty.
    int32_t fields[] = {0x40000000, 1, 2};
    for (int32_t& f : fields)
        stream.serialize_int32(&f);
    stream.StartReading();
    Map<int32_t, int32_t> map;
    EXPECT_EQ(PerformMetaOperation(&map, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    EXPECT_TRUE(stream.HasError());
    EXPECT_TRUE(map.empty());

    // A value cut short keeps its entry at the default, and reading stops there.
    stream.StartWriting();
    // A count of 2, the full entry 1 with 10, and then key 2 without its value. Two entries could
    // fit the bytes left by count alone, so the failure comes later, at the second value.
    int32_t shortFields[] = {2, 1, 10, 2};
    for (int32_t& f : shortFields)
        stream.serialize_int32(&f);
    stream.StartReading();
    EXPECT_EQ(PerformMetaOperation(&map, description, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
    // The size is checked before the lookups, because map[2] would create a missing entry with 0
    // and hide its absence.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[1], 10);
    EXPECT_EQ(map[2], 0);

    // A failing value is reported after every entry was read.
    MetaClassDescription* tracked = GetMetaClassDescription<Map<int32_t, Tracked>>();
    {
        Map<int32_t, Tracked> values;
        values[1] = Tracked(4);
        // This is the value that fails; the entry with key 3 comes after it and shows whether the
        // work went on.
        values[2] = Tracked(-1);
        values[3] = Tracked(6);
        stream.StartWriting();
        EXPECT_EQ(PerformMetaOperation(&values, tracked, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
        Map<int32_t, Tracked> read;
        stream.StartReading();
        EXPECT_EQ(PerformMetaOperation(&read, tracked, nullptr, eMetaOpSerialize, nullptr, &stream), 0);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[3].value, 6);
    }
    // Both maps have left their scope, so a count above 0 would mean that reading or destruction
    // lost an element.
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(MapMeta, EquivalenceComparesKeysAndValuesInOrder) {
    MetaClassDescription* description = GetMetaClassDescription<Map<String, int32_t>>();
    // Builds the maps through operator[], so the order in which the entries are listed has no
    // influence on the result.
    auto make = [](std::initializer_list<std::pair<const char*, int32_t>> entries) {
        Map<String, int32_t> m;
        for (const auto& [k, v] : entries)
            m[String(k)] = v;
        return m;
    };
    struct Case {
        const char* name;
        Map<String, int32_t> a;
        Map<String, int32_t> b;
        bool equal;
    };
    const Case cases[] = {
        {"both empty", make({}), make({}), true},
        {"same entries", make({{"a", 1}, {"b", 2}}), make({{"b", 2}, {"a", 1}}), true},
        {"one value differs", make({{"a", 1}, {"b", 2}}), make({{"a", 1}, {"b", 3}}), false},
        {"one key differs", make({{"a", 1}, {"b", 2}}), make({{"a", 1}, {"c", 2}}), false},
        {"counts differ", make({{"a", 1}}), make({{"a", 1}, {"b", 2}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table entry is const, while the operation takes a pointer to a mutable object, so it
        // works on a copy.
        Map<String, int32_t> a = c.a;
        // Starts with the wrong answer, so an operation that never writes mbEqual cannot pass by
        // chance.
        MetaEquivalenceRecord record{!c.equal, &c.b};
        EXPECT_EQ(PerformMetaOperation(&a, description, nullptr, eMetaOpEquivalence, nullptr, &record), 1);
        EXPECT_EQ(record.mbEqual, c.equal);
    }
}

TEST(MapMeta, ChecksumFoldsKeysThenValuesButNotTheCount) {
    MetaClassDescription* description = GetMetaClassDescription<Map<int32_t, String>>();
    Map<int32_t, String> map;
    map[2] = String("two");
    map[1] = String("one");

    MetaComputeChecksumRecord expected{5, false};
    // Repeats the folding by hand, starting from the same 5: key 1, its value one, key 2, its
    // value two. Key and value alternate by entry, and the order is that of the keys, although 2
    // was inserted first.
    for (auto& [key, value] : map) {
        // The key is const inside the map, and the operation takes a mutable pointer, hence the
        // copy.
        int32_t k = key;
        PerformMetaOperation(&k, GetMetaClassDescription<int32_t>(), nullptr, eMetaOpComputeChecksum,
                             &MetaOperation_ComputeChecksum, &expected);
        PerformMetaOperation(&value, GetMetaClassDescription<String>(), nullptr, eMetaOpComputeChecksum,
                             &MetaOperation_ComputeChecksum, &expected);
    }
    MetaComputeChecksumRecord actual{5, false};
    EXPECT_EQ(PerformMetaOperation(&map, description, nullptr, eMetaOpComputeChecksum, nullptr, &actual), 1);
    EXPECT_EQ(actual.mCrc, expected.mCrc);
    // Rules out that both checksums match merely because neither operation changed the starting
    // value.
    EXPECT_NE(actual.mCrc, 5u);

    Map<int32_t, String> empty;
    MetaComputeChecksumRecord untouched{5, false};
    // With no entries the checksum stays at 5; folding a count of 0 would normally have changed
    // it.
    EXPECT_EQ(PerformMetaOperation(&empty, description, nullptr, eMetaOpComputeChecksum, nullptr, &untouched), 1);
    EXPECT_EQ(untouched.mCrc, 5u);
    // This operation succeeds without a stream or record, even on a map that has entries.
    EXPECT_EQ(PerformMetaOperation(&map, description, nullptr, eMetaOpSerializeFinish, nullptr, nullptr), 1);
}

TEST(MapMeta, DescriptionCopiesNodeForNodeWithoutCallbacks) {
    using TrackedMap = Map<int32_t, Tracked>;
    MetaClassDescription* description = GetMetaClassDescription<TrackedMap>();
    // Lives outside the inner scope, because the source map's destructor deletes the callback and
    // the last check reads the result.
    RecordingCallback::Log log;
    {
        TrackedMap source;
        // Ten times the key, so the values read back in order also prove that each stayed with its
        // key.
        for (int32_t k : {5, 1, 9, 3})
            source[k] = Tracked(k * 10);
        source.mModifiedCallbacks.Add(new RecordingCallback(&log));
        // The copy is built in raw, suitably aligned bytes. No destructor runs for them at the end
        // of the scope, so Destroy has to be called by hand, once, after the last use.
        alignas(TrackedMap) unsigned char storage[sizeof(TrackedMap)];
        description->CopyConstruct(storage, &source);
        auto* copy = reinterpret_cast<TrackedMap*>(storage);
        EXPECT_TRUE(copy->mModifiedCallbacks.IsEmpty());
        std::vector<int32_t> values;
        for (const auto& [key, value] : *copy)
            values.push_back(value.value);
        EXPECT_EQ(values, (std::vector<int32_t>{10, 30, 50, 90}));
        description->Destroy(copy);
        // Four live objects are those of the source; the copy had four of its own, which Destroy
        // released.
        EXPECT_EQ(Tracked::sLive, 4);

        void* made = description->New();
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(static_cast<TrackedMap*>(made)->empty());
        description->Delete(made);
    }
    EXPECT_EQ(Tracked::sLive, 0);
    EXPECT_TRUE(log.deleted);
}

} // namespace
