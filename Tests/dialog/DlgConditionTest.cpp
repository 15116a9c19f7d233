// Dialog conditions as their descriptions make, copy and destroy them: a
// copy keeps the identifier and the kind's fields and is followed by no
// weak reference of the source. Their stored form and that of a condition
// set, against bytes laid out here by hand: an identifier base is a block
// holding the identifier's block, which holds its Symbol; int32 and float
// members take no block.

#include "../metastream/MetaStreamFixture.h"
#include "../support/StoredLayouts.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgConditionSet.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

// Makes a source through its description, copies it into a bare block, and deletes the copy before
// the source. The two callbacks supply what differs by kind: fill sets the kind's own fields, and
// same compares them in copy and source.
template <class T>
void ExpectCopyTakesAFreshSlot(void (*fill)(T&), bool (*same)(const T&, const T&)) {
    SCOPED_TRACE(TypeName<T>::Get());
    MetaClassDescription* const description = GetMetaClassDescription<T>();
    auto* const source = static_cast<T*>(description->New());
    ASSERT_NE(source, nullptr);
    source->mDlgObjID.mID = Symbol("condition 7");
    fill(*source);
    WeakPtr<DlgCondition> weak(source);
    // The weak reference has given the source a slot. Without one, the null slot expected of the
    // copy further down would prove nothing.
    ASSERT_NE(source->GetWeakPointerSlot(), nullptr);

    void* const block = description->New();
    ASSERT_NE(block, nullptr);
    // New followed by Destroy leaves a block of the right size with no object in it, which is what
    // CopyConstruct needs. Copying over a live object would skip its destructor and leak what it
    // holds.
    description->Destroy(block);
    description->CopyConstruct(block, source);
    auto* const copy = static_cast<T*>(block);
    EXPECT_EQ(copy->GetWeakPointerSlot(), nullptr);
    EXPECT_EQ(copy->mDlgObjID.mID, Symbol("condition 7"));
    EXPECT_TRUE(same(*copy, *source));

    // Held through its base, it is cast to its own kind.
    void* object = static_cast<DlgCondition*>(copy);
    MetaClassDescription* concrete = nullptr;
    // Both arguments are in and out: the pointer goes in as the base's address and comes back as
    // the whole object's, and concrete receives the description of the actual kind.
    description->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, description);
    EXPECT_EQ(object, block);

    // The copy goes first; the source's weak reference still reaches it.
    description->Delete(block);
    // Had the copy shared the source's slot, destroying the copy would have cut this reference as
    // well.
    EXPECT_EQ(weak.Get(), source);
    description->Delete(source);
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST(DlgCondition, CopiesTakeAFreshWeakSlotAndKeepTheirFields) {
    ExpectCopyTakesAFreshSlot<DlgConditionTime>(
        [](DlgConditionTime& c) {
            // Both values differ from the defaults, 1.0 s and duration class 1, so a copy that
            // merely constructed a fresh object would be noticed.
            c.mSeconds = 2.5f;
            c.mDurationClass = 3;
        },
        [](const DlgConditionTime& a, const DlgConditionTime& b) {
            return a.mSeconds == b.mSeconds && a.mDurationClass == b.mDurationClass;
        });
    // An input condition stores nothing beyond its base, so there is no field to fill or compare;
    // the identifier, slot and cast checks still apply.
    ExpectCopyTakesAFreshSlot<DlgConditionInput>([](DlgConditionInput&) {},
                                                 [](const DlgConditionInput&, const DlgConditionInput&) { return true; });
    ExpectCopyTakesAFreshSlot<DlgConditionRule>([](DlgConditionRule& c) { c.mRule.mName = "gate open"; },
                                                [](const DlgConditionRule& a, const DlgConditionRule& b) {
                                                    return a.mRule.mName == b.mRule.mName;
                                                });
}

TEST(DlgCondition, NullAddressesDoNothing) {
    for (MetaClassDescription* const description :
         {GetMetaClassDescription<DlgConditionRule>(), GetMetaClassDescription<DlgConditionTime>(),
          GetMetaClassDescription<DlgConditionInput>()}) {
        SCOPED_TRACE(description->mpTypeInfoName);
        const MetaObjectOperations* const ops = description->mpObjectOperations;
        EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
        // One source serves all three descriptions although it is of only one of their kinds. That
        // works because a null target has to be turned down before the source is read.
        DlgConditionInput source;
        ops->mpCopyConstruct(nullptr, &source);
        ops->mpDelete(nullptr);
    }
}

// The condition base of a kind: its identifier base, its identifier, the Symbol.
Bytes ConditionBase(const char* id) {
    // From the inside out: the eight bytes of the Symbol in the identifier's block, that in the
    // block of the identifier base, and that in the block of the condition base.
    return Blocked(Blocked(Blocked(ByteWriter().U64(StoredSymbol(id)).bytes)));
}

Bytes StoredTime(const char* id, int32_t durationClass, float seconds) {
    // The kind's two members follow the base directly, four bytes each and without a block, the
    // duration class first.
    return ByteWriter().Append(ConditionBase(id)).I32(durationClass).F32(seconds).bytes;
}

class DlgConditionStored : public MetaStreamFixture {};

TEST_F(DlgConditionStored, TimeStoresItsDurationClassBeforeItsSeconds) {
    DlgConditionTime written;
    written.mDlgObjID.mID = Symbol("timer");
    written.mDurationClass = DlgConditionTime::eIndefinitely;
    written.mSeconds = 3.5f;
    // The class is spelled as 2 and not through the enumerator, so renumbering the enum would show
    // up here as a change of the stored form.
    const Bytes stored = StoredTime("timer", 2, 3.5f);
    EXPECT_EQ(FirstSection(WriteObject(written)), stored) << console.Text();

    DlgConditionTime read;
    // Reads the bytes laid out by hand, not the ones just written, so a mistake made alike in
    // writing and reading cannot cancel itself out.
    ASSERT_EQ(ReadObject(MakeVersion5(stored), read), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(read.mDlgObjID.mID, Symbol("timer"));
    EXPECT_EQ(read.mDurationClass, DlgConditionTime::eIndefinitely);
    EXPECT_EQ(read.mSeconds, 3.5f);
}

// A time condition stored by a layout that lacked one of its members.
class PartialTimeLayout final : public MetaStoredLayout {
public:
    // The order here is the order in which the stored bytes are taken. GetMember expects an index
    // below GetMemberCount().
    std::vector<MetaStoredMember> mMembers;
    uint32_t GetMemberCount() const override { return uint32_t(mMembers.size()); }
    MetaStoredMember GetMember(uint32_t index) const override { return mMembers[index]; }
};

// Retrieve is a template argument of the layout service, so it has no object to draw on and finds
// the current case's layout through a static pointer. For any other type or version it answers
// null.
struct PartialTimeLayoutHook {
    static constexpr uint32_t kOldVersion = 0x0BADF00Du;
    static inline const PartialTimeLayout* spLayout = nullptr;
    static const MetaStoredLayout* Retrieve(uint64_t symbol, uint32_t version) {
        return symbol == StoredSymbol("DlgConditionTime") && version == kOldVersion ? spLayout : nullptr;
    }
};

TEST_F(DlgConditionStored, TimeReadFromAnOlderLayoutKeepsTheDefaultsOfMissingMembers) {
    const MetaStoredMember base{"Baseclass_DlgCondition", StoredSymbol("DlgCondition"), 0, true, nullptr};
    const MetaStoredMember duration{"mDurationClass", StoredSymbol("int32"), 4, false, nullptr};
    const MetaStoredMember seconds{"mSeconds", StoredSymbol("float"), 4, false, nullptr};
    // Each case stores the base and one of the two members. With only the class 2 stored, the
    // seconds stay at the constructor's 1.0; with only 6.0 s stored, the class stays at 1.
    const struct {
        const char* name;
        std::vector<MetaStoredMember> members;
        Bytes stored;
        int32_t durationClass;
        float seconds;
    } cases[] = {
        {"without mSeconds", {base, duration}, ByteWriter().Append(ConditionBase("t")).I32(2).bytes, 2, 1.0f},
        {"without mDurationClass", {base, seconds}, ByteWriter().Append(ConditionBase("t")).F32(6.0f).bytes, 1,
         6.0f},
    };
    // The bases are stored as they are now; only the time condition is old.
    const std::vector<MetaVersionInfo> versions = {
        {StoredSymbol("DlgConditionTime"), PartialTimeLayoutHook::kOldVersion}, VersionInfoOf<DlgCondition>(),
        VersionInfoOf<DlgObjIDOwner>(), VersionInfoOf<DlgObjID>()};
    StoredLayoutsFrom<&PartialTimeLayoutHook::Retrieve> layouts;
    // Installed for this scope only. The service is declared first, so it is destroyed after the
    // registration that refers to it.
    const ScopedService<MetaStoredLayoutService> installed(layouts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PartialTimeLayout layout;
        layout.mMembers = c.members;
        // Has to point at this round's layout before the read asks for it; the layout lives for
        // one round only.
        PartialTimeLayoutHook::spLayout = &layout;
        DlgConditionTime read;
        ASSERT_EQ(ReadObject(MakeVersion5(c.stored, {}, {}, versions), read), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(read.mDlgObjID.mID, Symbol("t"));
        EXPECT_EQ(read.mDurationClass, c.durationClass);
        EXPECT_EQ(read.mSeconds, c.seconds);
    }
    // The last layout is gone by now, and the static pointer would outlive it into later tests.
    PartialTimeLayoutHook::spLayout = nullptr;
}

TEST(DlgConditionDescriptions, TheBaseMakesNothingAndCastsToTheKind) {
    MetaClassDescription* const base = GetMetaClassDescription<DlgCondition>();
    EXPECT_EQ(base->New(), nullptr);
    // Compared with the whole mask, since testing for non-zero would pass with just one of the
    // flags set.
    EXPECT_EQ(base->mFlags & kDlgDescriptionFlags, kDlgDescriptionFlags);
    ASSERT_NE(base->mpFirstMember, nullptr);
    EXPECT_EQ(base->mpFirstMember->mFlags, uint32_t(MemberFlag_BaseClass | MemberFlag_Tagged));

    auto* const time = new DlgConditionTime();
    void* object = static_cast<DlgCondition*>(time);
    // Starts out as the base's description, so the expectation below can only be met if the cast
    // replaces it.
    MetaClassDescription* concrete = base;
    base->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, GetMetaClassDescription<DlgConditionTime>());
    EXPECT_EQ(object, static_cast<void*>(time));
    // Deleting through the base runs the kind's destructor.
    base->Delete(static_cast<DlgCondition*>(time));
}

// An input condition, then a time condition of 3 s.
Bytes StoredInputThenTime() {
    // A set stores the count as an int32, then for each condition the Symbol of its type followed
    // by the condition's own form. The type comes first because the reader has to know which kind
    // to make.
    return ByteWriter()
        .I32(2)
        .U64(StoredSymbol("DlgConditionInput"))
        .Append(ConditionBase("input-1"))
        .U64(StoredSymbol("DlgConditionTime"))
        .Append(StoredTime("time-1", 1, 3.0f))
        .bytes;
}

// The set owns both conditions once AddCondition has taken them. The duration class is left at its
// default, which is the 1 in the stored bytes above.
void FillInputThenTime(DlgConditionSet& set) {
    auto* const input = new DlgConditionInput();
    input->mDlgObjID.mID = Symbol("input-1");
    auto* const time = new DlgConditionTime();
    time->mDlgObjID.mID = Symbol("time-1");
    time->mSeconds = 3.0f;
    ASSERT_TRUE(set.AddCondition(input));
    ASSERT_TRUE(set.AddCondition(time));
}

void ExpectInputThenTime(const DlgConditionSet& set) {
    // GetCondition answers null past the end, so a short set has to stop here before the lines
    // below follow the pointer.
    ASSERT_EQ(set.GetNumConditions(), 2);
    EXPECT_EQ(set.GetCondition(0)->GetMetaClassDescription(), GetMetaClassDescription<DlgConditionInput>());
    EXPECT_EQ(set.GetCondition(0)->mDlgObjID.mID, Symbol("input-1"));
    const auto* const time = dynamic_cast<const DlgConditionTime*>(set.GetCondition(1));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->mDlgObjID.mID, Symbol("time-1"));
    EXPECT_EQ(time->mDurationClass, DlgConditionTime::eTimed);
    EXPECT_EQ(time->mSeconds, 3.0f);
}

TEST_F(DlgConditionStored, SetStoresEachConditionAsItsKind) {
    DlgConditionSet written;
    FillInputThenTime(written);
    EXPECT_EQ(FirstSection(WriteObject(written)), StoredInputThenTime()) << console.Text();

    // What the set held before is gone.
    DlgConditionSet read;
    // Were the stored conditions appended to this one, the count would come out as 3.
    read.AddCondition(new DlgConditionInput());
    ASSERT_EQ(ReadObject(MakeVersion5(StoredInputThenTime()), read), eMetaOp_Succeed) << console.Text();
    ExpectInputThenTime(read);
}

// Each way a stored set can lie: the answer is a failure with the refusal,
// and the set keeps only the conditions read whole before it (ASan finds
// a partial condition left behind).
TEST_F(DlgConditionStored, DamagedSetsAreRefusedAndKeepNoPartialCondition) {
    // A count of 5 is refused before any entry is read, so the one whole entry behind it is not
    // kept either. In the last case the first entry is complete, while the second ends after one
    // of the four bytes of its duration class; the set keeps 1.
    const struct {
        const char* name;
        Bytes stored;
        const char* refusal;
        int32_t kept;
    } cases[] = {
        {"a type that is not a condition",
         ByteWriter().I32(1).U64(StoredSymbol("DlgObjIDOwner")).Append(Blocked(Blocked(Bytes(8, 0)))).bytes,
         "is not a dialog condition", 0},
        {"the base, which makes nothing", ByteWriter().I32(1).U64(StoredSymbol("DlgCondition")).Append(ConditionBase("c")).bytes,
         "cannot be made", 0},
        {"an unknown type", ByteWriter().I32(1).U64(StoredSymbol("DlgConditionWeather")).bytes, "is not known", 0},
        {"a negative count", ByteWriter().I32(-1).bytes, "-1 conditions do not fit", 0},
        {"a count past the data",
         ByteWriter().I32(5).U64(StoredSymbol("DlgConditionInput")).Append(ConditionBase("c")).bytes,
         "5 conditions do not fit", 0},
        {"an entry cut short",
         ByteWriter().I32(2).U64(StoredSymbol("DlgConditionInput")).Append(ConditionBase("whole"))
             .U64(StoredSymbol("DlgConditionTime")).Append(ConditionBase("cut")).U8(1).bytes,
         "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal is searched for in the console text, where one left by an earlier case could
        // pass for this one's.
        console.Clear();
        DlgConditionSet read;
        // Not counted in any case's kept number: even a failed read has to drop what the set held
        // before.
        read.AddCondition(new DlgConditionTime());
        EXPECT_EQ(ReadObject(MakeVersion5(c.stored), read), eMetaOp_Fail);
        EXPECT_NE(console.Text().find(c.refusal), std::string::npos) << console.Text();
        ASSERT_EQ(read.GetNumConditions(), c.kept);
        for (int32_t i = 0; i < c.kept; ++i)
            EXPECT_NE(read.GetCondition(i), nullptr);
    }
}

TEST(DlgConditionSet, RenewalReachesEveryCondition) {
    DlgConditionSet set;
    FillInputThenTime(set);
    // The operation is given the set alone, and the conditions hang from it by pointer. That their
    // identifiers, input-1 and time-1 until now, come out empty shows that the pass went on into
    // each of them.
    EXPECT_EQ(PerformMetaOperationDefault(&set, GetMetaClassDescription<DlgConditionSet>(), nullptr,
                                          eMetaOpDialogMemberPass, nullptr),
              eMetaOp_Succeed);
    for (int32_t i = 0; i < set.GetNumConditions(); ++i)
        EXPECT_EQ(set.GetCondition(i)->mDlgObjID, DlgObjID::Empty()) << i;
}

// A copy owns copies of its own: the source can go first, and weak
// references to the source's conditions do not reach the copies.
TEST(DlgConditionSet, CopiesEveryConditionAsItsKind) {
    // On the heap, so that it can be destroyed while the copy is still in use.
    auto* const source = new DlgConditionSet();
    FillInputThenTime(*source);
    WeakPtr<DlgCondition> weak(source->GetCondition(1));
    const DlgConditionSet copy(*source);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy.GetCondition(i), source->GetCondition(i));
        EXPECT_EQ(copy.GetCondition(i)->GetWeakPointerSlot(), nullptr);
    }
    delete source;
    EXPECT_EQ(weak.Get(), nullptr);
    // Run after the source is gone, so a condition shared between the two sets would be read here
    // after its deletion.
    ExpectInputThenTime(copy);
    // An index one past the end, or below zero, is answered with null.
    EXPECT_EQ(copy.GetCondition(2), nullptr);
    EXPECT_EQ(copy.GetCondition(-1), nullptr);
}

} // namespace
