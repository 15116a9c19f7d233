// Logged event records: how values merge into them, how they convert and
// compare, copies into another heap, and their stored form, written from
// the layout, decoded by a Python reader and read back.

#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../support/CommandOutput.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/meta/EventLoggerEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

// The random fill in the bump-copy test is derived from this size: at most 511 * 8 + 7 = 4095
// bytes, so copies there start at offsets all over a page. A new size moves that range with it.
constexpr uint32_t kHeapPage = 4096;

// One value as (type, payload bits, severity).
struct Held {
    // The Make functions in the cases below give 0 for a text, 1 for an integer and 2 for a
    // double. Other numbers stand for a value that holds nothing.
    uint8_t type;
    // Raw bits for each type: a text's CRC, an integer cast to unsigned, or a double's bit
    // pattern. Comparing bits tells 0.0 from -0.0 and lets equal NaN patterns match, unlike
    // EventValue::Equals.
    uint64_t payload;
    int severity;
    bool operator==(const Held&) const = default;
};

// Flattens one key's values in list order, whatever runs they are stored in. A missing key gives
// an empty vector, so two events that both lack the key compare equal here; the copy and
// round-trip tests therefore compare GroupKeys as well.
std::vector<Held> HeldValues(const EventLoggerEvent& event, const char* key) {
    std::vector<Held> values;
    if (const EventValueGroup* const group = event.FindGroup(Symbol(key))) {
        for (const EventValue& value : group->GetValues())
            values.push_back({value.mType, value.mPayload, value.mSeverity});
    }
    return values;
}

// Follows the links from the first group, so comparing two results checks the order of the groups
// and not just which keys exist.
std::vector<Symbol> GroupKeys(const EventLoggerEvent& event) {
    std::vector<Symbol> keys;
    for (const EventValueGroup* group = event.GetFirstGroup(); group; group = group->mpNext)
        keys.push_back(group->mKey);
    return keys;
}

// Gives the exact payload expected for a double. The sums and literals passed here, such as 0.25 +
// 0.5 = 0.75, are exact in binary, so no tolerance is needed.
uint64_t DoubleBits(double value) {
    return std::bit_cast<uint64_t>(value);
}

// Fills the fields directly instead of going through a Make function, which is how the tests get
// types such as 7 or 9. The severity is narrowed to int8_t, so callers must stay within -128 to
// 127.
EventValue ValueOfType(uint8_t type, uint64_t payload, int severity) {
    EventValue value;
    value.mType = type;
    value.mPayload = payload;
    value.mSeverity = int8_t(severity);
    return value;
}

// Two values added under one key in the given mode: what the key then holds
// and the event's highest severity.
TEST(EventRecord, ValuesMergeByMode) {
    // The wrap case adds 1 to this value and expects the lowest int64, so the addition has to
    // behave as two's complement arithmetic instead of stopping at the limit.
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    // The mode belongs to the second add. For example, 7 then -9 in mode 2 leaves one value, -2,
    // held as its unsigned 64-bit pattern. The held list and maxSeverity are checked separately
    // because a merge can change the severity while leaving the payload alone.
    const struct {
        const char* what;
        EventValue first;
        EventValue second;
        int32_t mode;
        std::vector<Held> held;
        int32_t maxSeverity;
    } cases[] = {
        {"a text twice in mode 0 is one value", EventValue::MakeSymbol(Symbol("harbour"), 0),
         EventValue::MakeSymbol(Symbol("harbour"), 10), 0, {{0, Symbol("harbour").GetCRC(), 10}}, 10},
        {"two texts in mode 0 are two", EventValue::MakeSymbol(Symbol("harbour"), 0),
         EventValue::MakeSymbol(Symbol("forest"), 0), 0,
         {{0, Symbol("harbour").GetCRC(), 0}, {0, Symbol("forest").GetCRC(), 0}}, 0},
        {"a number twice in mode 0 is two values", EventValue::MakeInt64(7, 0), EventValue::MakeInt64(7, 0), 0,
         {{1, 7, 0}, {1, 7, 0}}, 0},
        {"mode 1 replaces", EventValue::MakeInt64(7, 10), EventValue::MakeInt64(9, 0), 1, {{1, 9, 10}}, 10},
        {"mode 2 adds integers", EventValue::MakeInt64(7, 0), EventValue::MakeInt64(-9, 0), 2,
         {{1, uint64_t(int64_t(-2)), 0}}, 0},
        {"mode 2 wraps", EventValue::MakeInt64(kMax, 0), EventValue::MakeInt64(1, 0), 2,
         {{1, uint64_t(std::numeric_limits<int64_t>::min()), 0}}, 0},
        {"mode 2 adds doubles", EventValue::MakeDouble(0.25, 0), EventValue::MakeDouble(0.5, 0), 2,
         {{2, DoubleBits(0.75), 0}}, 0},
        {"mode 2 on another type raises only the severity", EventValue::MakeInt64(7, 0),
         EventValue::MakeDouble(0.5, 20), 2, {{1, 7, 20}}, 20},
        {"mode 3 keeps the larger signed integer", EventValue::MakeInt64(-1, 0), EventValue::MakeInt64(3, 0), 3,
         {{1, 3, 0}}, 0},
        {"mode 3 keeps a larger held integer", EventValue::MakeInt64(3, 0), EventValue::MakeInt64(-1, 0), 3,
         {{1, 3, 0}}, 0},
        {"mode 3 keeps the larger double", EventValue::MakeDouble(-0.5, 0), EventValue::MakeDouble(-0.25, 0), 3,
         {{2, DoubleBits(-0.25), 0}}, 0},
        {"mode 2 on texts replaces", EventValue::MakeSymbol(Symbol("a"), 0), EventValue::MakeSymbol(Symbol("b"), 0),
         2, {{0, Symbol("b").GetCRC(), 0}}, 0},
        {"mode 4 keeps the payload, raises the severity", EventValue::MakeInt64(7, 0), EventValue::MakeInt64(9, 10),
         4, {{1, 7, 10}}, 10},
        {"a severity never drops", EventValue::MakeInt64(7, 20), EventValue::MakeInt64(9, 0), 1, {{1, 9, 20}}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own heap and event, so no earlier key or severity leaks in. The heap
        // is declared first and therefore outlives the event, whose groups and values lie in it.
        LinearHeap heap(kHeapPage);
        EventLoggerEvent event(&heap);
        // The starting value is below severity 0, so even a first value of severity 0 raises the
        // maximum; the cases with only zeros expect 0 and not -1.
        EXPECT_EQ(-1, event.mMaxSeverity);
        // The first value goes in with mode 0 in every case, which leaves the second add as the
        // only one whose mode is under test.
        ASSERT_TRUE(event.AddValue(Symbol("Key"), c.first, 0));
        const EventValue* const stored = event.AddValue(Symbol("Key"), c.second, c.mode);
        ASSERT_TRUE(stored);
        EXPECT_EQ(c.held, HeldValues(event, "Key"));
        EXPECT_EQ(c.maxSeverity, event.mMaxSeverity);
        // The group's own count is checked apart from the walk in HeldValues, since a merge that
        // replaces a value must not raise it.
        EXPECT_EQ(int32_t(c.held.size()), event.FindGroup(Symbol("Key"))->GetValueCount());
    }
}

// Groups are listed newest key first; a key is found by both halves of its
// Symbol.
TEST(EventRecord, GroupsListNewestKeyFirst) {
    LinearHeap heap(kHeapPage);
    EventLoggerEvent event(&heap);
    // "Frame" comes twice, with another key between. The expected list shows that the second add
    // joins the existing group: it neither makes a fourth group nor moves "Frame" to the front.
    for (const char* key : {"Frame", "Scene Open", "Frame", "Agent"})
        event.AddValue(Symbol(key), EventValue::MakeInt64(1, 0), 0);
    EXPECT_EQ((std::vector<Symbol>{Symbol("Agent"), Symbol("Scene Open"), Symbol("Frame")}), GroupKeys(event));
    EXPECT_EQ(3, event.GetGroupCount());
    // Each half keeps 32 bits of the real key's CRC and clears the rest. A lookup that compared
    // just one half would wrongly find "Frame" for one of these two symbols.
    Symbol lowHalf;
    lowHalf.SetCRC(Symbol("Frame").GetCRC() & 0xFFFFFFFFull);
    Symbol highHalf;
    highHalf.SetCRC(Symbol("Frame").GetCRC() & ~0xFFFFFFFFull);
    EXPECT_EQ(nullptr, event.FindGroup(lowHalf));
    EXPECT_EQ(nullptr, event.FindGroup(highHalf));
    EXPECT_EQ(nullptr, event.FindGroup(Symbol("Missing")));
}

TEST(EventRecord, ValuesConvert) {
    // Conversions that have no sensible result give a default instead of failing. 1e30 lies far
    // beyond the int64 limit of about 9.2e18 and gives 0, as NaN does, and type 7 ignores its
    // payload of 42 and gives an empty Symbol and zeros.
    const struct {
        const char* what;
        EventValue value;
        Symbol symbol;
        double asDouble;
        int64_t asInt;
    } cases[] = {
        {"text", EventValue::MakeSymbol(Symbol("harbour"), 0), Symbol("harbour"), 0.0, 0},
        {"integer", EventValue::MakeInt64(42, 0), Symbol("42"), 42.0, 42},
        {"negative integer", EventValue::MakeInt64(-7, 0), Symbol("-7"), -7.0, -7},
        {"double", EventValue::MakeDouble(0.5, 0), Symbol("0.5"), 0.5, 0},
        {"negative double truncates toward zero", EventValue::MakeDouble(-2.7, 0), Symbol("-2.7"), -2.7, -2},
        {"positive double truncates", EventValue::MakeDouble(2.7, 0), Symbol("2.7"), 2.7, 2},
        {"double past the integers", EventValue::MakeDouble(1e30, 0), Symbol("1e+30"), 1e30, 0},
        {"NaN has no integer", EventValue::MakeDouble(std::nan(""), 0), Symbol("nan"), std::nan(""), 0},
        {"no value", ValueOfType(7, 42, 0), Symbol(), 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.symbol, c.value.ToSymbol());
        const double asDouble = c.value.ToDouble();
        // NaN is unequal to itself, so the NaN case needs the second condition; a plain comparison
        // would fail on the right answer.
        EXPECT_TRUE(asDouble == c.asDouble || (std::isnan(asDouble) && std::isnan(c.asDouble))) << asDouble;
        EXPECT_EQ(c.asInt, c.value.ToInt64());
    }
}

TEST(EventRecord, ValuesCompare) {
    // Equality looks at type and value but not at severity: the same text with severities 0 and 20
    // is equal. Doubles compare as numbers, so 0.0 equals -0.0 and NaN equals nothing, and a type
    // without a value is unequal even to an identical one.
    const struct {
        const char* what;
        EventValue a;
        EventValue b;
        bool equal;
    } cases[] = {
        {"same text", EventValue::MakeSymbol(Symbol("a"), 0), EventValue::MakeSymbol(Symbol("a"), 20), true},
        {"other text", EventValue::MakeSymbol(Symbol("a"), 0), EventValue::MakeSymbol(Symbol("b"), 0), false},
        {"same integer", EventValue::MakeInt64(5, 0), EventValue::MakeInt64(5, 0), true},
        {"integer and double of one number", EventValue::MakeInt64(5, 0), EventValue::MakeDouble(5.0, 0), false},
        {"zero and minus zero", EventValue::MakeDouble(0.0, 0), EventValue::MakeDouble(-0.0, 0), true},
        {"NaN", EventValue::MakeDouble(std::nan(""), 0), EventValue::MakeDouble(std::nan(""), 0), false},
        {"no value", ValueOfType(5, 1, 0), ValueOfType(5, 1, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.equal, c.a.Equals(c.b));
        // Asked the other way round too, so that the answer cannot depend on which operand does
        // the comparing.
        EXPECT_EQ(c.equal, c.b.Equals(c.a));
    }
    // Finding matches type and payload bits.
    LinearHeap heap(kHeapPage);
    EventLoggerEvent event(&heap);
    // Mode 0 appends numbers, so the group ends up with the integer first and the double last. The
    // pointer checks below can then tell which of the two was found.
    event.AddValue(Symbol("K"), EventValue::MakeInt64(5, 0), 0);
    event.AddValue(Symbol("K"), EventValue::MakeDouble(5.0, 0), 0);
    const EventValueGroup* const group = event.FindGroup(Symbol("K"));
    EXPECT_EQ(group->GetLastValue(), group->FindValue(EventValue::MakeDouble(5.0, 0)));
    EXPECT_EQ(group->GetFirstValue(), group->FindValue(EventValue::MakeInt64(5, 0)));
    EXPECT_EQ(nullptr, group->FindValue(EventValue::MakeInt64(6, 0)));
}

// A copy in another heap holds the members, the value-block count and every
// group and value in order, and nothing of the source's heap; it holds no
// parent (the source's parent lives in a heap that is reset).
TEST(EventRecord, CopiesLiveInTheTargetHeap) {
    // Two heaps make ownership visible: a group or value that the copy merely shared with the
    // source would not be found among the target's pages.
    LinearHeap source(kHeapPage);
    LinearHeap target(kHeapPage);
    EventLoggerEvent parent(&source);
    EventLoggerEvent event(&source);
    // Setting a parent takes a reference on it, which is why the count reads 1 below.
    event.SetParent(&parent);
    event.mEventID = 12;
    event.ModifyValueBlockCount(2);
    event.AddValue(Symbol("Frame"), EventValue::MakeInt64(3, 0), 0);
    event.AddValue(Symbol("Frame"), EventValue::MakeInt64(4, 20), 0);
    event.AddValue(Symbol("Scene Open"), EventValue::MakeSymbol(Symbol("harbour"), 10), 0);
    EXPECT_EQ(1, parent.GetRefCount());

    EventLoggerEvent copy(&target);
    ASSERT_TRUE(copy.CopyFrom(event));
    EXPECT_EQ(12u, copy.mEventID);
    EXPECT_EQ(20, copy.mMaxSeverity);
    EXPECT_EQ(2, copy.GetValueBlockCount());
    EXPECT_EQ(nullptr, copy.GetParent());
    // Still 1 after the copy: CopyFrom took no reference of its own, in keeping with the null
    // parent checked above.
    EXPECT_EQ(1, parent.GetRefCount());
    EXPECT_EQ(GroupKeys(event), GroupKeys(copy));
    EXPECT_EQ(HeldValues(event, "Frame"), HeldValues(copy, "Frame"));
    EXPECT_EQ(HeldValues(event, "Scene Open"), HeldValues(copy, "Scene Open"));
    for (const EventValueGroup* group = copy.GetFirstGroup(); group; group = group->mpNext) {
        // The page index must be 0 or more, which is how the test recognises an address that lies
        // inside the target heap.
        EXPECT_LT(-1, target.FindPageIndex(group));
        for (const EventValue& value : group->GetValues())
            EXPECT_LT(-1, target.FindPageIndex(&value));
    }
    // Clearing the parent gives the reference back, so the count returns to 0 while both events
    // are still alive.
    event.SetParent(nullptr);
    EXPECT_EQ(0, parent.GetRefCount());
}

// A group's copy takes one bump for all its values (a record's, for the
// group too) when the page holds them, and lands where a bump each puts
// them: the same values in runs of one, in the same pages at the same
// distances, the heap as full after, on random groups (runs grown in place
// or of one) copied at any offset, near a page's end too.
TEST(EventRecord, AGroupCopiesAsABumpPerValueWould) {
    struct Placed {
        uint8_t type;
        uint64_t payload;
        int severity;
        // Just the first value of each run is recorded, so this count is what exposes a run that
        // holds more than one. The reference copy makes runs of one.
        uint32_t runCount;
        int32_t page;
        ptrdiff_t step;   // from the value before in the same page, else 0
        bool operator==(const Placed&) const = default;
    };
    // Describes a group's layout by page index and distance rather than by address, so that copies
    // in two different heaps can be compared.
    const auto placed = [](const EventValueGroup& group, const LinearHeap& heap) {
        std::vector<Placed> values;
        const uint8_t* before = nullptr;
        // No page the walk can meet has this index, so the first value takes step 0 and the null
        // pointer in `before` is not used in a subtraction.
        int32_t beforePage = -2;
        for (const EventValueRun* run = group.mpFirstRun; run; run = run->mpNext) {
            const EventValue* const value = run->GetValues();
            const int32_t page = heap.FindPageIndex(value);
            const auto* const at = reinterpret_cast<const uint8_t*>(value);
            values.push_back({value->mType, value->mPayload, value->mSeverity, run->mCount, page,
                              page == beforePage ? at - before : 0});
            before = at;
            beforePage = page;
        }
        return values;
    };
    // The fixed seed makes repeated runs of a build draw the same groups, and the traced round
    // number names the one that failed.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        LinearHeap source(kHeapPage);
        // The second argument lets a key's runs grow in place. Drawing it at random gives sources
        // with long runs as well as sources with runs of one.
        EventLoggerEvent event(&source, random() % 2 == 0);
        const uint32_t count = random() % 40;
        for (uint32_t i = 0; i < count; ++i) {
            if (random() % 4 == 0)   // another key between, so runs break
                event.AddValue(Symbol("Other"), EventValue::MakeInt64(i, 0), 0);
            // Types run from 0 to 3, so some values are of a type that holds nothing. The
            // remainder is cast to int before 20 is subtracted; in the generator's unsigned type
            // the negative severities would wrap.
            event.AddValue(Symbol("Frame"), ValueOfType(uint8_t(random() % 4), random(), int(random() % 41) - 20), 0);
        }
        const EventValueGroup* const from = event.FindGroup(Symbol("Frame"));
        // The group is missing when the round drew a count of 0, since each pass of the loop adds
        // a "Frame" value. There is nothing to copy then.
        if (!from)
            continue;
        // Mostly a multiple of 8, as records leave the heap.
        const uint32_t filled = random() % (kHeapPage / 8) * 8 + (random() % 4 == 0 ? random() % 8 : 0);
        // CopyFrom on a group of its own, and a record's group copy (the
        // group too from the one bump); each against a bump per value.
        for (const bool bRecord : {false, true}) {
            SCOPED_TRACE(bRecord);
            LinearHeap oneBump(kHeapPage);
            LinearHeap eachBump(kHeapPage);
            // Both heaps are filled equally before copying, because where a page break falls
            // depends on the starting offset. Alignment 1 lets the fill end on an odd byte.
            oneBump.Bump(filled, 1);
            eachBump.Bump(filled, 1);
            EventLoggerEvent record(&oneBump);
            EventValueGroup own;
            // The record form takes the group itself from the heap as well, while the other form
            // fills a group on the stack and takes just the runs from the heap.
            EventValueGroup* const copy = bRecord ? record.AppendGroupCopy(*from) : &own;
            ASSERT_NE(nullptr, copy);
            if (!bRecord)
                ASSERT_TRUE(own.CopyFrom(*from, oneBump));
            // For a record, the reference bumps the group before its values, the order in which
            // AppendGroupCopy must appear to place them. Without this step every later offset
            // would differ by the group's size.
            void* const referenceMemory =
                bRecord ? eachBump.Bump(uint32_t(sizeof(EventValueGroup)), alignof(EventValueGroup)) : nullptr;
            EventValueGroup local;
            EventValueGroup* const reference = bRecord ? new (referenceMemory) EventValueGroup() : &local;
            ASSERT_TRUE(reference->CopyEachFrom(*from, eachBump));
            EXPECT_EQ(from->GetValueCount(), copy->GetValueCount());
            EXPECT_EQ(placed(*reference, eachBump), placed(*copy, oneBump));
            if (bRecord) {
                EXPECT_EQ(eachBump.FindPageIndex(reference), oneBump.FindPageIndex(copy));
                // `placed` starts its distances at the first value, so the gap between the group
                // and its first run has to be checked here. Both runs exist, because a group that
                // was found has at least one value.
                EXPECT_EQ(reinterpret_cast<uint8_t*>(reference->mpFirstRun) - reinterpret_cast<uint8_t*>(reference),
                          reinterpret_cast<uint8_t*>(copy->mpFirstRun) - reinterpret_cast<uint8_t*>(copy));
            }
            // Equal values alone are not enough: the space left and the page count must match too,
            // so that whatever is bumped next also lands in the same place.
            EXPECT_EQ(eachBump.GetRemaining(), oneBump.GetRemaining());
            EXPECT_EQ(eachBump.GetPageCount(), oneBump.GetPageCount());
            // `placed` follows the links from the front and would miss a wrong tail pointer, so
            // the last run is found by walking and compared with mpLastRun.
            const EventValueRun* last = copy->mpFirstRun;
            while (last && last->mpNext)
                last = last->mpNext;
            EXPECT_EQ(last, copy->mpLastRun);
        }
    }
}

// The description: two members, new refused, delete and destroy drop the
// parent reference.
TEST(EventRecord, TypeDescription) {
    MetaClassDescription* const type = GetMetaClassDescription<EventLoggerEvent>();
    // Name and type name are joined into one string per member, so a single comparison covers the
    // names, the types and their order.
    std::vector<std::string> members;
    for (MetaMemberDescription* member = type->mpFirstMember; member; member = member->mpNextMember)
        members.push_back(std::string(member->mpName) + " " + member->mpMemberDesc->mpTypeInfoName);
    EXPECT_EQ((std::vector<std::string>{"mEventID uint32", "mMaxSeverity int32"}), members);
    EXPECT_EQ(nullptr, type->New());

    LinearHeap heap(kHeapPage);
    EventLoggerEvent parent(&heap);
    EventLoggerEvent child(&heap);
    child.SetParent(&parent);
    type->Destroy(&child);
    EXPECT_EQ(0, parent.GetRefCount());
    child.SetParent(&parent);
    type->Delete(&child);
    EXPECT_EQ(0, parent.GetRefCount());
}

// ---- Stored form ---------------------------------------------------------

struct RecordValue {
    uint8_t type;
    uint64_t payload;
    int8_t severity;
};

struct RecordGroup {
    const char* key;
    std::vector<RecordValue> values;
};

// The record from its layout: members, then the block with group count, a
// zero word, keys, counts and types, then payloads (none for another type)
// and severities.
Bytes StoredRecord(uint32_t id, int32_t maxSeverity, const std::vector<RecordGroup>& groups) {
    // The block is built apart from the members because its length must be known when it is
    // wrapped. One group with two numbers takes 8 bytes of header, 8 + 4 + 2 for key, count and
    // types, and 2 * 9 for payloads and severities, 40 in all.
    ByteWriter block;
    block.U32(uint32_t(groups.size())).U32(0);
    for (const RecordGroup& group : groups) {
        block.U64(StoredSymbol(group.key)).U32(uint32_t(group.values.size()));
        for (const RecordValue& value : group.values)
            block.U8(value.type);
    }
    // A second pass is needed: the keys, counts and types of all groups come before the first
    // payload. Writing each group whole would give the same length but the wrong order.
    for (const RecordGroup& group : groups) {
        for (const RecordValue& value : group.values) {
            if (value.type <= 2)
                block.U64(value.payload);
            // The severity is written for every value, even one without a payload. The cast keeps
            // the bit pattern, so -3 becomes the byte 0xFD.
            block.U8(uint8_t(value.severity));
        }
    }
    return ByteWriter().U32(id).I32(maxSeverity).Block(block.bytes).bytes;
}

TEST(EventRecordStream, AnEmptyRecordIsItsMembersAndABlockOfTwoZeros) {
    LinearHeap heap(kHeapPage);
    EventLoggerEvent event(&heap);
    event.mEventID = 9;
    event.mMaxSeverity = 10;
    const Bytes body = MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(event));
    EXPECT_EQ(StoredRecord(9, 10, {}), body);
    // An event without groups is the shortest record there can be, so its length must agree with
    // the constant as well as with GetStoredSize.
    EXPECT_EQ(EventLoggerEvent::kMinStoredBytes, body.size());
    EXPECT_EQ(event.GetStoredSize(), body.size());
}

// Written from the logger's order (newest key first), read back into a new
// record: the same groups in the same order, payloads and severities.
TEST(EventRecordStream, OrderAndSeveritiesSurviveARoundTrip) {
    LinearHeap heap(kHeapPage);
    EventLoggerEvent event(&heap);
    event.mEventID = 31;
    event.AddValue(Symbol("Frame"), EventValue::MakeInt64(-5, 0), 0);
    event.AddValue(Symbol("Frame"), EventValue::MakeInt64(6, 10), 0);
    event.AddValue(Symbol("Scene Open"), EventValue::MakeSymbol(Symbol("harbour"), 20), 0);
    event.AddValue(Symbol("Frame Time"), EventValue::MakeDouble(0.75, -3), 0);
    // Added with payload 0 on purpose of the comparison below: a type above 2 stores no payload,
    // so any other bits would be missing after reading and HeldValues would differ.
    event.AddValue(Symbol("Odd"), ValueOfType(9, 0, 4), 0);
    const Bytes file = MetaStreamTest::WriteObject(event);
    // Written in the reverse of the order in which the keys were added, while the two values
    // inside "Frame" keep their order.
    const std::vector<RecordGroup> layout = {
        {"Odd", {{9, 0, 4}}},
        {"Frame Time", {{2, DoubleBits(0.75), -3}}},
        {"Scene Open", {{0, StoredSymbol("harbour"), 20}}},
        {"Frame", {{1, uint64_t(int64_t(-5)), 0}, {1, 6, 10}}},
    };
    EXPECT_EQ(StoredRecord(31, 20, layout), MetaStreamTest::FirstSection(file));
    EXPECT_EQ(event.GetStoredSize(), MetaStreamTest::FirstSection(file).size());

    LinearHeap other(kHeapPage);
    EventLoggerEvent read(&other);
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, read));
    EXPECT_EQ(31u, read.mEventID);
    EXPECT_EQ(20, read.mMaxSeverity);
    EXPECT_EQ(GroupKeys(event), GroupKeys(read));
    for (const char* key : {"Odd", "Frame Time", "Scene Open", "Frame"})
        EXPECT_EQ(HeldValues(event, key), HeldValues(read, key)) << key;
    EXPECT_EQ(Symbol(), read.FindGroup(Symbol("Odd"))->GetFirstValue()->ToSymbol());
    // Writing the record that was read must give the whole file again, which also catches a reader
    // that rebuilds the groups in reverse.
    EXPECT_EQ(file, MetaStreamTest::WriteObject(read));
}

// The logging thread's records grow a key's runs in place; written, and
// measured, they give the bytes of the same values in runs of one, on
// random sequences of appends to a few keys.
TEST(EventRecordStream, GrownRunsWriteAsRunsOfOne) {
    std::mt19937 random(11);
    static const char* const kKeys[] = {"Frame", "Frame Time", "Odd"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        LinearHeap grownHeap(kHeapPage);
        LinearHeap oneHeap(kHeapPage);
        // The two records differ in this flag alone. Each value drawn below goes to both, so any
        // difference in the bytes comes from how the runs are kept.
        EventLoggerEvent grown(&grownHeap, true);
        EventLoggerEvent ofOne(&oneHeap);
        for (uint32_t i = 0, count = 1 + random() % 30; i < count; ++i) {
            // "Frame" is picked about five times in six (3/4 plus a third of 1/4). Values of one
            // key in a row are what lets a run grow, and the other picks interrupt it.
            const Symbol key(kKeys[random() % 4 == 0 ? random() % 3 : 0]);
            const EventValue value = ValueOfType(uint8_t(1 + random() % 3), random(), int(random() % 21) - 10);
            grown.AddValue(key, value, 0);
            ofOne.AddValue(key, value, 0);
        }
        // Guards against a test that proves nothing: if no run ever grew, both records would be
        // built alike and the comparison would pass trivially. It is asserted for the first round
        // alone, as a short round may have no grown run.
        bool bGrown = false;
        for (const EventValueGroup* group = grown.GetFirstGroup(); group; group = group->mpNext)
            bGrown = bGrown || group->mpFirstRun->mCount > 1;
        const Bytes file = MetaStreamTest::WriteObject(grown);
        EXPECT_EQ(MetaStreamTest::WriteObject(ofOne), file);
        EXPECT_EQ(ofOne.GetStoredSize(), grown.GetStoredSize());
        EXPECT_EQ(grown.GetStoredSize(), MetaStreamTest::FirstSection(file).size());
        if (round == 0)
            EXPECT_TRUE(bGrown);
    }
}

// In a JSON stream the groups nest under their keys; read back, the record
// holds the same groups, values and severities.
TEST(EventRecordStream, AJsonRecordReadsBackTheSame) {
    LinearHeap heap(kHeapPage);
    EventLoggerEvent event(&heap);
    event.mEventID = 5;
    event.AddValue(Symbol("Frame"), EventValue::MakeInt64(-5, 0), 0);
    event.AddValue(Symbol("Frame"), EventValue::MakeInt64(6, 10), 0);
    event.AddValue(Symbol("Scene Open"), EventValue::MakeSymbol(Symbol("harbour"), 20), 0);
    event.AddValue(Symbol("Frame Time"), EventValue::MakeDouble(0.75, -3), 0);
    const std::string text = MetaStreamTest::WriteJSON(event);
    ASSERT_FALSE(text.empty());
    LinearHeap other(kHeapPage);
    EventLoggerEvent read(&other);
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadJSON(text, read)) << text;
    EXPECT_EQ(5u, read.mEventID);
    EXPECT_EQ(20, read.mMaxSeverity);
    // The order of the groups is compared too, so the JSON form has to keep it and not just the
    // set of keys.
    EXPECT_EQ(GroupKeys(event), GroupKeys(read)) << text;
    for (const char* key : {"Frame Time", "Scene Open", "Frame"})
        EXPECT_EQ(HeldValues(event, key), HeldValues(read, key)) << key << "\n" << text;
}

// Bytes that lie about the record are refused with a message.
TEST(EventRecordStream, DamagedRecordsAreRefused) {
    const Bytes good = StoredRecord(1, 0, {{"Frame", {{1, 5, 0}, {2, DoubleBits(0.5), 0}}}});
    // Wraps a block with a length that matches its contents, so the damage in the cases using it
    // lies in the counts or missing payloads inside, not in the block's length.
    auto record = [](const Bytes& block) { return ByteWriter().U32(1).I32(0).Block(block).bytes; };
    // The false counts are far beyond the data: 0x10000000 groups would need at least 12 bytes
    // each, about 3 GB, in a block of 8 bytes. In the payload case two integers need 18 bytes and
    // 8 are there. Cutting 3 bytes off removes the last severity and part of the payload before
    // it.
    const struct {
        const char* what;
        Bytes body;
    } cases[] = {
        {"group count past the end", record(ByteWriter().U32(0x10000000).U32(0).bytes)},
        {"value count past the end",
         record(ByteWriter().U32(1).U32(0).U64(StoredSymbol("Frame")).U32(0x10000000).bytes)},
        {"payloads cut short",
         record(ByteWriter().U32(1).U32(0).U64(StoredSymbol("Frame")).U32(2).U8(1).U8(1).U64(5)
                    .bytes)},
        {"record cut short", Bytes(good.begin(), good.end() - 3)},
        {"members only", ByteWriter().U32(1).I32(0).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinearHeap heap(kHeapPage);
        EventLoggerEvent event(&heap);
        EXPECT_NE(eMetaOp_Succeed, MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(c.body), event));
    }
    LinearHeap heap(kHeapPage);
    EventLoggerEvent event(&heap);
    // The undamaged record goes through the same wrapping and must be read, which shows that the
    // refusals above come from the damage and not from the file built around it.
    EXPECT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(good), event));
    EXPECT_EQ(2u, HeldValues(event, "Frame").size());
}

// An independent reader decodes records the engine wrote.
TEST(EventRecordStream, APythonReaderDecodesWrittenRecords) {
    LinearHeap heap(kHeapPage);
    EventLoggerEvent empty(&heap);
    EventLoggerEvent full(&heap);
    full.mEventID = 77;
    full.AddValue(Symbol("Frame"), EventValue::MakeInt64(-12, 0), 0);
    full.AddValue(Symbol("Frame"), EventValue::MakeInt64(13, 0), 0);
    // Mode 1 on a key the event does not hold yet simply adds the value, as the expected single
    // "Frame Time" value shows.
    full.AddValue(Symbol("Frame Time"), EventValue::MakeDouble(0.625, 10), 1);
    full.AddValue(Symbol("Scene Open"), EventValue::MakeSymbol(Symbol("harbour"), 20), 0);
    auto hex = [](const char* text) {
        // Sixteen hex digits for a 64-bit symbol plus the terminating zero.
        char digits[17];
        std::snprintf(digits, sizeof(digits), "%016llx",
                      static_cast<unsigned long long>(StoredSymbol(text)));
        return std::string(digits);
    };
    // The third number is the block's size, 4 more than the contents StoredRecord lays out. The
    // empty record has 8 + 4 = 12. The full one has 8 for the header, 3 * 12 for keys and counts,
    // 4 types and 4 * 9 for payloads and severities, so 84 + 4 = 88.
    const struct {
        const char* what;
        EventLoggerEvent* event;
        std::string lines;
    } cases[] = {
        {"empty", &empty, "event 0 -1 12 0 0\n"},
        {"with values", &full,
         "event 77 20 88 3 0\n"
         "group " + hex("Scene Open") + " 1\n"
         "value 0 " + hex("harbour") + " 20\n"
         "group " + hex("Frame Time") + " 1\n"
         "value 2 0.625 10\n"
         "group " + hex("Frame") + " 2\n"
         "value 1 -12 0\n"
         "value 1 13 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ids 0 and 77 keep the two files apart.
        const std::string path = testing::TempDir() + "event_record_" + std::to_string(c.event->mEventID) + ".bin";
        const Bytes file = MetaStreamTest::WriteObject(*c.event);
        ASSERT_FALSE(file.empty());
        // The stream is a temporary, so it is closed at the end of this statement and the bytes
        // are on disk before the reader starts. A named stream still open here could leave the
        // reader with a short file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    std::streamsize(file.size()));
        std::string text;
        ASSERT_TRUE(CommandOutput::Read("'" DEBIAN_PYTHON "' '" EVENT_RECORD_READER "' '" + path + "'", text))
            << text;
        // The output is compared as a whole, line ends included, so an extra, missing or reordered
        // line fails the test as well.
        EXPECT_EQ(c.lines, text);
    }
}

} // namespace
