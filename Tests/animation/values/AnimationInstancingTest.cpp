// An animation's values handed to a target (bone values gathered into one
// pose compound, the "root" clone, refusals), its lookups and queries over
// the values, removal by the ownership rule, the moving copy of its
// description and the full-weight table.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

using InstancedValue = AnimationValueInterfaceBase;

// A transform track standing still: what bone values are to instancing.
class StillTrack final : public InstancedValue {
public:
    // The kind is passed unsigned but can be read back signed, so 0xFF here is found as kind -1
    // later.
    StillTrack(const char* name, uint32_t kind, uint32_t flags = 0, bool bConstant = false)
        : InstancedValue(Symbol(name)), mbConstant(bConstant) {
        SetKind(kind);
        SetFlagBits(flags);
        ++sLiving;
    }
    // Clones are made through this constructor, so it has to count too. Otherwise their
    // destruction would lower sLiving without a matching rise.
    StillTrack(const StillTrack& other) : InstancedValue(other), mbConstant(other.mbConstant) { ++sLiving; }
    ~StillTrack() override { --sLiving; }

    std::unique_ptr<InstancedValue> Clone() const override { return std::make_unique<StillTrack>(*this); }
    // The leading :: is needed because the base class has a member named GetMetaClassDescription,
    // which would hide the global template inside this class.
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
    // The output pointer must refer to a ComputedValue<Transform>, matching the type named by
    // GetValueType. The result is the default transform whatever the time, with the additive flag
    // and the contribution passed on.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        WriteComputedResult(*static_cast<ComputedValue<Transform>*>(out), Transform(), IsAdditive(), contribution);
    }
    // Fixed at construction. It lets a test make a track that is left out when the controller
    // carries kFlagNoPose.
    bool IsConstant() const override { return mbConstant; }

    // Shared by every test in the process and never reset, so tests save the number at their start
    // and compare with that instead of with zero.
    static inline int sLiving = 0;

private:
    bool mbConstant;
};

// The pose compound the test target makes: it lists the bones it gathers.
class GatheredPose final : public InstancedValue {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}

    // Borrowed pointers: the bones still belong to the animation, which must outlive any use of
    // this list.
    std::vector<InstancedValue*> mBones;
};

// Passed for the bone tracks in these tests, together with the skeleton bone kind.
constexpr uint32_t kBone = InstancedValue::kFlagNoCollectName;

// The animation takes the track over and the plain pointer returned is for comparing. With
// kFlagNotOwned the animation does not delete it, and whoever removes it must.
InstancedValue* AddTrack(Animation& animation, const char* name, uint32_t kind, uint32_t flags = 0,
                         bool bConstant = false) {
    return animation.AddAnimatedValue(std::make_unique<StillTrack>(name, kind, flags, bConstant));
}

class RecordingTarget final : public AnimationInstancingTarget {
public:
    // Keeps only the address, since the value remains the animation's. The order of mTaken is the
    // order in which values are offered, and the tests compare it.
    bool TakeValue(InstancedValue& value, PlaybackController&) override {
        mTaken.push_back(&value);
        return true;
    }
    // Ownership passes only on success. A refusal returns before the move, so the pointer stays
    // with the caller, which is then left to destroy the value.
    bool TakeOwnedValue(std::unique_ptr<InstancedValue>& value, PlaybackController&) override {
        if (mbRefuseOwned)
            return false;
        mOwned.push_back(std::move(value));
        return true;
    }
    String MapAgentName(const String& name) const override { return name; }
    std::unique_ptr<InstancedValue> NewSkeletonPoseCompound() override {
        ++mCompoundsMade;
        return std::make_unique<GatheredPose>();
    }
    // The cast relies on NewSkeletonPoseCompound making nothing but GatheredPose. In these tests
    // bones are expected to arrive at full weight.
    bool AddToSkeletonPoseCompound(InstancedValue& compound, InstancedValue& bone, float weight) override {
        EXPECT_EQ(weight, 1.0f);
        static_cast<GatheredPose&>(compound).mBones.push_back(&bone);
        return true;
    }

    // Returns the first owned value of the kind, or null if there is none. Kinds are compared
    // signed, so the argument is an int8_t.
    const InstancedValue* Owned(int8_t kind) const {
        for (const std::unique_ptr<InstancedValue>& value : mOwned)
            if (value->GetSignedKind() == kind)
                return value.get();
        return nullptr;
    }

    std::vector<InstancedValue*> mTaken;
    std::vector<std::unique_ptr<InstancedValue>> mOwned;
    bool mbRefuseOwned = false;
    int mCompoundsMade = 0;
};

class AnimationInstancingTest : public testing::Test {
protected:
    void TearDown() override {
        // The fixture's own reference goes first; while it is held, the controller does not count
        // as unreferenced and the next call would leave it alive.
        mpController = nullptr;
        PlaybackController::DestroyUnreferenced();
    }

    // Starts instancing the way the engine's operation is reached, by running eMetaOpChoreValue on
    // the animation's description with the record as user data. The target, options and controller
    // all travel in that record.
    int32_t Instance(Animation& animation, RecordingTarget& target, uint32_t options = 0) {
        AnimationInstancing record;
        record.mpTarget = &target;
        record.mOptions = options;
        record.mpController = mpController.Get();
        return PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, eMetaOpChoreValue,
                                    nullptr, &record);
    }

    Ptr<PlaybackController> mpController = PlaybackController::Create();
};

// Three values go in: two bones, one of them named "root", and one plain value. The target is lent
// only the plain one and comes to own two new ones, the root's clone and a pose compound holding
// both bones.
TEST_F(AnimationInstancingTest, BonesGoIntoOneCompoundAndTheRootIsCloned) {
    Animation animation;
    InstancedValue* const root = AddTrack(animation, "root", InstancedValue::eKindSkeletonBone, kBone);
    InstancedValue* const arm = AddTrack(animation, "arm", InstancedValue::eKindSkeletonBone, kBone);
    InstancedValue* const glow = AddTrack(animation, "glow", InstancedValue::eKindNone);
    RecordingTarget target;
    ASSERT_EQ(Instance(animation, target), eMetaOp_Succeed);

    EXPECT_EQ(target.mTaken, std::vector<InstancedValue*>{glow}) << "the bone values themselves are not given";
    ASSERT_EQ(target.mOwned.size(), 2u);
    // One compound is made for the whole animation, not one for each bone.
    EXPECT_EQ(target.mCompoundsMade, 1);
    const InstancedValue* const clone = target.Owned(InstancedValue::eKindRootClone);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), Symbol("root"));
    // The clone must be a separate object, because the target owns it while the original stays in
    // the animation.
    EXPECT_NE(clone, root);
    EXPECT_TRUE(clone->GetFlags() & InstancedValue::kFlagRuntime);
    const auto* const pose = static_cast<const GatheredPose*>(target.Owned(InstancedValue::eKindSkeletonPose));
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetName(), Symbol("SkeletonPose"));
    EXPECT_TRUE(pose->GetFlags() & InstancedValue::kFlagRuntime);
    // The compound refers to the original bones in the animation's order. The root appears here as
    // itself, in addition to having been cloned.
    EXPECT_EQ(pose->mBones, (std::vector<InstancedValue*>{root, arm}));
    EXPECT_EQ(target.mOwned.back().get(), pose) << "the compound comes after every value";
}

TEST_F(AnimationInstancingTest, OptionsControllerAndRefusals) {
    // Saved before the inner block, so that the last check, made after the animation and the
    // targets are gone, must come back to this number.
    const auto living = StillTrack::sLiving;
    {
        Animation animation;
        AddTrack(animation, "root", InstancedValue::eKindSkeletonBone, kBone);
        InstancedValue* const node = AddTrack(animation, "node", InstancedValue::eKindNodeTransform);
        InstancedValue* const walker = AddTrack(animation, "walk", 0, InstancedValue::kFlagAgentNames);
        InstancedValue* const still = AddTrack(animation, "still", 0, 0, true);

        // Refused clones and compounds are destroyed (the living count
        // returns to the animation's four).
        RecordingTarget refusing;
        // Refusing owned values must not stop the rest: the operation still succeeds and the three
        // values that are not bones are lent as usual.
        refusing.mbRefuseOwned = true;
        ASSERT_EQ(Instance(animation, refusing), eMetaOp_Succeed);
        EXPECT_EQ(refusing.mTaken, (std::vector<InstancedValue*>{node, walker, still}));
        // The four are the root, node, walk and still tracks. One more would mean that the refused
        // root clone had been leaked.
        EXPECT_EQ(StillTrack::sLiving, living + 4);

        RecordingTarget moving;
        ASSERT_EQ(Instance(animation, moving, AnimationInstancing::kOptionNoMovement), eMetaOp_Succeed);
        // Without movement the node transform and the value flagged with agent names are both held
        // back, which leaves only the plain one.
        EXPECT_EQ(moving.mTaken, std::vector<InstancedValue*>{still});

        // Set on the shared controller, so it also applies to what follows in this test. Options
        // are back to 0 here, so the change is due to the flag: the constant value is skipped,
        // while node and walk are given.
        mpController->AddFlags(PlaybackController::kFlagNoPose);
        RecordingTarget varying;
        ASSERT_EQ(Instance(animation, varying), eMetaOp_Succeed);
        EXPECT_EQ(varying.mTaken, (std::vector<InstancedValue*>{node, walker}));

        RecordingTarget target;
        // The controller is not filled in on this record, and the operation has to report failure
        // rather than run without one.
        AnimationInstancing noController;
        noController.mpTarget = &target;
        EXPECT_EQ(PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                       eMetaOpChoreValue, nullptr, &noController),
                  eMetaOp_Fail);
    }
    EXPECT_EQ(StillTrack::sLiving, living);
}

// Values in order: "u" kind 19, "u" kind -1 (0xFF) flagged control, "u"
// kind 19 flagged not owned, "v" additive.
TEST(AnimationLookups, QueriesAndRemovalByTheOwnershipRule) {
    Animation animation;
    InstancedValue* const plain = AddTrack(animation, "u", 19, InstancedValue::kFlagAnimationValue);
    AddTrack(animation, "u", 0xFF, InstancedValue::kFlagControlValue);
    InstancedValue* const borrowed =
        AddTrack(animation, "u", 19, InstancedValue::kFlagNotOwned | InstancedValue::kFlagAnimationValue);
    InstancedValue* const additive = AddTrack(animation, "v", 0, InstancedValue::kFlagAdditive);
    EXPECT_TRUE(animation.HasAdditiveValue());
    EXPECT_TRUE(animation.HasValueOfKind(-1));
    EXPECT_FALSE(animation.HasValueOfKind(3));
    // Both flags are carried by the same value, the borrowed one, so this combination is found.
    EXPECT_TRUE(animation.HasValueWithFlags(InstancedValue::kFlagNotOwned | InstancedValue::kFlagAnimationValue));
    // Each of these flags is present in the animation, but on different values. The query asks for
    // one value that has them all, so it finds none.
    EXPECT_FALSE(animation.HasValueWithFlags(InstancedValue::kFlagNotOwned | InstancedValue::kFlagControlValue));
    EXPECT_FALSE(animation.IsConstant());
    EXPECT_FALSE(animation.IsEmpty());
    // With no values there is nothing that could vary, so an empty animation counts as constant.
    EXPECT_TRUE(Animation().IsConstant() && Animation().IsEmpty());

    // A value not owned leaves the list and lives on; an owned one dies.
    const auto living = StillTrack::sLiving;
    // A copy of the pointer is passed because removal sets its argument to null. The original is
    // needed again below, for the second removal and the delete.
    InstancedValue* removed = borrowed;
    animation.RemoveAnimatedValue(removed);
    EXPECT_EQ(removed, nullptr);
    EXPECT_EQ(StillTrack::sLiving, living);
    EXPECT_EQ(animation.GetValueCount(), 3u);
    // The additive value moves up from index 3 to 2 as the gap closes; it is not swapped into the
    // free place.
    EXPECT_EQ(animation.GetValue(2), additive) << "the order stays";
    removed = plain;
    animation.RemoveAnimatedValue(removed);
    // This value was owned, so removing it also destroys it and the count falls by one.
    EXPECT_EQ(StillTrack::sLiving, living - 1);
    // The track is still alive but no longer listed. Removal then changes neither the list nor the
    // pointer, so a caller can tell from a pointer that is not null that nothing was removed.
    InstancedValue* absent = borrowed;
    animation.RemoveAnimatedValue(absent);
    EXPECT_EQ(absent, borrowed) << "a value not listed is left alone";
    EXPECT_EQ(animation.GetValueCount(), 2u);
    // The animation gave this track up without destroying it, so the test has to do so.
    delete borrowed;
}

// The description's copy moves the values; generic copies of property
// values never reach it, so the source keeps them, and containers cannot
// copy animations at all.
static_assert(!std::is_copy_constructible_v<Animation>);

TEST(AnimationCopies, TheDescriptionMovesAndPropertyCopiesRefuse) {
    Animation source;
    source.mName = Symbol("wave.anm");
    source.mLength = 2.0f;
    // A version other than 0, so that the 0 found in the moved animation shows that this field is
    // not carried over.
    source.mVersion = 4;
    InstancedValue* const value = AddTrack(source, "glow", 0);
    MetaClassDescription* const type = GetMetaClassDescription<Animation>();

    PropertySet props;
    // The set refuses the animation and returns false. The source must still have its value
    // afterwards, which shows that the refusal comes before any move.
    EXPECT_FALSE(props.SetKeyValue(Symbol("anim"), &source, type, true));
    EXPECT_EQ(source.GetValueCount(), 1u);

    // Raw aligned storage for the description to build in. As the memory is on the stack, the
    // object is ended with Destroy at the bottom and not with Delete, which would also free it.
    alignas(Animation) unsigned char storage[sizeof(Animation)];
    type->CopyConstruct(storage, &source);
    auto* const moved = reinterpret_cast<Animation*>(storage);
    EXPECT_EQ(source.GetValueCount(), 0u);
    ASSERT_EQ(moved->GetValueCount(), 1u);
    // The same address as before: the value was handed over, not cloned, and now dies with the
    // moved animation.
    EXPECT_EQ(moved->GetValue(0), value);
    EXPECT_EQ(moved->mName, Symbol("wave.anm"));
    EXPECT_EQ(moved->mLength, 2.0f);
    EXPECT_EQ(moved->mVersion, 0) << "the version is not taken";
    type->Destroy(moved);
}

// Get returns a table of ones with at least the number of entries asked for. The pointers it hands
// out must stay readable after a larger request has led to another table.
TEST(AnimationFullWeightsTest, CoversTheLargestSkeletonAndKeepsEarlierTables) {
    const float* const first = AnimationFullWeights::Get(4);
    // Only 4 entries were requested, yet the table already reaches kInitialCount, so its last
    // initial entry can be read.
    EXPECT_EQ(first[AnimationFullWeights::kInitialCount - 1], 1.0f);
    // Well beyond the initial size, so the first table cannot serve the request, and not a whole
    // multiple of it, so the tail past the last full multiple is covered as well.
    const uint32_t large = 3 * AnimationFullWeights::kInitialCount + 5;
    const float* const grown = AnimationFullWeights::Get(large);
    EXPECT_TRUE(std::all_of(grown, grown + large, [](float w) { return w == 1.0f; }));
    EXPECT_EQ(first[0], 1.0f) << "a table handed out before stays readable";
    // A small request is answered from the current, larger table, not from the first one and not
    // from a new one made to size.
    EXPECT_EQ(AnimationFullWeights::Get(10), grown);
}

} // namespace
