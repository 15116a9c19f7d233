// How every description is built and filled: one build however many threads
// ask first, the initialised bit set last, member types built before their
// members, the first override of an id kept, enumeration value lists, the
// default display name, and values checked against references computed
// outside the engine.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "MetaTestTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace PatternTest {

// Built slowly, so that every thread of the race arrives while it is built.
std::atomic<int> gRaceBuilds{0};
// Has no builder, and its description is asked for only while RaceProbe is being built.
struct RaceMember {
    int32_t mValue = 0;
};
struct RaceProbe {
    RaceMember mFirst;
    MetaTest::Int32 mSecond;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // Counted on entry, before the sleep, so a second thread slipping into the builder would
        // show even if its result were dropped.
        ++gRaceBuilds;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Static because the description's member list goes on pointing at these records after the
        // builder returns.
        static MetaMemberDescription first, second;
        MetaTest::FillMember(first, "mFirst", offsetof(RaceProbe, mFirst), GetMetaClassDescription<RaceMember>());
        MetaTest::FillMember(second, "mSecond", offsetof(RaceProbe, mSecond),
                             GetMetaClassDescription<MetaTest::Int32>());
        description.AddMember(&first);
        description.AddMember(&second);
    }
};

// Records, from inside its builder, what others could see of it.
struct SeenWhileBuilt {
    bool initialised = true;
    bool findable = true;
};
SeenWhileBuilt gSeen;
struct WatchesItsBuild {
    int32_t mValue = 0;
    static void BuildMetaClassDescription(MetaClassDescription& description);
};

// A member type no getter has asked for before the owner's builder runs.
struct FreshMemberType {
    int32_t mValue = 0;
};
// Its builder is where the member type is first asked for, so the nested description has to be
// finished inside the call, before AddMember.
struct OwnsFreshMember {
    FreshMemberType mMember;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaMemberDescription member;
        MetaTest::FillMember(member, "mMember", 0, GetMetaClassDescription<FreshMemberType>());
        description.AddMember(&member);
    }
};

// The test tells the overrides apart by address. Different bodies also keep a linker that merges
// identical functions from giving both the same one.
int32_t AnswerOne(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 1; }
int32_t AnswerZero(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 0; }

// Installs a second override for ToString, which is refused.
struct TwoOverrides {
    int32_t mValue = 0;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaOperationDescription first{eMetaOpToString, &AnswerOne, nullptr};
        static MetaOperationDescription second{eMetaOpToString, &AnswerZero, nullptr};
        static MetaOperationDescription other{eMetaOpFromString, &AnswerZero, nullptr};
        description.InstallOperation(&first);
        description.InstallOperation(&second);
        description.InstallOperation(&other);
    }
};

// Names no display text and installs no operation, so asking for its name falls through to the
// default.
struct Nameless {
    int32_t mValue = 0;
};

// Two names for one value: lookups take the one declared last.
class EnumRecording : public EnumBase {
public:
    int32_t mVal = 0;
};

}

ENGINE_STRUCT_TYPE_NAME(PatternTest::RaceMember);
ENGINE_STRUCT_TYPE_NAME(PatternTest::RaceProbe);
ENGINE_STRUCT_TYPE_NAME(PatternTest::WatchesItsBuild);
ENGINE_STRUCT_TYPE_NAME(PatternTest::FreshMemberType);
ENGINE_STRUCT_TYPE_NAME(PatternTest::OwnsFreshMember);
ENGINE_STRUCT_TYPE_NAME(PatternTest::Nameless);
ENGINE_STRUCT_TYPE_NAME(PatternTest::TwoOverrides);
ENGINE_CLASS_TYPE_NAME(PatternTest::EnumRecording);

// Runs in the middle of the build: the flag must still be clear, and a lookup by the type's own
// hash must still find nothing.
void PatternTest::WatchesItsBuild::BuildMetaClassDescription(MetaClassDescription& description) {
    gSeen.initialised = description.IsInitialized();
    gSeen.findable = FindMetaClassDescription(description.mHash) != nullptr;
}

namespace {

constexpr MetaNamedValue kRecordingNames[] = {{"Idle", 0}, {"Recorded", 1}, {"Taped", 1}, {"Stopped", 2}};
// One record per name, sized from the table so that the two cannot drift apart. The storage is
// global because the description links these records and keeps using them.
MetaEnumDescription gRecordingNames[std::size(kRecordingNames)];
EnumWrapperRecords gRecordingRecords;

}

// The specialisation has to be seen before anything asks for the description of EnumRecording, or
// the general builder would be chosen for it.
template <>
struct MetaClassBuilder<PatternTest::EnumRecording> {
    static void Build(MetaClassDescription& description) {
        BuildEnumWrapper(description, gRecordingRecords, uint32_t(offsetof(PatternTest::EnumRecording, mVal)),
                         LinkNamedValues(gRecordingNames, kRecordingNames));
    }
};

namespace PatternTest {
namespace {

TEST(DescriptionGetter, EightThreadsAskingFirstGetOneBuild) {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    // Each thread writes only its own element, so the results need no lock and are read after the
    // joins.
    std::vector<MetaClassDescription*> got(kThreads, nullptr);
    std::vector<int> membersSeen(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Holds every thread back until all eight have started, so that they reach the getter
            // close together.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            MetaClassDescription* const description = GetMetaClassDescription<RaceProbe>();
            got[size_t(t)] = description;
            // Each complete member adds 1, so 2 is a full count. The walk begins as soon as the
            // getter returns, with nothing to wait for the builder but the getter itself.
            for (MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember)
                membersSeen[size_t(t)] += m->mpMemberDesc && m->mpMemberDesc->IsInitialized();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(gRaceBuilds.load(), 1);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(got[size_t(t)], got[0]) << "thread " << t;
        // A thread that returns sees the complete description.
        EXPECT_EQ(membersSeen[size_t(t)], 2) << "thread " << t;
    }
    EXPECT_TRUE(got[0]->IsInitialized());
    EXPECT_EQ(FindMetaClassDescription(got[0]->mHash), got[0]);
}

TEST(DescriptionGetter, InitialisedBitAndListingComeAfterTheBuilder) {
    // This call runs the builder that fills gSeen, so it has to come before the checks.
    MetaClassDescription* const description = GetMetaClassDescription<WatchesItsBuild>();
    EXPECT_FALSE(gSeen.initialised);
    EXPECT_FALSE(gSeen.findable);
    EXPECT_TRUE(description->IsInitialized());
    EXPECT_EQ(FindMetaClassDescription(description->mHash), description);
}

TEST(DescriptionGetter, MemberTypesAreCompleteBeforeTheirMembersAreLinked) {
    MetaClassDescription* const owner = GetMetaClassDescription<OwnsFreshMember>();
    ASSERT_NE(owner->mpFirstMember, nullptr);
    MetaClassDescription* const member = owner->mpFirstMember->mpMemberDesc;
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->IsInitialized());
    EXPECT_EQ(member, GetMetaClassDescription<FreshMemberType>());
    // Linking a member also records which description owns it.
    EXPECT_EQ(owner->mpFirstMember->mpHostClass, owner);
}

TEST(DescriptionOverrides, TheFirstOverrideOfAnIdStays) {
    MetaClassDescription* const d = GetMetaClassDescription<TwoOverrides>();
    EXPECT_EQ(d->GetOperation(eMetaOpToString), &AnswerOne);
    EXPECT_EQ(d->GetOperation(eMetaOpFromString), &AnswerZero);
    int listed = 0;
    for (const MetaOperationDescription* op = d->mMetaOperationsList; op; op = op->mpNext)
        ++listed;
    // Three operations were installed and the repeated id was refused, so the list holds the first
    // and the other.
    EXPECT_EQ(listed, 2);
}

TEST(EnumerationDescription, ValuesRunNewestFirstAndLookupsTakeTheFirstMatch) {
    MetaClassDescription* const d = GetMetaClassDescription<EnumRecording>();
    // The two masked bits are left out of the comparison, here and in the flag table below, so
    // only the remaining bits have to match.
    EXPECT_EQ(d->mFlags & ~(MetaFlag_Initialized | MetaFlag_ValueType), 0x8008u);
    const MetaMemberDescription* const value = d->mpFirstMember;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mpName, "mVal");
    EXPECT_EQ(value->mFlags, 0x40u);
    EXPECT_EQ(value->mpMemberDesc, GetMetaClassDescription<int32_t>());
    ASSERT_NE(value->mpNextMember, nullptr);
    EXPECT_STREQ(value->mpNextMember->mpName, "Baseclass_EnumBase");
    EXPECT_EQ(value->mpNextMember->mFlags, 0x10u);
    EXPECT_EQ(value->mpNextMember->mpMemberDesc->mFlags & ~MetaFlag_Initialized, 0x21u);

    std::vector<std::string> listed;
    for (const MetaEnumDescription* v = value->GetEnumDescriptions(); v; v = v->mpNext)
        listed.push_back(v->mpEnumName);
    // The list is in reverse order of declaration. For value 1 a walk passes Stopped and meets
    // Taped before Recorded, which is why the text below is "Taped".
    EXPECT_EQ(listed, (std::vector<std::string>{"Stopped", "Taped", "Recorded", "Idle"}));

    const struct {
        int32_t value;
        int32_t result;
        const char* text;
    } toText[] = {{1, 1, "Taped"}, {0, 1, "Idle"}, {7, 0, "unchanged"}};
    for (const auto& c : toText) {
        EnumRecording e;
        e.mVal = c.value;
        String text("unchanged");
        EXPECT_EQ(PerformMetaOperation(&e, d, nullptr, eMetaOpToString, nullptr, &text), c.result) << c.value;
        EXPECT_STREQ(text.c_str(), c.text) << c.value;
    }
    const struct {
        const char* text;
        int32_t result;
        int32_t value;
    } fromText[] = {{"Recorded", 1, 1}, {" Recorded", 0, 9}, {"recorded", 0, 9}, {"Stopped", 1, 2}, {"", 0, 9}};
    for (const auto& c : fromText) {
        EnumRecording e;
        e.mVal = 9;
        String text(c.text);
        EXPECT_EQ(PerformMetaOperation(&e, d, nullptr, eMetaOpFromString, nullptr, &text), c.result) << c.text;
        EXPECT_EQ(e.mVal, c.value) << c.text;
    }
}

// The description flags of the shared types, as tabled for the pattern.
TEST(DescriptionFlags, SharedTypesCarryTheTabledBits) {
    const struct {
        MetaClassDescription* type;
        uint32_t flags;
    } cases[] = {
        {GetMetaClassDescription<bool>(), 0x6},      {GetMetaClassDescription<int32_t>(), 0x6},
        {GetMetaClassDescription<float>(), 0x6},     {GetMetaClassDescription<String>(), 0x4},
        {GetMetaClassDescription<uint32_t>(), 0x2},  {GetMetaClassDescription<int8_t>(), 0x2},
        {GetMetaClassDescription<uint64_t>(), 0x2},  {GetMetaClassDescription<double>(), 0x2},
        {GetMetaClassDescription<Symbol>(), 0x400002}, {GetMetaClassDescription<ToolProps>(), 0x400002},
        {GetMetaClassDescription<EnumBase>(), 0x21}, {GetMetaClassDescription<EnumPlatformType>(), 0x8008},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.type->mFlags & ~(MetaFlag_Initialized | MetaFlag_ValueType), c.flags) << c.type->mpTypeInfoName;
}

TEST(DisplayName, ATypeThatNamesNothingGetsTheNeutralTextAndAnswersZero) {
    Nameless object;
    String text("before");
    // The operation answers eMetaOp_Fail but still replaces the text, so a caller cannot take a
    // failure to mean that its string is unchanged.
    EXPECT_EQ(PerformMetaOperationDefault(&object, GetMetaClassDescription<Nameless>(), nullptr, eMetaOpGetObjectName,
                                          &text),
              eMetaOp_Fail);
    EXPECT_STREQ(text.c_str(), kDefaultObjectDisplayName);
    EXPECT_EQ(std::string(text.c_str()).find("K3"), std::string::npos);
}

// Symbols: CRC-64/ECMA-182 of the lower-cased text (Tests/support/stored_symbols.py).
// Version CRCs: Python's zlib.crc32 over the blocked word (4 zero bytes for
// these unblocked types), then per member its name, Symbol("float") as 8
// little-endian bytes (0xBAE4CBD77F139A91) and its blocked byte 0.
TEST(OutsideReferences, SymbolsAndVersionCrcsMatchIndependentComputations) {
    EXPECT_EQ(Symbol("123456789").GetCRC(), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(GetMetaClassDescription<float>()->mHash.GetCRC(), 0xBAE4CBD77F139A91ull);
    EXPECT_EQ(GetMetaClassDescription<Vector3>()->mHash.GetCRC(), 0x394C43AF4FF52C94ull);
    // Vector3 hashes 00 00 00 00, then for each member its name, 91 9A 13 7F D7 CB E4 BA and 00.
    // Quaternion feeds the same bytes followed by a fourth member, w, so its CRC differs though
    // the first three agree.
    const struct {
        MetaClassDescription* type;
        uint32_t crc;
    } cases[] = {
        {GetMetaClassDescription<Vector3>(), 0xEE2465BBu},     // x, y, z
        {GetMetaClassDescription<Quaternion>(), 0x5CEAC057u},  // x, y, z, w
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMetaVersionCrc(c.type), c.crc) << c.type->mpTypeInfoName;
        // These types have no version function of their own in play here, so the layout CRC must
        // equal the version CRC.
        EXPECT_EQ(ComputeMetaLayoutCrc(c.type), c.crc) << c.type->mpTypeInfoName;
    }
}

} // namespace
} // namespace PatternTest
