/*
 * Exercises the meta system through small record types that describe their own members:
 * serialising to and from a memory stream, reading older layouts, equivalence, checksums,
 * conversion, copying and object collection. Each type fills a MetaClassDescription with members,
 * flags and sometimes its own operations, and the tests hand that description with an object to an
 * operation. An operation resolves to the type's own function where one is installed and otherwise
 * to the default passed in, and it reports through a result code and a caller's record. Some
 * fixtures keep state in statics because operations and hooks are plain functions, so a test has
 * to set those before the call that reads them.
 */
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/PlainBytesType.h"
#include "MetaTestTypes.h"
#include "../support/ConsoleCapture.h"
#include "../support/StoredLayouts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace OpsTest {

using namespace MetaTest;

// Nested record without an operation of its own, so it goes through the generic member-by-member
// path. Its members take 4 + 8 bytes in a stream, or 16 with the block size in front.
struct Inner {
    Int32 mX;
    UInt64 mY;
    bool operator==(const Inner&) const = default;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // The member descriptions are static because AddMember takes their addresses and links
        // them into the class description, which outlives this call.
        static MetaMemberDescription x, y;
        FillMember(x, "mX", offsetof(Inner, mX), GetMetaClassDescription<Int32>());
        FillMember(y, "mY", offsetof(Inner, mY), GetMetaClassDescription<UInt64>());
        d.AddMember(&x);
        d.AddMember(&y);
    }
};

// Each member stands for one serialisation case, and the stream test computes exact byte offsets
// from them. Adding, removing or reordering a member changes those offsets and the list of names
// expected of the serialize table.
struct Record {
    Int32 mA;
    Float mB;
    Bool mC;
    Inner mInner;          // blocked
    Text mName;            // blocked
    Text mTag;             // member without block
    Int32 mSkipped;        // not serialised
    Int32 mNoSum;          // left out of checksums
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription a, b, c, inner, name, tag, skipped, noSum;
        FillMember(a, "mA", offsetof(Record, mA), GetMetaClassDescription<Int32>());
        FillMember(b, "mB", offsetof(Record, mB), GetMetaClassDescription<Float>());
        FillMember(c, "mC", offsetof(Record, mC), GetMetaClassDescription<Bool>());
        FillMember(inner, "mInner", offsetof(Record, mInner), GetMetaClassDescription<Inner>());
        FillMember(name, "mName", offsetof(Record, mName), GetMetaClassDescription<Text>());
        // Text is normally blocked; the member flag switches that off for this one use, so mName
        // and mTag show both forms of the same type.
        FillMember(tag, "mTag", offsetof(Record, mTag), GetMetaClassDescription<Text>(), MemberFlag_NoBlock);
        FillMember(skipped, "mSkipped", offsetof(Record, mSkipped), GetMetaClassDescription<Int32>(), MemberFlag_NotSerialized);
        FillMember(noSum, "mNoSum", offsetof(Record, mNoSum), GetMetaClassDescription<Int32>(), MemberFlag_NoChecksum);
        // The order of this list is the order of the serialize table and therefore of the bytes in
        // the stream.
        for (MetaMemberDescription* member : {&a, &b, &c, &inner, &name, &tag, &skipped, &noSum})
            d.AddMember(member);
    }
};

// mSkipped is given a non-zero value so that a read which leaves it at 0 proves it was never
// written.
Record MakeRecord() {
    Record r;
    r.mA.value = -7;
    r.mB.value = 2.5f;
    r.mC.value = true;
    r.mInner.mX.value = 11;
    r.mInner.mY.value = 0x1122334455667788ull;
    r.mName.value = "kitchen";
    r.mTag.value = "t";
    r.mSkipped.value = 99;
    r.mNoSum.value = 5;
    return r;
}

// The answer comes back in the record, not in the result code. mbEqual starts false, so a true
// answer has to be written by the operation. It takes non-const references because the record and
// the operation work on plain object pointers.
bool Equivalent(Record& a, Record& b) {
    MetaEquivalenceRecord record = {false, &b};
    PerformMetaOperation(&a, GetMetaClassDescription<Record>(), nullptr, eMetaOpEquivalence, MetaOpEquivalenceDefault, &record);
    return record.mbEqual;
}

// A flag that converts itself from the test integer.
struct Flag {
    bool value = false;
    // Handles an Int32 source itself, where 5 becomes true and 0 becomes false, and hands every
    // other source type to the generic conversion. The source type is recognised by comparing
    // description pointers.
    static int32_t ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
        auto* record = static_cast<MetaConvertFromRecord*>(userData);
        if (record->mpFromObjDescription == GetMetaClassDescription<Int32>()) {
            static_cast<Flag*>(object)->value = static_cast<const Int32*>(record->mpFromObject)->value != 0;
            return eMetaOp_Succeed;
        }
        return MetaOperation_ConvertFrom(object, d, m, userData);
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Set on the type, so a Flag is written without a size field wherever it is a member,
        // unlike MemberFlag_NoBlock, which affects a single member.
        d.mFlags |= MetaFlag_NoBlock;
        static MetaOperationDescription convert;
        convert = {eMetaOpConvertFrom, &ConvertFrom, nullptr};
        // Installed ahead of the value operations because a description keeps the first operation
        // it is given for an id.
        d.InstallOperation(&convert);
        InstallValueOperations<bool, &MetaStream::serialize_bool>(d);
    }
};

// The older layout of Current.
struct Old {
    Int32 mKeep;
    Int32 mFlag;
    Text mOldName;     // blocked, no longer present
    UInt64 mGone;      // not blocked, no longer present
    Int32 mMystery;    // presented to the reader as a type that is not registered
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // The names are what ties these to Current: mKeep and mFlag occur in both, while the other
        // three have no counterpart there.
        static MetaMemberDescription keep, flag, oldName, gone, mystery;
        FillMember(keep, "mKeep", offsetof(Old, mKeep), GetMetaClassDescription<Int32>());
        FillMember(flag, "mFlag", offsetof(Old, mFlag), GetMetaClassDescription<Int32>());
        FillMember(oldName, "mOldName", offsetof(Old, mOldName), GetMetaClassDescription<Text>());
        FillMember(gone, "mGone", offsetof(Old, mGone), GetMetaClassDescription<UInt64>());
        FillMember(mystery, "mMystery", offsetof(Old, mMystery), GetMetaClassDescription<Int32>());
        for (MetaMemberDescription* member : {&keep, &flag, &oldName, &gone, &mystery})
            d.AddMember(member);
    }
};

// The reading side of the layout change. mKeep is unchanged, mFlag keeps its name but turns from
// Int32 into Flag and so needs a conversion, and mNew does not occur in Old, so a read of old data
// leaves it alone.
struct Current {
    Int32 mKeep;
    Flag mFlag;
    Int32 mNew;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription keep, flag, added;
        FillMember(keep, "mKeep", offsetof(Current, mKeep), GetMetaClassDescription<Int32>());
        FillMember(flag, "mFlag", offsetof(Current, mFlag), GetMetaClassDescription<Flag>());
        FillMember(added, "mNew", offsetof(Current, mNew), GetMetaClassDescription<Int32>());
        for (MetaMemberDescription* member : {&keep, &flag, &added})
            d.AddMember(member);
    }
};

// A type with its own Serialize whose result the test chooses, and a counted finish.
struct Scripted {
    // Static because Serialize gets no state of its own; a test sets it before each call.
    static inline int32_t sResult = 1;
    static inline int sFinishes = 0;
    static int32_t Serialize(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return sResult; }
    // Counts calls so a test can tell whether the finish step ran; the count has to be reset
    // between cases.
    static int32_t Finish(void*, MetaClassDescription*, MetaMemberDescription*, void*) { ++sFinishes; return eMetaOp_Succeed; }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaOperationDescription serialize, finish;
        serialize = {eMetaOpSerialize, &Serialize, nullptr};
        finish = {eMetaOpSerializeFinish, &Finish, nullptr};
        d.InstallOperation(&serialize);
        d.InstallOperation(&finish);
    }
};

// Excluded through flags on the type itself. It registers no members, and every use of it is left
// out of streams and checksums.
struct Hidden {
    Int32 mX;
    static void BuildMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_NotSerialized | MetaFlag_NoChecksum; }
};

// Two routes to exclusion in one record: mHidden is left out by its type's flags and mB by its
// member's flag, which leaves mA as the only serialised member.
struct WithHidden {
    Int32 mA;
    Hidden mHidden;
    Int32 mB;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription a, hidden, b;
        FillMember(a, "mA", offsetof(WithHidden, mA), GetMetaClassDescription<Int32>());
        FillMember(hidden, "mHidden", offsetof(WithHidden, mHidden), GetMetaClassDescription<Hidden>());
        FillMember(b, "mB", offsetof(WithHidden, mB), GetMetaClassDescription<Int32>(), MemberFlag_NotSerialized);
        for (MetaMemberDescription* member : {&a, &hidden, &b})
            d.AddMember(member);
    }
};

// Eight mixed members, all of them plain values.
struct Mixed8 {
    // No strings or other owning members, so copying and comparing one should have no need of the
    // heap.
    Int32 m0; Float m1; Bool m2; UInt64 m3; Int32 m4; Float m5; Bool m6; UInt64 m7;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // One static array serves all eight, since the class description links to the elements and
        // they have to stay in place.
        static MetaMemberDescription members[8];
        FillMember(members[0], "m0", offsetof(Mixed8, m0), GetMetaClassDescription<Int32>());
        FillMember(members[1], "m1", offsetof(Mixed8, m1), GetMetaClassDescription<Float>());
        FillMember(members[2], "m2", offsetof(Mixed8, m2), GetMetaClassDescription<Bool>());
        FillMember(members[3], "m3", offsetof(Mixed8, m3), GetMetaClassDescription<UInt64>());
        FillMember(members[4], "m4", offsetof(Mixed8, m4), GetMetaClassDescription<Int32>());
        FillMember(members[5], "m5", offsetof(Mixed8, m5), GetMetaClassDescription<Float>());
        FillMember(members[6], "m6", offsetof(Mixed8, m6), GetMetaClassDescription<Bool>());
        FillMember(members[7], "m7", offsetof(Mixed8, m7), GetMetaClassDescription<UInt64>());
        for (MetaMemberDescription& member : members)
            d.AddMember(&member);
    }
};

}

// The spelling given here surfaces in messages: the reporting test looks for "OpsTest::Record" and
// "OpsTest::Inner" in the console text.
ENGINE_STRUCT_TYPE_NAME(OpsTest::Inner);
ENGINE_STRUCT_TYPE_NAME(OpsTest::Record);
ENGINE_STRUCT_TYPE_NAME(OpsTest::Flag);
ENGINE_STRUCT_TYPE_NAME(OpsTest::Old);
ENGINE_STRUCT_TYPE_NAME(OpsTest::Current);
ENGINE_STRUCT_TYPE_NAME(OpsTest::Scripted);
ENGINE_STRUCT_TYPE_NAME(OpsTest::Hidden);
ENGINE_STRUCT_TYPE_NAME(OpsTest::WithHidden);
ENGINE_STRUCT_TYPE_NAME(OpsTest::Mixed8);

namespace {

using namespace OpsTest;

// Seven and eight lie outside the ordinary result codes, so the number returned tells which
// function was called.
int32_t ReturnsSeven(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 7; }
int32_t ReturnsEight(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 8; }

TEST(MetaOperations, FirstInstalledOperationStaysAndOwnBeatsDefault) {
    MetaClassDescription description = {};
    MetaOperationDescription first = {eMetaOpToString, &ReturnsSeven, nullptr};
    MetaOperationDescription second = {eMetaOpToString, &ReturnsEight, nullptr};
    description.InstallOperation(&first);
    // The second install for the same id is ignored, even through the specialised entry point; the
    // lookup below still finds the first.
    description.InstallSpecializedMetaOperation(&second);
    EXPECT_EQ(description.GetOperation(eMetaOpToString), &ReturnsSeven);
    EXPECT_EQ(description.GetOperation(eMetaOpFromString), nullptr);
    // Three steps of the lookup: the type's own function wins over the default passed in (7), the
    // default runs when the type has none (8), and with neither the result is eMetaOp_Invalid.
    EXPECT_EQ(PerformMetaOperation(nullptr, &description, nullptr, eMetaOpToString, &ReturnsEight, nullptr), 7);
    EXPECT_EQ(PerformMetaOperation(nullptr, &description, nullptr, eMetaOpFromString, &ReturnsEight, nullptr), 8);
    EXPECT_EQ(PerformMetaOperation(nullptr, &description, nullptr, eMetaOpFromString, nullptr, nullptr), eMetaOp_Invalid);
}

// The equivalence and plain-bytes answers a description keeps match what its
// operation list says, for every registered type and through installs.
TEST(MetaOperations, KeptEquivalenceAndPlainBytesFollowTheOperationList) {
    // Types are named explicitly as well as taken from the registered list. A type found both ways
    // is simply checked again.
    std::vector<MetaClassDescription*> types = {
        GetMetaClassDescription<bool>(),     GetMetaClassDescription<int8_t>(),   GetMetaClassDescription<uint8_t>(),
        GetMetaClassDescription<int16_t>(),  GetMetaClassDescription<uint16_t>(), GetMetaClassDescription<int32_t>(),
        GetMetaClassDescription<uint32_t>(), GetMetaClassDescription<int64_t>(),  GetMetaClassDescription<uint64_t>(),
        GetMetaClassDescription<float>(),    GetMetaClassDescription<double>(),   GetMetaClassDescription<String>(),
        GetMetaClassDescription<Symbol>(),   GetMetaClassDescription<Record>(),
    };
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription)
        types.push_back(d);
    size_t plainTypes = 0;
    for (MetaClassDescription* d : types) {
        ASSERT_EQ(d->GetEquivalenceOperation(), d->GetOperation(eMetaOpEquivalence)) << d->mpTypeInfoName;
        // Asked twice because the answer is kept: the first call may have to work it out, and the
        // second has to return the same from what was kept.
        for (int ask = 0; ask < 2; ++ask)
            ASSERT_EQ(d->IsPlainBytes(), IsPlainBytesType(d)) << d->mpTypeInfoName;
        plainTypes += d->IsPlainBytes();
    }
    EXPECT_GE(plainTypes, 9u);
    EXPECT_TRUE(GetMetaClassDescription<float>()->IsPlainBytes());
    EXPECT_FALSE(GetMetaClassDescription<String>()->IsPlainBytes());

    // Borrows the equivalence function that float really uses, so that a hand-made description can
    // qualify as plain bytes without being a registered type.
    const MetaOperation floatEquivalence = GetMetaClassDescription<float>()->GetOperation(eMetaOpEquivalence);
    ASSERT_NE(floatEquivalence, nullptr);
    MetaClassDescription bare = {};
    bare.mClassSize = sizeof(float);
    EXPECT_EQ(bare.GetEquivalenceOperation(), nullptr);
    // The right size alone is not enough: without an equivalence operation a type does not count
    // as plain bytes.
    EXPECT_FALSE(bare.IsPlainBytes());
    // Installing an unrelated operation must not be mistaken for an equivalence.
    MetaOperationDescription other = {eMetaOpToString, &ReturnsSeven, nullptr};
    bare.InstallOperation(&other);
    EXPECT_EQ(bare.GetEquivalenceOperation(), nullptr);
    // Asked before the install, answered again after it.
    MetaOperationDescription first = {eMetaOpEquivalence, floatEquivalence, nullptr};
    // Comes too late to replace the first, so neither the kept function nor the plain-bytes answer
    // may change after it.
    MetaOperationDescription second = {eMetaOpEquivalence, &ReturnsEight, nullptr};
    bare.InstallOperation(&first);
    EXPECT_EQ(bare.GetEquivalenceOperation(), floatEquivalence);
    EXPECT_TRUE(bare.IsPlainBytes());
    bare.InstallOperation(&second);
    EXPECT_EQ(bare.GetEquivalenceOperation(), floatEquivalence);
    EXPECT_TRUE(bare.IsPlainBytes());

    // Byte equality of another size, or another equivalence, is not plain bytes.
    MetaClassDescription wide = {};
    // The borrowed function belongs to a type of sizeof(float) bytes, so for a class of 16 bytes
    // it says nothing about the rest.
    wide.mClassSize = 16;
    MetaOperationDescription wideEquivalence = {eMetaOpEquivalence, floatEquivalence, nullptr};
    wide.InstallOperation(&wideEquivalence);
    EXPECT_FALSE(wide.IsPlainBytes());
    MetaClassDescription own = {};
    // Here the size fits and the function does not, the opposite mismatch to the case above.
    own.mClassSize = sizeof(float);
    MetaOperationDescription ownEquivalence = {eMetaOpEquivalence, &ReturnsEight, nullptr};
    own.InstallOperation(&ownEquivalence);
    EXPECT_EQ(own.GetEquivalenceOperation(), &ReturnsEight);
    EXPECT_FALSE(own.IsPlainBytes());
}

TEST(MetaOperations, OnMembersVisitsEveryMemberAndCountsOnlyZeroAsFailure) {
    struct Visit {
        static int32_t Count(void* object, MetaClassDescription*, MetaMemberDescription*, void* user) {
            static_cast<std::vector<void*>*>(user)->push_back(object);
            // The size is taken after the push, so the first member returns eMetaOp_Invalid and
            // the second eMetaOp_Fail. The overall result must be false because of the second one
            // alone.
            return static_cast<std::vector<void*>*>(user)->size() == 2 ? eMetaOp_Fail : eMetaOp_Invalid;
        }
        static int32_t Skip(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Invalid; }
    };
    Inner inner;
    std::vector<void*> visited;
    // The members have no operation of their own for id 200, so the function passed in runs on
    // each of them.
    EXPECT_FALSE(PerformMetaOperationOnMembers(&inner, GetMetaClassDescription<Inner>(), nullptr, 200, &Visit::Count, &visited));
    ASSERT_EQ(visited.size(), 2u);
    // The operation receives the address of the member inside the object, which is the object's
    // address plus the member's offset.
    EXPECT_EQ(visited[0], &inner.mX);
    EXPECT_EQ(visited[1], &inner.mY);
    // eMetaOp_Invalid from every member still counts as success, and the same holds below when
    // there is no function to call at all.
    EXPECT_TRUE(PerformMetaOperationOnMembers(&inner, GetMetaClassDescription<Inner>(), nullptr, 200, &Visit::Skip, nullptr));
    EXPECT_TRUE(PerformMetaOperationOnMembers(&inner, GetMetaClassDescription<Inner>(), nullptr, 200, nullptr, nullptr));
}

TEST(MetaOperations, DefaultsOfTheSmallIds) {
    // Starts away from zero so that the reset to 0 can be seen. The float query writes the zero
    // even though it returns eMetaOp_Fail, while the integer query does the same and returns
    // eMetaOp_Succeed.
    float f = 3.0f;
    EXPECT_EQ(PerformMetaOperationDefault(nullptr, nullptr, nullptr, eMetaOpChoreFloatQuery, &f), eMetaOp_Fail);
    EXPECT_EQ(f, 0.0f);
    int32_t i = 9;
    EXPECT_EQ(PerformMetaOperationDefault(nullptr, nullptr, nullptr, eMetaOpRenderIntegerQuery, &i), eMetaOp_Succeed);
    EXPECT_EQ(i, 0);
    // The results are written as bare numbers to pin the codes themselves and not just their
    // names.
    const struct {
        int32_t id;
        int32_t result;
    } cases[] = {
        {eMetaOpSetObjectName, 2}, {eMetaOpGetObjectName, 0}, {eMetaOpToString, 0}, {eMetaOpFromString, 0},
        {eMetaOpFloatPass, 2},     {eMetaOpLoadDependentResources, 2}, {eMetaOpPropertyValueHook79, 1},
        {eMetaOpPropertyValueHook80, 1}, {eMetaOpCollectResources, 1}, {eMetaOpChoreValue, 0},
        {eMetaOpChorePlayback, 2}, {eMetaOpAddScriptReference, 2}, {eMetaOpLoadObject, 0},
    };
    MetaClassDescription bare = {};
    for (const auto& c : cases)
        EXPECT_EQ(PerformMetaOperationDefault(nullptr, &bare, nullptr, c.id, nullptr), c.result) << c.id;

    // The default is shared by everything in the process, so the earlier function is saved here
    // and put back two lines down. That restoring call also checks that the setter returns the
    // function it replaces.
    const MetaOperation previous = SetDefaultMetaOperation(eMetaOpLoadObject, &ReturnsSeven);
    EXPECT_EQ(PerformMetaOperationDefault(nullptr, &bare, nullptr, eMetaOpLoadObject, nullptr), 7);
    EXPECT_EQ(SetDefaultMetaOperation(eMetaOpLoadObject, previous), &ReturnsSeven);
    EXPECT_EQ(CreateAnimationMixerForType(&bare, nullptr), nullptr);

    MetaClassDescription* description = GetMetaClassDescription<Record>();
    void* object = description->New();
    // Measured after New, so any drop in the count comes from the destroy operation releasing the
    // object. The object must not be used after that.
    const uint64_t before = EngineHeap::GetBytesInUse();
    EXPECT_EQ(PerformMetaOperationDefault(object, description, nullptr, eMetaOpDestroy, nullptr), eMetaOp_Succeed);
    EXPECT_LT(EngineHeap::GetBytesInUse(), before);
}

// The table is built on demand, so four threads ask for it at the same time and all must get the
// same pointer.
TEST(MetaOperations, SerializeTableListsSerialisedMembersOnce) {
    MetaClassDescription* description = GetMetaClassDescription<Record>();
    // One slot for each thread. Every thread writes only its own index, so the vector needs no
    // lock, and it is read only after all of them have been joined.
    std::vector<MetaSerializeTableEntry*> tables(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < tables.size(); ++i)
        threads.emplace_back([&tables, description, i] { tables[i] = description->BuildSerializeTable(); });
    for (std::thread& thread : threads)
        thread.join();
    for (MetaSerializeTableEntry* table : tables)
        EXPECT_EQ(table, tables[0]);
    std::vector<std::string> names;
    // The table has no count; an entry with a null mpSerialize ends it.
    for (MetaSerializeTableEntry* entry = tables[0]; entry->mpSerialize; ++entry)
        names.push_back(entry->mpMember->mpName);
    // Seven of the eight members appear. mSkipped is missing, whereas mNoSum stays because its
    // flag concerns checksums only.
    EXPECT_EQ(names, (std::vector<std::string>{"mA", "mB", "mC", "mInner", "mName", "mTag", "mNoSum"}));
    // Entry 3 is mInner, whose type installs no serialize operation, so the table holds the
    // generic one. Entry 0 is mA, and it holds the function that Int32 installed.
    EXPECT_EQ(tables[0][3].mpSerialize, &MetaOperation_Serialize);
    EXPECT_EQ(tables[0][0].mpSerialize, GetMetaClassDescription<Int32>()->GetOperation(eMetaOpSerialize));

    MetaSerializeTableEntry* hiddenTable = GetMetaClassDescription<WithHidden>()->BuildSerializeTable();
    ASSERT_NE(hiddenTable, nullptr);
    EXPECT_STREQ(hiddenTable[0].mpMember->mpName, "mA");
    // The terminator follows mA directly, so neither the hidden type nor the flagged member left
    // an entry.
    EXPECT_EQ(hiddenTable[1].mpSerialize, nullptr);
    // A value type without members gets a null table instead of an empty one.
    EXPECT_EQ(GetMetaClassDescription<Int32>()->BuildSerializeTable(), nullptr);
}

// Copies the bytes out because the offsets used, such as 9 and 25, are not aligned for a 32-bit
// read. The caller has to make sure that four bytes exist at the offset.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t word;
    memcpy(&word, bytes.data() + offset, 4);
    return word;
}

TEST(MetaSerialize, WritesBlocksOnlyForBlockedMembersAndReadsBack) {
    Record written = MakeRecord();
    MemoryStream stream(MetaStream::eMetaStream_Write);
    ASSERT_EQ(MetaSerializeFull(&stream, &written, GetMetaClassDescription<Record>()), eMetaOp_Succeed);

    // mA 4, mB 4, mC 1, [size mX mY] 4+4+8, [size len "kitchen"] 4+4+7, mTag len "t" 4+1, mNoSum 4
    ASSERT_EQ(stream.mBytes.size(), 4u + 4 + 1 + 16 + 15 + 5 + 4);
    // The offsets are running sums: 4 + 4 + 1 = 9 for mInner's block, 9 + 16 = 25 for mName's, and
    // 25 + 15 = 40 for mTag. The whole record is 49 bytes.
    EXPECT_EQ(WordAt(stream.mBytes, 9), 16u);    // block sizes count their own field
    EXPECT_EQ(WordAt(stream.mBytes, 25), 15u);
    EXPECT_EQ(WordAt(stream.mBytes, 40), 1u);    // mTag's length, no block before it
    // Writing also notes a version for each record type it meets, nested ones included, and the
    // reader compares these with the running layout.
    EXPECT_NE(stream.FindVersionInfo(GetMetaClassDescription<Record>()), nullptr);
    EXPECT_NE(stream.FindVersionInfo(GetMetaClassDescription<Inner>()), nullptr);
    EXPECT_EQ(stream.FindVersionInfo(GetMetaClassDescription<Record>())->mVersionCrc,
              ComputeMetaLayoutCrc(GetMetaClassDescription<Record>()));

    // Rewinds the stream and turns it round, so the same bytes and version table are now the
    // input.
    stream.StartReading();
    Record read;
    ASSERT_EQ(MetaSerializeFull(&stream, &read, GetMetaClassDescription<Record>()), eMetaOp_Succeed);
    // Ending exactly at the last byte shows that every block and member was read at the length it
    // was written.
    EXPECT_EQ(stream.mPos, stream.mBytes.size());
    EXPECT_EQ(read.mSkipped.value, 0);   // not serialised
    // Copied across because the stream does not carry it; without this the comparison below would
    // depend on a member that was never transferred.
    read.mSkipped = written.mSkipped;
    EXPECT_TRUE(Equivalent(read, written));
    EXPECT_EQ(read.mName.value, "kitchen");
    EXPECT_EQ(read.mInner.mY.value, written.mInner.mY.value);
}

TEST(MetaSerialize, ReadFailuresReportZero) {
    Record written = MakeRecord();
    MemoryStream stream(MetaStream::eMetaStream_Write);
    ASSERT_EQ(MetaSerializeFull(&stream, &written, GetMetaClassDescription<Record>()), eMetaOp_Succeed);
    // Copies of the good bytes and versions, from which each case below builds a stream that
    // differs in one respect.
    const std::vector<uint8_t> bytes = stream.mBytes;
    const std::vector<MetaVersionInfo> versions = stream.mVersions;

    // A truncated stream.
    MemoryStream truncated(MetaStream::eMetaStream_Read);
    // Cutting 3 of the 49 bytes leaves one byte of mNoSum, the last member, so everything before
    // it still reads and the failure comes at the very end.
    truncated.mBytes.assign(bytes.begin(), bytes.end() - 3);
    truncated.mVersions = versions;
    Record read;
    EXPECT_EQ(MetaSerializeFull(&truncated, &read, GetMetaClassDescription<Record>()), eMetaOp_Fail);

    // A type missing from the version table.
    MemoryStream missing(MetaStream::eMetaStream_Read);
    missing.mBytes = bytes;
    // Only the nested type's entry is dropped, so Record itself is found and the read must fail on
    // reaching mInner.
    const uint64_t innerSymbol = GetMetaClassDescription<Inner>()->mHash.GetCRC();
    for (const MetaVersionInfo& info : versions)
        if (info.mTypeSymbolCrc != innerSymbol)
            missing.mVersions.push_back(info);
    EXPECT_EQ(MetaSerializeFull(&missing, &read, GetMetaClassDescription<Record>()), eMetaOp_Fail);

    // With every version declared matching, no table is needed.
    MemoryStream trusted(MetaStream::eMetaStream_Read);
    trusted.mBytes = bytes;
    // No version table is filled in for this stream; the flag makes the reader take the running
    // layouts as they are.
    trusted.SetFlags(MetaStream::eStreamFlag_VersionsMatch);
    EXPECT_EQ(MetaSerializeFull(&trusted, &read, GetMetaClassDescription<Record>()), eMetaOp_Succeed);
}

TEST(MetaSerialize, NotSerialisedTypesAndMembersAreSkipped) {
    MemoryStream stream(MetaStream::eMetaStream_Write);
    Hidden hidden;
    // Skipping is reported as eMetaOp_Invalid and not as a failure, so an owner can pass over such
    // a member and go on.
    EXPECT_EQ(MetaOperation_Serialize(&hidden, GetMetaClassDescription<Hidden>(), nullptr, &stream), eMetaOp_Invalid);
    MetaMemberDescription member = {};
    // Inner can be serialised on its own, so the eMetaOp_Invalid below can only come from the
    // member's flag.
    member.mFlags = MemberFlag_NotSerialized;
    Int32 value;
    EXPECT_EQ(MetaOperation_Serialize(&value, GetMetaClassDescription<Inner>(), &member, &stream), eMetaOp_Invalid);
    EXPECT_TRUE(stream.mBytes.empty());
}

TEST(MetaSerialize, FinishRunsOnlyAfterASuccessfulSerialize) {
    MemoryStream stream(MetaStream::eMetaStream_Write);
    Scripted object;
    // Of the three results only 1 may lead to a finish. Both 0 and 2 must skip it, so testing for
    // "not failed" would not be enough.
    const struct {
        int32_t serializeResult;
        int finishes;
    } cases[] = {{0, 0}, {2, 0}, {1, 1}};
    for (const auto& c : cases) {
        Scripted::sResult = c.serializeResult;
        Scripted::sFinishes = 0;
        // The type's own result has to come back unchanged through the full serialise.
        EXPECT_EQ(MetaSerializeFull(&stream, &object, GetMetaClassDescription<Scripted>()), c.serializeResult);
        EXPECT_EQ(Scripted::sFinishes, c.finishes);
    }
}

// The stored layout of Old as a version record would give it, with mMystery
// presented under a type symbol nobody registered.
class OldLayout : public MetaStoredLayout {
public:
    // Takes the layout from Old's live description, so it always agrees with what the write
    // produced. The member names are not copied, so the layout relies on Old's descriptions
    // staying in place.
    OldLayout() {
        for (MetaMemberDescription* m = GetMetaClassDescription<Old>()->mpFirstMember; m; m = m->mpNextMember) {
            const bool blocked = !(m->mpMemberDesc->mFlags & MetaFlag_NoBlock);
            // Any symbol without a registered type serves here. It forces the reader to get past
            // the member using only the stored size and blocked flag.
            const uint64_t symbol = strcmp(m->mpName, "mMystery") == 0 ? 0x5EC2E7ull : m->mpMemberDesc->mHash.GetCRC();
            mMembers.push_back({m->mpName, symbol, m->mpMemberDesc->mClassSize, blocked, nullptr});
        }
    }
    uint32_t GetMemberCount() const override { return uint32_t(mMembers.size()); }
    MetaStoredMember GetMember(uint32_t index) const override { return mMembers[index]; }
    std::vector<MetaStoredMember> mMembers;
};

// Stands in for a source of stored layouts. Retrieve is passed as a template argument and cannot
// carry state, so the layout and its version come from statics set by the test.
struct StoredLayoutHook {
    static inline const OldLayout* spLayout = nullptr;
    static inline uint32_t sVersionCrc = 0;
    static const MetaStoredLayout* Retrieve(uint64_t symbol, uint32_t versionCrc) {
        // Both the type and the version have to match; otherwise null says that no such layout is
        // known.
        return symbol == GetMetaClassDescription<Current>()->mHash.GetCRC() && versionCrc == sVersionCrc ? spLayout : nullptr;
    }
};

// Notes the member's name and returns false, meaning it did not consume the data. The reader then
// still has to skip the member itself.
bool RecordOffered(MetaStream*, const MetaStoredMember& member, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(member.mpName);
    return false;
}

TEST(MetaSerialize, OlderLayoutSkipsRemovedMembersAndConvertsChangedTypes) {
    Old old;
    old.mKeep.value = 41;
    // Non-zero, so that after conversion to Flag it reads as true, which differs from Flag's
    // initial false.
    old.mFlag.value = 5;
    old.mOldName.value = "gone";
    old.mGone.value = 77;
    old.mMystery.value = 123;
    MemoryStream stream(MetaStream::eMetaStream_Write);
    ASSERT_EQ(MetaSerializeFull(&stream, &old, GetMetaClassDescription<Old>()), eMetaOp_Succeed);

    // The stream now claims the data is a Current of Old's layout.
    const uint32_t oldCrc = ComputeMetaLayoutCrc(GetMetaClassDescription<Old>());
    stream.mVersions.push_back({GetMetaClassDescription<Current>()->mHash.GetCRC(), oldCrc});
    // If the two layouts had the same checksum, the reader would take its ordinary path and
    // nothing below would be tested.
    ASSERT_NE(oldCrc, ComputeMetaLayoutCrc(GetMetaClassDescription<Current>()));
    const OldLayout layout;
    StoredLayoutHook::spLayout = &layout;
    StoredLayoutHook::sVersionCrc = oldCrc;
    StoredLayoutsFrom<&StoredLayoutHook::Retrieve> layouts;
    std::vector<std::string> offered;

    stream.StartReading();
    Current current;
    // A marker value: Old has no mNew, so the read must leave the -1 in place.
    current.mNew.value = -1;
    // Without a way to fetch the stored layout the read fails.
    EXPECT_EQ(MetaOperation_Serialize(&current, GetMetaClassDescription<Current>(), nullptr, &stream), eMetaOp_Fail);

    // Starts again from the first byte, since the failed attempt above used the same stream.
    stream.StartReading();
    // Held in an optional so that the service can be removed by reset() straight after the read,
    // before any of the checks run.
    std::optional<ScopedService<MetaStoredLayoutService>> installed(std::in_place, layouts);
    stream.PushMissingMemberHandler(&RecordOffered, &offered);
    const int32_t result = MetaOperation_Serialize(&current, GetMetaClassDescription<Current>(), nullptr, &stream);
    stream.PopMissingMemberHandler();
    installed.reset();

    EXPECT_EQ(result, eMetaOp_Succeed);
    // Reaching the end shows that the removed members were each skipped at their full length,
    // whether blocked, unblocked or of an unknown type.
    EXPECT_EQ(stream.mPos, stream.mBytes.size());
    EXPECT_EQ(current.mKeep.value, 41);
    EXPECT_TRUE(current.mFlag.value);
    EXPECT_EQ(current.mNew.value, -1);
    // The stream remembers that something in it was read through a conversion or an older layout.
    EXPECT_TRUE(stream.GetFlags() & MetaStream::eStreamFlag_Converted);
    // Only members without a counterpart are offered, in stored order. mKeep and mFlag are not
    // among them, although mFlag changed its type.
    EXPECT_EQ(offered, (std::vector<std::string>{"mOldName", "mGone", "mMystery"}));
}

// Stored layouts that list a member of their own type, directly or through
// another record, both for a member the running type lacks (skipped) and for
// one whose type changed (converted).
class ListedLayout : public MetaStoredLayout {
public:
    // Unlike OldLayout, the list is given by the caller, so it can describe layouts that no real
    // type could have.
    explicit ListedLayout(std::vector<MetaStoredMember> members) : mMembers(std::move(members)) {}
    uint32_t GetMemberCount() const override { return uint32_t(mMembers.size()); }
    MetaStoredMember GetMember(uint32_t index) const override { return mMembers[index]; }
    std::vector<MetaStoredMember> mMembers;
};

// Answers for two types at once, which allows a cycle that runs from one to the other and back.
struct CyclicLayoutHook {
    static constexpr uint32_t kStaleCrc = 0xBADC0DEu;
    static inline const MetaStoredLayout* spCurrent = nullptr;
    static inline const MetaStoredLayout* spOld = nullptr;
    static const MetaStoredLayout* Retrieve(uint64_t symbol, uint32_t versionCrc) {
        // Only the stale version has a stored layout, so a stream has to declare exactly this
        // number to reach the cyclic lists.
        if (versionCrc != kStaleCrc)
            return nullptr;
        if (symbol == GetMetaClassDescription<Current>()->mHash.GetCRC())
            return spCurrent;
        return symbol == GetMetaClassDescription<Old>()->mHash.GetCRC() ? spOld : nullptr;
    }
};

// A layout that contains itself would send the reader round without end. In the last case Current
// lists mOther of type Old, and Old lists mBack of type Current. The reader has to stop, fail and
// say why.
TEST(MetaSerialize, StoredLayoutsListingTheirOwnTypeFailTheRead) {
    const uint64_t current = GetMetaClassDescription<Current>()->mHash.GetCRC();
    const uint64_t old = GetMetaClassDescription<Old>()->mHash.GetCRC();
    const struct {
        const char* name;
        std::vector<MetaStoredMember> currentMembers;
        std::vector<MetaStoredMember> oldMembers;
    } cases[] = {
        {"skipped member of its own type", {{"mSelf", current, 0, false, nullptr}}, {}},
        {"converted member of its own type", {{"mKeep", current, 0, false, nullptr}}, {}},
        {"through another record",
         {{"mOther", old, 0, false, nullptr}},
         {{"mBack", current, 0, false, nullptr}}},
    };
    StoredLayoutsFrom<&CyclicLayoutHook::Retrieve> layouts;
    std::optional<ScopedService<MetaStoredLayoutService>> installed(std::in_place, layouts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ListedLayout currentLayout(c.currentMembers);
        const ListedLayout oldLayout(c.oldMembers);
        // These point at locals of this pass of the loop, so they are set again for each case
        // before anything is read.
        CyclicLayoutHook::spCurrent = &currentLayout;
        CyclicLayoutHook::spOld = &oldLayout;
        MemoryStream stream(MetaStream::eMetaStream_Write);
        // Both types are declared stale, so every step of the nesting leads to a stored layout
        // again and not to the running one. No object data is written, as the failure has to come
        // from the nesting itself.
        stream.mVersions.push_back({current, CyclicLayoutHook::kStaleCrc});
        stream.mVersions.push_back({old, CyclicLayoutHook::kStaleCrc});
        stream.StartReading();
        // Created anew for each case, so the message found below belongs to this case and not to
        // an earlier one.
        ConsoleCapture console;
        Current object;
        EXPECT_EQ(MetaOperation_Serialize(&object, GetMetaClassDescription<Current>(), nullptr, &stream), eMetaOp_Fail);
        EXPECT_TRUE(stream.HasError());
        EXPECT_NE(console.Text().find("nest too deeply"), std::string::npos) << console.Text();
    }
    installed.reset();
}

TEST(MetaStreamInterface, ObjectBlocksFollowTypeAndMemberFlags) {
    MemoryStream stream(MetaStream::eMetaStream_Write);
    MetaMemberDescription plain = {}, noBlock = {};
    noBlock.mFlags = MemberFlag_NoBlock;
    // A block needs the consent of both sides: a type that is blocked and no member flag against
    // it. A null member, as for a top-level object, leaves the decision to the type.
    const struct {
        MetaClassDescription* type;
        MetaMemberDescription* member;
        bool blocked;
    } cases[] = {
        {GetMetaClassDescription<Inner>(), &plain, true},
        {GetMetaClassDescription<Inner>(), nullptr, true},
        {GetMetaClassDescription<Inner>(), &noBlock, false},
        {GetMetaClassDescription<Int32>(), &plain, false},
    };
    for (const auto& c : cases) {
        stream.mEvents.clear();
        EXPECT_EQ(stream.BeginObjectBlock(nullptr, c.type, c.member), 0);
        stream.EndObjectBlock(nullptr, c.type, c.member);
        // Begin and end each log one event when there is a block, and neither logs anything when
        // there is none.
        EXPECT_EQ(stream.mEvents.size(), c.blocked ? 2u : 0u);
    }
}

TEST(MetaStreamInterface, MissingMemberHandlersStackAndRefuseOverflow) {
    MemoryStream stream(MetaStream::eMetaStream_Read);
    const MetaStoredMember member = {"mX", 0, 4, false, nullptr};
    EXPECT_FALSE(stream.CallMissingMemberHandler(member));
    // Captures nothing, so it converts to a plain function pointer; the answer it gives is read
    // through the user pointer.
    const auto consume = [](MetaStream*, const MetaStoredMember&, void* user) { return *static_cast<bool*>(user); };
    bool bottom = true, top = false;
    ASSERT_TRUE(stream.PushMissingMemberHandler(consume, &bottom));
    ASSERT_TRUE(stream.PushMissingMemberHandler(consume, &top));
    // The two handlers answer differently, so a false here shows that the call did not fall
    // through to the bottom one, which would say true.
    EXPECT_FALSE(stream.CallMissingMemberHandler(member));   // only the top one is asked
    stream.PopMissingMemberHandler();
    EXPECT_TRUE(stream.CallMissingMemberHandler(member));
    stream.PopMissingMemberHandler();
    stream.PopMissingMemberHandler();   // popping an empty stack is harmless
    // The stack is empty again, so exactly the full capacity must fit. This also confirms that the
    // surplus pop above did not disturb the count.
    for (uint32_t i = 0; i < MetaStream::kMaxMissingMemberHandlers; ++i)
        EXPECT_TRUE(stream.PushMissingMemberHandler(consume, &bottom));
    EXPECT_FALSE(stream.PushMissingMemberHandler(consume, &bottom));
}

TEST(MetaEquivalence, ComparesMemberByMemberAndBytesOfMemberlessTypes) {
    Record a = MakeRecord();
    Record b = MakeRecord();
    EXPECT_TRUE(Equivalent(a, b));
    // Flips the lowest bit of a nested member, the smallest difference there is, so the comparison
    // has to descend into mInner.
    b.mInner.mY.value ^= 1;
    EXPECT_FALSE(Equivalent(a, b));
    b = MakeRecord();
    b.mName.value = "hall";
    EXPECT_FALSE(Equivalent(a, b));

    MetaClassDescription memberless = {};
    memberless.mClassSize = 12;
    uint8_t x[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Differs from x only in the last of the 12 bytes, so a comparison that stops short of
    // mClassSize would miss it.
    uint8_t y[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
    // Starts true so that the first call has to write false. The second call then starts from that
    // false and has to write true.
    MetaEquivalenceRecord record = {true, y};
    MetaOpEquivalenceDefault(x, &memberless, nullptr, &record);
    EXPECT_FALSE(record.mbEqual);
    y[11] = 12;
    MetaOpEquivalenceDefault(x, &memberless, nullptr, &record);
    EXPECT_TRUE(record.mbEqual);
}

// Starts from a checksum of 0, so an object that contributes nothing returns 0. The EXPECT only
// records a failure; the value is returned either way.
uint32_t ChecksumOf(void* object, MetaClassDescription* description) {
    MetaComputeChecksumRecord record = {0, false};
    EXPECT_EQ(PerformMetaOperation(object, description, nullptr, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, &record),
              eMetaOp_Succeed);
    return record.mCrc;
}

TEST(MetaChecksum, ExcludedMembersAndTypesDoNotChangeTheCrc) {
    Record record = MakeRecord();
    MetaClassDescription* description = GetMetaClassDescription<Record>();
    const uint32_t base = ChecksumOf(&record, description);
    EXPECT_NE(base, 0u);
    // Changes the excluded member first, which must leave the checksum as it was, and then a
    // counted one, which shows that the checksum reacts to changes at all.
    record.mNoSum.value += 1;
    EXPECT_EQ(ChecksumOf(&record, description), base);
    record.mA.value += 1;
    EXPECT_NE(ChecksumOf(&record, description), base);

    WithHidden withHidden;
    MetaClassDescription* hiddenOwner = GetMetaClassDescription<WithHidden>();
    const uint32_t before = ChecksumOf(&withHidden, hiddenOwner);
    withHidden.mHidden.mX.value = 8;
    EXPECT_EQ(ChecksumOf(&withHidden, hiddenOwner), before);
    // The flag also holds when the hidden object is asked directly: the operation succeeds and
    // leaves the starting 0.
    EXPECT_EQ(ChecksumOf(&withHidden.mHidden, GetMetaClassDescription<Hidden>()), 0u);
}

// One conversion by type names, with source and expected result as raw bytes so that a single loop
// can cover every type.
struct ConvertCase {
    const char* to;
    const char* from;
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;   // empty: no conversion (result 0, destination untouched)
};

template <class T>
std::vector<uint8_t> BytesOf(const T& value) {
    // Uses the machine's own byte order, the same one the conversions work in, so the expected
    // bytes need no adjustment.
    std::vector<uint8_t> bytes(sizeof(T));
    memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
template <class... T>
std::vector<uint8_t> Floats(T... values) {
    // Needs at least one argument, since the array takes its length from the list.
    const float array[] = {float(values)...};
    std::vector<uint8_t> bytes(sizeof(array));
    memcpy(bytes.data(), array, sizeof(array));
    return bytes;
}

TEST(MetaConvertFrom, GenericRulesConvertTheKnownPairs) {
    // Narrowing keeps the low bits: 0x12345 becomes 0x2345 as int16. Color to ColorHDR replaces
    // the fourth component with 1, so 0.1 is lost. The other way the first three are multiplied by
    // the fourth: 0.5, 0.25, 1 with 2 give 1, 0.5, 2, and the fourth becomes 1. The rules are per
    // pair, so uint32 from uint64 converts while int32 from uint64 does not.
    const ConvertCase cases[] = {
        {"bool", "int32", BytesOf(int32_t(5)), BytesOf(true)},
        {"bool", "int32", BytesOf(int32_t(0)), BytesOf(false)},
        {"uint32", "uint64", BytesOf(uint64_t(0x1234567890ull)), BytesOf(uint32_t(0x34567890))},
        {"int16", "int32", BytesOf(int32_t(0x12345)), BytesOf(int16_t(0x2345))},
        {"int32", "int32", BytesOf(int32_t(-3)), BytesOf(int32_t(-3))},
        {"EnumHTextAlignmentType", "TextAlignmentType", BytesOf(int32_t(4)), BytesOf(int32_t(3))},
        {"EnumHTextAlignmentType", "TextAlignmentType", BytesOf(int32_t(8)), BytesOf(int32_t(0))},
        {"EnumVTextAlignmentType", "TextAlignmentType", BytesOf(int32_t(16)), BytesOf(int32_t(2))},
        {"Vector2", "float", Floats(1.5f), Floats(1.5f, 1.5f)},
        {"ColorHDR", "Color", Floats(0.5f, 0.25f, 1.0f, 0.1f), Floats(0.5f, 0.25f, 1.0f, 1.0f)},
        {"Color", "ColorHDR", Floats(0.5f, 0.25f, 1.0f, 2.0f), Floats(1.0f, 0.5f, 2.0f, 1.0f)},
        {"float", "int32", BytesOf(int32_t(1)), {}},
        {"int32", "uint64", BytesOf(uint64_t(1)), {}},
    };
    for (const ConvertCase& c : cases) {
        MetaClassDescription to = {}, from = {};
        // The descriptions carry just a name, so the rules have to recognise a pair by type name
        // and not by registered description.
        to.Initialize(c.to);
        from.Initialize(c.from);
        // Large enough for four floats, the widest result in the table. The 0xCD filling shows
        // whether a refused conversion left the destination alone.
        uint8_t destination[16];
        memset(destination, 0xCD, sizeof(destination));
        MetaConvertFromRecord record = {c.source.data(), &from};
        const int32_t result = MetaOperation_ConvertFrom(destination, &to, nullptr, &record);
        const std::string label = std::string(c.to) + " from " + c.from;
        if (c.expected.empty()) {
            EXPECT_EQ(result, eMetaOp_Fail) << label;
            EXPECT_EQ(destination[0], 0xCD) << label;
        } else {
            EXPECT_EQ(result, eMetaOp_Succeed) << label;
            EXPECT_EQ(memcmp(destination, c.expected.data(), c.expected.size()), 0) << label;
        }
    }
}

TEST(MetaConvertFrom, Int32FromAnEnumerationReadsItsEnumBasePart) {
    MetaClassDescription enumBase = {}, wrapper = {}, int32 = {};
    enumBase.Initialize("class EnumBase");
    wrapper.Initialize("class EnumTestMode");
    int32.Initialize("int32");
    MetaMemberDescription base = {};
    // The base part sits at offset 4, so in the source below the value is source[1], which is 6.
    // The 111 in front would show up if the offset were ignored.
    MetaTest::FillMember(base, "Baseclass_EnumBase", 4, &enumBase, MemberFlag_BaseClass);
    wrapper.AddMember(&base);
    const int32_t source[2] = {111, 6};
    int32_t destination = 0;
    MetaConvertFromRecord record = {source, &wrapper};
    EXPECT_EQ(MetaOperation_ConvertFrom(&destination, &int32, nullptr, &record), eMetaOp_Succeed);
    EXPECT_EQ(destination, 6);
}

// Resumes one character after each match, so "ab" in "abab" is found at 0 and 2 and counts 2.
// Overlapping matches count as well.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++count;
    return count;
}

TEST(MetaOperations, MissingComparisonAndArithmeticAreReportedOncePerType) {
    ConsoleCapture capture;
    Record a, b;
    // Three rounds must still leave one message for each pair of type and operation. A report for
    // Record must not silence the one for Inner, nor a missing comparison the one for arithmetic.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<Record>(), nullptr, eMetaOpComparison, &b), eMetaOp_Fail);
        EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<Inner>(), nullptr, eMetaOpComparison, &b), eMetaOp_Fail);
        EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<Record>(), nullptr, eMetaOpArithmetic, &b), eMetaOp_Fail);
    }
    ConsoleBase::GetConsole()->Printf("\n");
    const std::string text = capture.Text();
EXPECT_EQ(CountOf(text, "Need to implement MetaOperation_Comparison for \"OpsTest::Record\""), 1u) << text;
    EXPECT_EQ(CountOf(text, "Need to implement MetaOperation_Comparison for \"OpsTest::Inner\""), 1u);
    EXPECT_EQ(CountOf(text, "Need to implement MetaOperation_Arithmetic for \"OpsTest::Record\""), 1u);
}

TEST(MetaOperations, CollectObjectsFindsSubObjectsOfTheWantedType) {
    Record record = MakeRecord();
    std::vector<void*> found;
    // The request carries the wanted type, an output the operation knows nothing about, and the
    // function that adds to it.
    MetaCollectObjectsRecord request = {GetMetaClassDescription<Inner>(), &found,
                                        [](void* out, void* object, MetaClassDescription*) {
                                            static_cast<std::vector<void*>*>(out)->push_back(object);
                                        }};
    EXPECT_EQ(PerformMetaOperationDefault(&record, GetMetaClassDescription<Record>(), nullptr, eMetaOpCollectObjects, &request),
              eMetaOp_Succeed);
    ASSERT_EQ(found.size(), 1u);
    // The address is that of the member inside the record, so what is collected is the live object
    // and not a copy.
    EXPECT_EQ(found[0], &record.mInner);
}

TEST(MetaOperations, CopyAndEquivalenceOfPlainMembersAllocateNothing) {
    MetaClassDescription* description = GetMetaClassDescription<Mixed8>();
    Mixed8 source;
    source.m3.value = 9;
    // Raw, aligned memory, so that only the description's functions start and end the object's
    // lifetime.
    alignas(Mixed8) unsigned char storage[sizeof(Mixed8)];
    description->Construct(storage);
    // Taken after the first construction, so that whatever describing the type or building the
    // first object needed is not counted.
    const uint64_t before = EngineHeap::GetBytesInUse();
    bool equal = true;
    for (int i = 0; i < 1000; ++i) {
        // The storage always holds a live object at this point, first from Construct and later
        // from the previous pass, so it has to be destroyed before being built again.
        description->Destroy(storage);
        description->CopyConstruct(storage, &source);
        MetaEquivalenceRecord record = {false, &source};
        PerformMetaOperation(storage, description, nullptr, eMetaOpEquivalence, MetaOpEquivalenceDefault, &record);
        // Gathers the results into one flag, so the thousand passes end in a single check.
        equal = equal && record.mbEqual;
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    EXPECT_TRUE(equal);
    // Matches the copy made in the last pass, which is still alive here.
    description->Destroy(storage);
}

}
