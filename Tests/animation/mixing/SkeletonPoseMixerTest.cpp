// The skeleton-pose mixer over small fixture skeletons: layers of equal
// priority average per bone, layers merge by coverage, transition maps remap
// weights per resource group, additive contributions compose on top, and
// per-bone values gather into compounds the mixer owns.

#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/animation/values/TransitionMap.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/playback/PlaybackController.h"

#include "../../support/ScratchHeapTest.h"
#include "../values/templates/HandleRegistryScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Mixer = AnimationMixer<SkeletonPose>;

struct MixerDelete {
    void operator()(Mixer* mixer) const { delete mixer; }
};
using MixerPtr = std::unique_ptr<Mixer, MixerDelete>;

Skeleton MakeSkeleton(int32_t bones) {
    Skeleton skeleton;
    for (int32_t i = 0; i < bones; ++i) {
        skeleton.mBones.emplace_back(Symbol(i == 0 ? "root" : "bone"), i - 1, Transform());
        skeleton.mEntries.AddElement();
    }
    return skeleton;
}

Quaternion TurnZ(float radians) { return Quaternion(0.0f, 0.0f, std::sin(radians / 2), std::cos(radians / 2)); }

// Writes one transform into every bone it has, each covered by the weight the
// mix gives it; an additive one writes its delta and its pass-through. It
// keeps what the mix handed it.
class PoseValue final : public AnimationValueInterfaceBase {
public:
    explicit PoseValue(const Transform& transform, bool bAdditive = false, float passThrough = 1.0f)
        : mTransform(transform), mPassThrough(passThrough) {
        if (bAdditive)
            SetFlagBits(kFlagAdditive);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        ++mComputes;
        mTime = time;
        mbVisible = (controller->GetFlags() & PlaybackController::kFlagOutputVisible) != 0;
        mWeights.assign(weights, weights + pose.GetSlotCount());
        float sum = 0.0f;
        const int32_t bones = pose.GetSkeleton().GetBoneCount();
        for (int32_t bone = 0; bone < bones; ++bone) {
            pose.StoreBone(bone, mTransform, bAdditive() ? 1.0f : weights[bone], bAdditive(), sum);
            if (bAdditive() && pose.GetPassThrough())
                pose.GetPassThrough()[bone] = mPassThrough;
        }
        pose.FinishStore(bAdditive(), sum);
    }
    bool bAdditive() const { return IsAdditive(); }

    Transform mTransform;
    float mPassThrough;
    int32_t mComputes = 0;
    float mTime = -1.0f;
    bool mbVisible = false;
    std::vector<float> mWeights;
};

// A per-bone Transform value, named after its bone.
class BoneValue final : public AnimationValueInterfaceBase {
public:
    BoneValue(const char* bone, bool bAdditive) : AnimationValueInterfaceBase(Symbol(bone)) {
        SetFlagBits(kFlagNoCollectName | (bAdditive ? kFlagAdditive : 0u));
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

class SkeletonPoseMixing : public ScratchHeapTest {
protected:
    void SetUp() override {
        ScratchHeapTest::SetUp();
        UseScratchHeap(1 << 20);
    }
    void TearDown() override {
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
        ScratchHeapTest::TearDown();
    }

    Ptr<PlaybackController> MakeController(int32_t priority, float contribution) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetPriority(priority);
        controller->SetContribution(contribution);
        controller->Play();
        mControllers.push_back(controller);
        return controller;
    }

    static MixerPtr MakeMixer() {
        MixerPtr mixer(Mixer::New());
        EXPECT_NE(mixer, nullptr);
        return mixer;
    }

    std::vector<Ptr<PlaybackController>> mControllers;
};

void ExpectTransform(const Transform& got, const Transform& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.mTrans.x, expected.mTrans.x, tolerance);
    EXPECT_NEAR(got.mTrans.y, expected.mTrans.y, tolerance);
    EXPECT_NEAR(got.mTrans.z, expected.mTrans.z, tolerance);
    EXPECT_NEAR(got.mRot.x, expected.mRot.x, tolerance);
    EXPECT_NEAR(got.mRot.y, expected.mRot.y, tolerance);
    EXPECT_NEAR(got.mRot.z, expected.mRot.z, tolerance);
    EXPECT_NEAR(got.mRot.w, expected.mRot.w, tolerance);
}

// A pose of both halves for the skeleton, in the test's scratch scope.
struct ScratchPose {
    explicit ScratchPose(Skeleton& skeleton) : mPose(skeleton) { mbAllocated = mPose.AllocateWithAdditive(mScope); }
    TempHeapScope mScope;
    SkeletonPose mPose;
    bool mbAllocated = false;
};

// Two full poses of one priority: half of each per bone, the rotation the
// plain (unnormalised) sum; coverage 1, full. A 0.5 layer above a full one:
// halfway translation and the normalised halfway rotation, coverage full.
TEST_F(SkeletonPoseMixing, LayersAverageAndMergeByCoverage) {
    Skeleton skeleton = MakeSkeleton(4);
    const Transform a(Quaternion::Identity, {2.0f, 0.0f, 0.0f});
    const Transform b(TurnZ(float(M_PI) / 2), {0.0f, 4.0f, 0.0f});
    const Quaternion sum = (Quaternion::Identity + b.mRot) * 0.5f;
    Quaternion normalised = sum;
    normalised.Normalize();
    const struct {
        const char* what;
        int32_t priorityB;
        float contributionB;
        Quaternion rotation;
    } cases[] = {
        {"one layer", 0, 1.0f, sum},
        {"half layer over a full one", 1, 0.5f, normalised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PoseValue first(a), second(b);
        MixerPtr mixer = MakeMixer();
        mixer->AddValue(MakeController(0, 1.0f).Get(), &first, nullptr, nullptr);
        mixer->AddValue(MakeController(c.priorityB, c.contributionB).Get(), &second, nullptr, nullptr);
        ScratchPose scratch(skeleton);
        ASSERT_TRUE(scratch.mbAllocated);
        SkeletonPose& pose = scratch.mPose;
        mixer->ComputeValue(&pose, nullptr, 0.0f, nullptr);
        for (int32_t bone = 0; bone < 4; ++bone) {
            ExpectTransform(pose.GetBoneTransform(bone), Transform(c.rotation, {1.0f, 2.0f, 0.0f}));
            EXPECT_FLOAT_EQ(pose.GetCoverage()[bone], 1.0f);
        }
        EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStateFull);
        EXPECT_EQ(first.mComputes, 1);
        EXPECT_EQ(second.mComputes, 1);
    }
}

// Below the lowest blocking priority a full layer ends the walk: lower
// contributions are not computed and the pose is that layer's.
TEST_F(SkeletonPoseMixing, AFullLayerInTheLowerRangeStopsTheWalk) {
    Skeleton skeleton = MakeSkeleton(4);
    PoseValue top(Transform(Quaternion::Identity, {1, 0, 0})), middle(Transform(TurnZ(1.0f), {0, 1, 0})),
        bottom(Transform(TurnZ(2.0f), {0, 0, 1}));
    MixerPtr mixer = MakeMixer();
    mixer->AddValue(MakeController(0, 1.0f).Get(), &bottom, nullptr, nullptr);
    mixer->AddValue(MakeController(5, 1.0f).Get(), &top, nullptr, nullptr);
    mixer->AddValue(MakeController(2, 1.0f).Get(), &middle, nullptr, nullptr);
    ScratchPose scratch(skeleton);
    ASSERT_TRUE(scratch.mbAllocated);
    SkeletonPose& pose = scratch.mPose;
    mixer->ComputeValue(&pose, nullptr, 0.0f, nullptr);
    EXPECT_EQ(top.mComputes, 1);
    EXPECT_EQ(middle.mComputes, 0);
    EXPECT_EQ(bottom.mComputes, 0);
    ExpectTransform(pose.GetBoneTransform(3), top.mTransform);
    EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStateFull);
}

// Under the skip-paused flag, a mix whose contributions are all paused
// leaves the result as it was, one contribution or several.
TEST_F(SkeletonPoseMixing, AllPausedLeavesTheResultUntouched) {
    Skeleton skeleton = MakeSkeleton(4);
    const Transform marker(TurnZ(0.3f), {7, 8, 9});
    for (const int32_t count : {1, 2}) {
        SCOPED_TRACE(count);
        PoseValue values[2] = {PoseValue(Transform{}), PoseValue(Transform{})};
        MixerPtr mixer = MakeMixer();
        mixer->SetFlagBits(AnimationMixerBase::kFlagSkipPaused);
        for (int32_t i = 0; i < count; ++i) {
            Ptr<PlaybackController> controller = MakeController(i, 1.0f);
            controller->Pause();
            mixer->AddValue(controller.Get(), &values[i], nullptr, nullptr);
        }
        ScratchPose scratch(skeleton);
        ASSERT_TRUE(scratch.mbAllocated);
        SkeletonPose& pose = scratch.mPose;
        pose.SetBoneTransform(2, marker);
        pose.GetCoverage()[2] = 0.25f;
        pose.SetCoverageState(SkeletonPose::eStatePartial);
        mixer->ComputeValue(&pose, nullptr, 0.0f, nullptr);
        ExpectTransform(pose.GetBoneTransform(2), marker);
        EXPECT_EQ(pose.GetCoverage()[2], 0.25f);
        EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStatePartial);
        EXPECT_EQ(values[0].mComputes + values[1].mComputes, 0);
    }
}

// Contributions are computed at their own controllers' times, whatever the
// mixer is asked at, with the output-visible flag set for the compute and
// restored after.
TEST_F(SkeletonPoseMixing, TheMixersOwnTimeChangesNothing) {
    Skeleton skeleton = MakeSkeleton(4);
    for (const int32_t count : {1, 2}) {
        SCOPED_TRACE(count);
        PoseValue values[2] = {PoseValue(Transform(TurnZ(0.5f), {1, 2, 3})), PoseValue(Transform{})};
        MixerPtr mixer = MakeMixer();
        for (int32_t i = 0; i < count; ++i) {
            Ptr<PlaybackController> controller = MakeController(count - i, 1.0f);
            controller->SetLength(10.0f);
            controller->SetTime(0.75f);
            mixer->AddValue(controller.Get(), &values[i], nullptr, nullptr);
        }
        std::vector<Transform> poses;
        for (const float time : {0.0f, 5.0f}) {
            ScratchPose scratch(skeleton);
            ASSERT_TRUE(scratch.mbAllocated);
            SkeletonPose& pose = scratch.mPose;
            mixer->ComputeValue(&pose, mControllers.back().Get(), time, nullptr);
            poses.push_back(pose.GetBoneTransform(1));
            EXPECT_FLOAT_EQ(values[0].mTime, 0.75f);
        }
        ExpectTransform(poses[0], poses[1], 0.0f);
        ExpectTransform(poses[0], values[0].mTransform);
        // Alone it computes with the flag set; in the lower range the flag is left.
        EXPECT_EQ(values[0].mbVisible, count == 1);
        EXPECT_EQ(mControllers.back()->GetFlags() & PlaybackController::kFlagOutputVisible, 0u);
    }
}

// An additive contribution of pass-through 1 only composes its delta; a
// controller mixing half of a full top layer leaves half passing through.
TEST_F(SkeletonPoseMixing, AdditiveContributionsComposeAndPassThrough) {
    Skeleton skeleton = MakeSkeleton(4);
    const Transform base(TurnZ(float(M_PI) / 2), {1, 0, 0});
    const Transform delta(Quaternion::Identity, {0, 1, 0});
    {
        PoseValue under(base), added(delta, true);
        MixerPtr mixer = MakeMixer();
        mixer->AddValue(MakeController(0, 1.0f).Get(), &under, nullptr, nullptr);
        mixer->AddValue(MakeController(1, 1.0f).Get(), &added, nullptr, nullptr);
        ScratchPose scratch(skeleton);
        ASSERT_TRUE(scratch.mbAllocated);
        SkeletonPose& pose = scratch.mPose;
        mixer->ComputeValue(&pose, nullptr, 0.0f, nullptr);
        EXPECT_TRUE(mixer->IsAdditive());
        ExpectTransform(pose.GetBoneTransform(0), base);
        ExpectTransform(pose.GetAdditiveTransform(0), delta);
        EXPECT_FLOAT_EQ(pose.GetPassThrough()[0], 1.0f);
        EXPECT_EQ(pose.GetPassThroughState(), SkeletonPose::eStateFull);
        EXPECT_TRUE(added.mbVisible);
    }
    // Under a layer that leaves half passing through, a lower additive
    // delta counts by what remains: half of its lift.
    {
        PoseValue top(base), lift(delta, true);
        MixerPtr mixer = MakeMixer();
        Ptr<PlaybackController> half = MakeController(2, 1.0f);
        half->SetAdditiveMix(0.5f);
        mixer->AddValue(half.Get(), &top, nullptr, nullptr);
        mixer->AddValue(MakeController(0, 1.0f).Get(), &lift, nullptr, nullptr);
        ScratchPose scratch(skeleton);
        ASSERT_TRUE(scratch.mbAllocated);
        SkeletonPose& pose = scratch.mPose;
        mixer->ComputeValue(&pose, nullptr, 0.0f, nullptr);
        EXPECT_EQ(lift.mComputes, 1);
        ExpectTransform(pose.GetBoneTransform(2), base);
        ExpectTransform(pose.GetAdditiveTransform(2), Transform(Quaternion::Identity, {0, 0.5f, 0}));
        EXPECT_FLOAT_EQ(pose.GetPassThrough()[2], 0.5f);
    }
    // Additive mix 0.5 on a full layer: (1 × 0.5 − 1) × 1 + 1 = 0.5.
    for (const int32_t count : {1, 2}) {
        SCOPED_TRACE(count);
        PoseValue top(base), under(Transform{});
        MixerPtr mixer = MakeMixer();
        Ptr<PlaybackController> controller = MakeController(1, 1.0f);
        controller->SetAdditiveMix(0.5f);
        mixer->AddValue(controller.Get(), &top, nullptr, nullptr);
        if (count == 2)
            mixer->AddValue(MakeController(0, 1.0f).Get(), &under, nullptr, nullptr);
        ScratchPose scratch(skeleton);
        ASSERT_TRUE(scratch.mbAllocated);
        SkeletonPose& pose = scratch.mPose;
        mixer->ComputeValue(&pose, nullptr, 0.0f, nullptr);
        for (int32_t bone = 0; bone < 4; ++bone)
            EXPECT_FLOAT_EQ(pose.GetPassThrough()[bone], 0.5f);
        EXPECT_EQ(pose.GetPassThroughState(), SkeletonPose::eStatePartial);
        ExpectTransform(pose.GetBoneTransform(0), base);
    }
}

// The remap of one bone: of the groups it belongs to by 0.5 or more, the
// first of the highest priority above -1, in key order.
TEST_F(SkeletonPoseMixing, TransitionEntriesApplyByMembershipAndPriority) {
    const auto curve = [](float value) {
        TransitionRemapper remapper;
        remapper.mRemapKeys.mSamples[0].mValue = value;
        remapper.mRemapKeys.mSamples[1].mValue = value;
        return remapper;
    };
    const struct {
        const char* what;
        float membershipA, membershipB;
        int32_t priorityA, priorityB;
        float weight;
    } cases[] = {
        {"membership exactly 0.5 counts", 0.5f, 0.0f, 0, 0, 0.25f},
        {"below 0.5 does not", 0.49f, 0.0f, 0, 0, 0.8f},
        {"priority -1 never applies", 1.0f, 0.0f, -1, 0, 0.8f},
        {"equal priorities: the first key", 1.0f, 1.0f, 2, 2, 0.25f},
        {"the higher priority", 1.0f, 1.0f, 2, 3, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Skeleton skeleton = MakeSkeleton(2);
        auto& membership = skeleton.mEntries[1].mResourceGroupMembership;
        membership[String("AG_A")] = c.membershipA;
        if (c.membershipB > 0.0f)
            membership[String("AG_B")] = c.membershipB;
        TransitionMap map;
        map.mTransitionRemappers[String("AG_B")] = {c.priorityB, curve(0.75f)};
        map.mTransitionRemappers[String("AG_A")] = {c.priorityA, curve(0.25f)};
        EXPECT_NEAR(Mixer::GetTransitionRemapWeight(map, skeleton, 1, 0.8f), c.weight, 1e-6f);
        EXPECT_FLOAT_EQ(Mixer::GetTransitionRemapWeight(map, skeleton, 0, 0.8f), 0.8f) << "no membership";
    }
}

// Through a contribution's handle: the member bone gets the remapped
// weight, the others and the slot past the skeleton's bones the plain one.
TEST_F(SkeletonPoseMixing, AContributionsTransitionMapRemapsItsBones) {
    HandleRegistryScope registry;
    Skeleton skeleton = MakeSkeleton(3);
    skeleton.mEntries[0].mResourceGroupMembership[String("AG_Head")] = 1.0f;
    auto* const map = static_cast<TransitionMap*>(GetMetaClassDescription<TransitionMap>()->New());
    ASSERT_NE(map, nullptr);
    TransitionMap::TransitionMapInfo& info = map->mTransitionRemappers[String("AG_Head")];
    info.mRemapper.mRemapKeys.mSamples[1].mValue = 0.5f;   // half at full contribution
    Handle<TransitionMap> handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol("head.tmap")),
                                               map, GetMetaClassDescription<TransitionMap>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);

    PoseValue value(Transform{});
    MixerPtr mixer = MakeMixer();
    const float table[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    mixer->AddValue(MakeController(0, 1.0f).Get(), &value, &handle, table);
    ScratchPose scratch(skeleton);
    ASSERT_TRUE(scratch.mbAllocated);
    SkeletonPose& pose = scratch.mPose;
    const float caller[4] = {1.0f, 1.0f, 0.5f, 1.0f};
    mixer->ComputeValue(&pose, nullptr, 0.0f, caller);
    ASSERT_EQ(value.mWeights.size(), 4u);
    EXPECT_NEAR(value.mWeights[0], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(value.mWeights[1], 0.5f);
    EXPECT_FLOAT_EQ(value.mWeights[2], 0.5f);
    EXPECT_FLOAT_EQ(value.mWeights[3], 1.0f);
    EXPECT_EQ(pose.GetContributionTable(), table);
    mixer.reset();
    handle.Clear();
}

// Per-bone values of one controller and additive flag share one compound
// that the mixer made and its entry owns; a whole-pose value of the same
// controller never takes them.
TEST_F(SkeletonPoseMixing, PerBoneValuesJoinOnlyCompoundsTheMixerMade) {
    PoseValue whole(Transform{});
    whole.SetName(Symbol("pose"));
    BoneValue arm("arm", false), head("head", false), lift("lift", true);
    MixerPtr mixer = MakeMixer();
    mixer->SetName(Symbol("SkeletonPose"));
    Ptr<PlaybackController> controller = MakeController(0, 1.0f);
    mixer->AddValue(controller.Get(), &whole, nullptr, nullptr);
    mixer->AddValue(controller.Get(), &arm, nullptr, nullptr);
    EXPECT_EQ(mixer->GetValueCount(), 2u) << "a compound of its own, not the whole pose";
    mixer->AddValue(controller.Get(), &head, nullptr, nullptr);
    EXPECT_EQ(mixer->GetValueCount(), 2u);
    mixer->AddValue(controller.Get(), &lift, nullptr, nullptr);
    EXPECT_EQ(mixer->GetValueCount(), 3u) << "the additive one makes a second compound";

    std::vector<const SkeletonPoseCompoundValue*> compounds;
    for (const AnimationMixerValueInfo* entry = mixer->GetInactiveList().mpHead; entry; entry = entry->mpNext) {
        if (entry->mpValue == &whole)
            continue;
        ASSERT_EQ(entry->mpValue->GetMetaClassDescription(), GetMetaClassDescription<SkeletonPoseCompoundValue>());
        const auto* const compound = static_cast<const SkeletonPoseCompoundValue*>(entry->mpValue);
        EXPECT_EQ(compound->GetMaker(), mixer.get());
        EXPECT_EQ(compound->GetKind(), uint32_t(AnimationValueInterfaceBase::eKindSkeletonPose));
        EXPECT_TRUE(compound->TestFlags(AnimationValueInterfaceBase::kFlagRuntime));
        EXPECT_EQ(compound->GetName(), Symbol("SkeletonPose"));
        compounds.push_back(compound);
    }
    ASSERT_EQ(compounds.size(), 2u);
    const bool bFirstAdditive = compounds[0]->IsAdditive();
    EXPECT_NE(bFirstAdditive, compounds[1]->IsAdditive());
    EXPECT_EQ(compounds[bFirstAdditive ? 1 : 0]->GetEntries().GetSize(), 2);
    EXPECT_EQ(compounds[bFirstAdditive ? 0 : 1]->GetAdditiveEntries().GetSize(), 1);

    Set<Symbol, std::less<Symbol>> names;
    mixer->CollectName(names);
    EXPECT_EQ(names.size(), 1u) << "bone values keep their names out, the mixer its own";
    EXPECT_EQ(names.count(Symbol("pose")), 1u);
    // The compounds go with their entries (the sanitiser checks the frees).
    EXPECT_TRUE(mixer->RemoveValues(controller.Get()));
    EXPECT_EQ(mixer->GetValueCount(), 0u);
}

// A skeleton beyond the first 512 bones reads full weights to its last
// bone, also where a full-weight table of 512 was handed in before the
// table grew.
TEST_F(SkeletonPoseMixing, TheFullWeightTableFitsTheSkeleton) {
    const float* const early = AnimationFullWeights::Get();
    Skeleton skeleton = MakeSkeleton(600);
    PoseValue value(Transform{});
    MixerPtr mixer = MakeMixer();
    mixer->AddValue(MakeController(0, 0.5f).Get(), &value, nullptr, early);
    ScratchPose scratch(skeleton);
    ASSERT_TRUE(scratch.mbAllocated);
    SkeletonPose& pose = scratch.mPose;
    mixer->ComputeValue(&pose, nullptr, 0.0f, early);
    ASSERT_EQ(value.mWeights.size(), 600u);
    EXPECT_EQ(value.mWeights[599], 0.5f);
    EXPECT_EQ(pose.GetCoverage()[599], 0.5f);
}

// The mixer's description: its name and New from the mixer pool.
TEST_F(SkeletonPoseMixing, DescriptionMakesMixers) {
    MetaClassDescription* const description = GetMetaClassDescription<Mixer>();
    EXPECT_STREQ(description->mpTypeInfoName, "class AnimationMixer<class SkeletonPose>");
    void* const object = description->New();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Mixer*>(object)->GetValueType(), GetMetaClassDescription<SkeletonPose>());
    description->Delete(object);
}

} // namespace
