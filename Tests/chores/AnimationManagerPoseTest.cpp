// The animation manager brings its skeleton values' poses to the agent's
// joints: the written bones blend over their rest placements by their
// contributions, and the joints go back to rest once nothing drives them.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/playback/PlaybackController.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Writes one placement into one bone with the contribution it is given.
class OneBonePose final : public AnimationValueInterfaceBase {
public:
    OneBonePose(int32_t bone, const Transform& placement) : mBone(bone), mPlacement(placement) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        pose.SetBoneTransform(mBone, mPlacement);
        pose.GetCoverage()[mBone] = weights ? weights[mBone] : 1.0f;
    }

private:
    int32_t mBone;
    Transform mPlacement;
};

using ManagerPose = ChoresPoseFixture;

TEST_F(ManagerPose, SkeletonValuesDriveTheJointsUntilTheyStop) {
    const Transform shoulder(Quaternion(), Vector3(0.4f, 1.3f, 0.0f));
    const Handle<Skeleton> skeleton =
        HoldSkeleton("arm.skl", {{Symbol("root"), -1, Transform()}, {Symbol("arm"), 0, shoulder}});
    Agent& agent = MakeAgent("waver");
    SkeletonInstance* const instance = SkeletonInstance::GetOrCreate(agent);
    ASSERT_NE(instance, nullptr);
    instance->SetSkeleton(skeleton);
    ASSERT_EQ(instance->GetBoneCount(), 2u);

    const Transform raised(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(0.4f, 1.3f, 0.0f));
    Animation wave;
    wave.AddAnimatedValue(std::make_unique<OneBonePose>(1, raised));
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);

    const struct {
        const char* what;
        float contribution;
        Quaternion rotation;
    } cases[] = {
        {"full", 1.0f, raised.mRot},
        // Half way from rest (identity) to a half turn about z: a quarter turn.
        {"half", 0.5f, Quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<PlaybackController> controller = MakeController(0);
        controller->SetContribution(c.contribution);
        manager->ApplyAnimation(controller, &wave, AnimationManager::kPartsAll);
        manager->Update(AnimationManager::kPartSkeleton);
        const Transform& arm = instance->GetNodeData(1).mCurrentTransform;
        MathExpect::ExpectNear(arm.mTrans, shoulder.mTrans);
        EXPECT_NEAR(std::abs(arm.mRot.Dot(c.rotation)), 1.0f, 1e-4f);
        MathExpect::ExpectNear(instance->GetNodeData(0).mCurrentTransform.mTrans, Vector3());

        manager->RemoveAnimation(&wave);
        manager->Update(AnimationManager::kPartSkeleton);
        EXPECT_NEAR(std::abs(instance->GetNodeData(1).mCurrentTransform.mRot.w), 1.0f, 1e-6f) << "back at rest";
    }
}

// Bone tracks gather into a compound per animation that the mixer's entry
// owns: two animations of one priority hold the arm at the per-bone
// average; removing one leaves the other's, killing the last returns the
// arm to rest (each compound deleted once).
TEST_F(ManagerPose, BoneTracksOfOnePriorityAverage) {
    const Handle<Skeleton> skeleton = HoldSkeleton(
        "arm2.skl", {{Symbol("root"), -1, Transform()}, {Symbol("arm"), 0, Transform(Quaternion(), {0.4f, 1.3f, 0})}});
    Agent& agent = MakeAgent("keeper");
    SkeletonInstance* const instance = SkeletonInstance::GetOrCreate(agent);
    ASSERT_NE(instance, nullptr);
    instance->SetSkeleton(skeleton);
    const auto turn = [](float radians) {
        return Quaternion(0.0f, 0.0f, std::sin(radians / 2), std::cos(radians / 2));
    };
    const auto armTrack = [](const Quaternion& rotation) {
        auto track = std::make_unique<KeyframedValue<Transform>>(Symbol("arm"));
        track->SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
        track->SetFlagBits(AnimationValueInterfaceBase::kFlagNoCollectName);
        track->AddSample(0.0f, Transform(rotation, {0.4f, 1.3f, 0.0f}), eTangentKnot);
        return track;
    };
    Animation still, raised;
    still.AddAnimatedValue(armTrack(Quaternion()));
    raised.AddAnimatedValue(armTrack(turn(float(M_PI) / 2)));
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);
    Ptr<PlaybackController> first = MakeController(3), second = MakeController(3);
    manager->ApplyAnimation(first, &still, AnimationManager::kPartsAll);
    manager->ApplyAnimation(second, &raised, AnimationManager::kPartsAll);

    const auto armTurn = [instance] {
        const Quaternion& rotation = instance->GetNodeData(1).mCurrentTransform.mRot;
        return 2.0f * std::atan2(rotation.z, rotation.w);
    };
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(armTurn(), float(M_PI) / 4, 1e-4f) << "halfway between the two";
    MathExpect::ExpectNear(instance->GetNodeData(1).mCurrentTransform.mTrans, Vector3(0.4f, 1.3f, 0.0f));

    manager->RemoveAnimation(&still);
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(armTurn(), float(M_PI) / 2, 1e-4f);

    second->Kill();
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(armTurn(), 0.0f, 1e-5f) << "back at rest";
}

} // namespace
