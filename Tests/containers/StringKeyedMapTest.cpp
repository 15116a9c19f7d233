// Maps from a String name to a described record, the shape of the engine's
// name-keyed resources: order, positions, defaults, the stream form with
// one named section per key, and equivalence.

#include "GameEngine/containers/Map.h"

#include "ContainerTestSupport.h"

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

namespace StringKeyedMapTest {
// Declared ahead so that the macro can name the type at global scope before its definition.
struct Record;
}
ENGINE_STRUCT_TYPE_NAME(StringKeyedMapTest::Record);

namespace StringKeyedMapTest {

// A record whose default is not all zero bytes, so a default-constructed
// value can be told from a cleared one. Its equivalence counts its calls.
struct Record {
    String mzActor = "nobody";
    int32_t mCount = -1;

    // Shared by all records, so a test has to set it to 0 before the comparison it wants to count.
    static inline int sCompared = 0;

    // The answer goes into mbEqual of the record passed as user data. The return value reports
    // that the comparison was carried out, not that the objects are equal.
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        ++sCompared;
        auto* record = static_cast<MetaEquivalenceRecord*>(userData);
        const auto& a = *static_cast<const Record*>(object);
        const auto& b = *static_cast<const Record*>(record->mpOther);
        record->mbEqual = a.mzActor == b.mzActor && a.mCount == b.mCount;
        return eMetaOp_Succeed;
    }

    // Member-wise serialisation is the default; only equivalence is its own.
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // The class description is given the addresses of these objects, so they must outlive the
        // call, which static storage ensures.
        static MetaMemberDescription actor, count;
        static MetaOperationDescription equivalence;
        actor = {};
        actor.mpName = "mzActor";
        actor.mOffset = uint32_t(offsetof(Record, mzActor));
        actor.mpMemberDesc = GetMetaClassDescription<String>();
        count = {};
        count.mpName = "mCount";
        count.mOffset = uint32_t(offsetof(Record, mCount));
        count.mpMemberDesc = GetMetaClassDescription<int32_t>();
        // The order of these calls is the order in the stream: the actor text first, then the
        // count. The test that writes its stream by hand relies on it.
        d.AddMember(&actor);
        d.AddMember(&count);
        equivalence = {eMetaOpEquivalence, &Equivalence, nullptr};
        d.InstallOperation(&equivalence);
    }
};

using RecordMap = Map<String, Record>;

// The memory stream, logging the texts and integers that pass and the
// sections opened and closed. Reading trusts the running types.
class LoggingStream : public ContainerTest::MemoryMetaStream {
public:
    // The log is cleared last, so that afterwards it holds the reading alone.
    void StartReadingCurrentTypes() {
        StartReading();
        SetFlags(eStreamFlag_VersionsMatch);
        mLog.clear();
    }
    const std::vector<std::string>& Log() const { return mLog; }

    // Sections are just logged and put nothing into the bytes, so a stream written by hand needs
    // no section data to be readable.
    void BeginObject(const char* name, int32_t) override { mLog.push_back(std::string("<") + name); }
    void EndObject(const char* name) override { mLog.push_back(std::string(">") + name); }
    void serialize_int(int32_t* value) override {
        MemoryMetaStream::serialize_int(value);
        // Logged after the base call, because on reading the value is filled in only there.
        mLog.push_back("#" + std::to_string(*value));
    }
    void serialize_int32(int32_t* value) override {
        MemoryMetaStream::serialize_int32(value);
        mLog.push_back("#" + std::to_string(*value));
    }
    void serialize_String(String* value) override {
        MemoryMetaStream::serialize_String(value);
        mLog.push_back("'" + value->ToStdString());
    }

private:
    std::vector<std::string> mLog;
};

RecordMap MakeMap(std::initializer_list<std::pair<const char*, Record>> entries) {
    RecordMap map;
    for (const auto& [key, value] : entries)
        map[String(key)] = value;
    return map;
}

// Goes through the interface by position and not through iterators, so the tests see the same
// order as a caller using indices.
std::vector<std::string> Names(RecordMap& map) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < map.GetNumElements(); ++i)
        names.push_back(map.GetElementName(i).ToStdString());
    return names;
}

MetaClassDescription* MapType() { return GetMetaClassDescription<RecordMap>(); }

TEST(StringKeyedMap, PositionsFollowByteWiseKeyOrderWithTheShorterPrefixFirst) {
    RecordMap map;
    // 'B' is 0x42 and 'a' is 0x61, so "B" comes before the lower-case keys. 0xE9 counts as an
    // unsigned byte and comes last; the empty key is a prefix of the others and comes first.
    for (const char* key : {"b", "ab", "\xE9t\xE9", "", "abc", "B", "a"})
        map[String(key)] = Record{String(key), 1};
    EXPECT_EQ(Names(map), (std::vector<std::string>{"", "B", "a", "ab", "abc", "b", "\xE9t\xE9"}));

    const int32_t count = map.GetNumElements();
    // Each actor repeats its key, so this shows that the value at a position belongs to the key at
    // that position.
    EXPECT_EQ(static_cast<Record*>(map.GetElement(3))->mzActor, String("ab"));
    EXPECT_EQ(*static_cast<String*>(map.GetKey(count - 1)), String("\xE9t\xE9"));
    // The count is the first position outside the map: the name is empty there, and element and
    // key are null.
    EXPECT_EQ(map.GetElementName(count).ToStdString(), "");
    EXPECT_EQ(map.GetElement(count), nullptr);
    EXPECT_EQ(map.GetKey(count), nullptr);
    EXPECT_EQ(map.GetElementClassDescription(), GetMetaClassDescription<Record>());
    EXPECT_EQ(map.GetKeyClassDescription(), GetMetaClassDescription<String>());
}

TEST(StringKeyedMap, RemovingByPositionTakesOnlyPositionsInsideTheMap) {
    struct Case {
        int32_t index;
        std::vector<std::string> left;
    };
    // Three entries make 0 to 2 the valid positions, with 3 and -1 as the nearest outside. The
    // extreme values catch index arithmetic that would wrap round into the valid range.
    const Case cases[] = {
        {0, {"b", "c"}},  {1, {"a", "c"}},  {2, {"a", "b"}},        {3, {"a", "b", "c"}},
        {-1, {"a", "b", "c"}}, {-2, {"a", "b", "c"}}, {INT_MIN, {"a", "b", "c"}}, {INT_MAX, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Entered as c, a, b, but position 0 is "a", since positions follow the key order.
        RecordMap map = MakeMap({{"c", {}}, {"a", {}}, {"b", {}}});
        map.RemoveElement(c.index);
        EXPECT_EQ(Names(map), c.left);
    }
}

TEST(StringKeyedMap, SettingAnElementCopiesTheValueOrTheRecordDefault) {
    struct Case {
        const char* name;
        const char* key;
        const Record* value;
        std::vector<std::string> names;
        Record expected;
    };
    const Record given{String("Rhea"), 4};
    // Without a value a present key does not keep its "Iapetus" and 9; it goes back to the default
    // of "nobody" and -1.
    const Case cases[] = {
        {"a new key with a value", "new", &given, {"new", "old"}, given},
        {"a new key without a value", "new", nullptr, {"new", "old"}, Record{}},
        {"a present key with a value", "old", &given, {"old"}, given},
        {"a present key without a value", "old", nullptr, {"old"}, Record{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordMap map = MakeMap({{"old", Record{String("Iapetus"), 9}}});
        const String key(c.key);
        // The key decides which entry is set and the index 0 plays no part: "old" sits at that
        // position, yet the new key is added beside it.
        map.SetElement(0, &key, c.value, GetMetaClassDescription<Record>());
        EXPECT_EQ(Names(map), c.names);
        // Looking up a missing key this way would create it, which is why the names are compared
        // before.
        const Record& stored = map[key];
        EXPECT_EQ(stored.mzActor, c.expected.mzActor);
        EXPECT_EQ(stored.mCount, c.expected.mCount);
    }
}

TEST(StringKeyedMap, EachValueIsWrittenInASectionNamedByItsKey) {
    RecordMap map = MakeMap({{"beta", Record{String("B"), 2}}, {"alpha", Record{String("A"), 1}}});
    LoggingStream stream;
    stream.StartWriting();
    ASSERT_EQ(PerformMetaOperation(&map, MapType(), nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    // The count comes first, then for each entry its key, the opened section, the two fields and
    // the closed section. The key is stored ahead of its section, so a reader knows the name
    // before it opens one. "alpha" leads although "beta" was inserted first.
    const std::vector<std::string> written = {"#2",   "'alpha", "<alpha", "'A", "#1", ">alpha",
                                              "'beta", "<beta", "'B",     "#2", ">beta"};
    std::vector<std::string> log = stream.Log();
    // Member sections of the record are its own business.
    std::erase_if(log, [](const std::string& e) { return e == "<mzActor" || e == ">mzActor" || e == "<mCount" ||
                                                         e == ">mCount"; });
    EXPECT_EQ(log, written);

    stream.StartReadingCurrentTypes();
    RecordMap read;
    ASSERT_EQ(PerformMetaOperation(&read, MapType(), nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    // Has to stop the test on a mismatch, because the lookups below would add missing keys with
    // default values.
    ASSERT_EQ(Names(read), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(read[String("alpha")].mzActor, String("A"));
    EXPECT_EQ(read[String("beta")].mCount, 2);
}

TEST(StringKeyedMap, ReadingKeepsOtherKeysAndReadsARepeatedKeyIntoOneEntry) {
    LoggingStream stream;
    stream.StartWriting();
    int32_t count = 2;
    stream.serialize_int(&count);
    // Follows the map's own layout of key, actor and count. Both entries use the key "k", so the
    // second is read over the first and "second" remains.
    for (const auto& [key, actor, n] : {std::tuple{"k", "first", 1}, std::tuple{"k", "second", 2}}) {
        String keyText(key), actorText(actor);
        int32_t value = n;
        stream.serialize_String(&keyText);
        stream.serialize_String(&actorText);
        stream.serialize_int32(&value);
    }
    // The map already holds a key that the stream lacks; it must survive the read with its 26.
    RecordMap map = MakeMap({{"z", Record{String("kept"), 26}}});
    stream.StartReadingCurrentTypes();
    EXPECT_EQ(PerformMetaOperation(&map, MapType(), nullptr, eMetaOpSerialize, nullptr, &stream), 1);
    ASSERT_EQ(Names(map), (std::vector<std::string>{"k", "z"}));
    EXPECT_EQ(map[String("k")].mzActor, String("second"));
    EXPECT_EQ(map[String("z")].mCount, 26);

    // A stored count of 0 or less reads nothing and succeeds.
    for (int32_t stored : {0, -1, INT_MIN}) {
        SCOPED_TRACE(stored);
        stream.StartWriting();
        stream.serialize_int(&stored);
        stream.StartReadingCurrentTypes();
        EXPECT_EQ(PerformMetaOperation(&map, MapType(), nullptr, eMetaOpSerialize, nullptr, &stream), 1);
        EXPECT_EQ(Names(map), (std::vector<std::string>{"k", "z"}));
    }
}

TEST(StringKeyedMap, EquivalenceWalksBothMapsInKeyOrderAndStopsAtTheFirstDifference) {
    const Record one{String("A"), 1};
    const Record two{String("B"), 2};
    struct Case {
        const char* name;
        RecordMap a;
        RecordMap b;
        bool equal;
        int compared;
    };
    // The last number is how many values get compared. Keys are checked before values: with "y"
    // against "z" just the pair under "x" is compared, giving 1. Different sizes are settled
    // without looking at a value, giving 0.
    const Case cases[] = {
        {"same entries inserted in another order", MakeMap({{"x", one}, {"y", two}}),
         MakeMap({{"y", two}, {"x", one}}), true, 2},
        {"the first value's actor differs", MakeMap({{"x", one}, {"y", two}}),
         MakeMap({{"x", Record{String("a"), 1}}, {"y", two}}), false, 1},
        {"the last value's count differs", MakeMap({{"x", one}, {"y", two}}),
         MakeMap({{"x", one}, {"y", Record{String("B"), 3}}}), false, 2},
        {"a later key differs", MakeMap({{"x", one}, {"y", two}}), MakeMap({{"x", one}, {"z", two}}), false, 1},
        {"sizes differ", MakeMap({{"x", one}}), MakeMap({{"x", one}, {"y", two}}), false, 0},
        {"both empty", MakeMap({}), MakeMap({}), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordMap a = c.a;
        // Starts with the wrong answer, so the operation has to write the right one itself, also
        // for two empty maps.
        MetaEquivalenceRecord record{!c.equal, &c.b};
        Record::sCompared = 0;
        EXPECT_EQ(PerformMetaOperation(&a, MapType(), nullptr, eMetaOpEquivalence, nullptr, &record), 1);
        EXPECT_EQ(record.mbEqual, c.equal);
        EXPECT_EQ(Record::sCompared, c.compared);
    }
}

} // namespace StringKeyedMapTest
