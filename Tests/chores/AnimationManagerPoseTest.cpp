// The animation manager hands its skeleton values to the agent's skeleton
// instance, which poses the joints: the written bones blend from their
// stored placements by their contributions, and the joints keep their last
// placement once nothing drives them.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/playback/PlaybackController.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Writes one placement into one bone with the contribution it is given.
class OneBonePose final : public AnimationValueInterfaceBase {
public:
    OneBonePose(int32_t bone, const Transform& placement) : mBone(bone), mPlacement(placement) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    // The weights array holds one contribution per bone, so it is indexed by the bone and not read
    // as a single number. Only this value's bone is written; the placement and coverage of the
    // others stay as the caller left them.
    void ComputeValue(void* out, PlaybackController*, float, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        pose.SetBoneTransform(mBone, mPlacement);
        // Null weights count as full contribution. The coverage written here is what sets how far
        // the bone moves from its stored placement.
        pose.GetCoverage()[mBone] = weights ? weights[mBone] : 1.0f;
    }

private:
    // Indexes both the pose and the weights, so it must be below the skeleton's bone count.
    int32_t mBone;
    Transform mPlacement;
};

using ManagerPose = ChoresPoseFixture;

TEST_F(ManagerPose, SkeletonValuesDriveTheJointsUntilTheyStop) {
    const Transform shoulder(Quaternion(), Vector3(0.4f, 1.3f, 0.0f));
    // Components run x, y, z, w, so this is a half turn about z. The translation equals the
    // shoulder's, which means any contribution must leave the arm's position alone and only the
    // rotation tells the cases apart.
    const Transform raised(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(0.4f, 1.3f, 0.0f));
    Animation wave;
    wave.AddAnimatedValue(std::make_unique<OneBonePose>(1, raised));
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
        const Handle<Skeleton> skeleton = HoldSkeleton((std::string(c.what) + ".skl").c_str(),
                                                       {{Symbol("root"), -1, Transform()}, {Symbol("arm"), 0, shoulder}});
        Agent& agent = MakeAgent(c.what);
        // The instance has to exist before the animation is applied, since an agent without a
        // skeleton has its skeleton values left out.
        SkeletonInstance* const instance = Skeleton::CreateInstance(&agent, *agent.GetNode(), skeleton);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->GetBoneCount(), 2u);
        AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
        ASSERT_NE(manager, nullptr);

        Ptr<PlaybackController> controller = MakeController(0);
        controller->SetContribution(c.contribution);
        manager->ApplyAnimation(controller, &wave, AnimationManager::kPartsAll);
        FrameTimer::AdvanceFrameCounter();
        manager->Update(AnimationManager::kPartSkeleton);
        const Transform& arm = instance->GetNodeData(1).mCurrentTransform;
        MathExpect::ExpectNear(arm.mTrans, shoulder.mTrans);
        // A quaternion and its negative are the same rotation, hence the absolute value. The
        // tolerance of 1e-4 on the dot allows about 0.028 radians of error.
        EXPECT_NEAR(std::abs(arm.mRot.Dot(c.rotation)), 1.0f, 1e-4f);
        // Nothing writes the root, so it must stay at the origin.
        MathExpect::ExpectNear(instance->GetNodeData(0).mCurrentTransform.mTrans, Vector3());

        // The same animation serves both cases, so it is taken off this agent before the next one
        // applies it.
        manager->RemoveAnimation(&wave);
        FrameTimer::AdvanceFrameCounter();
        manager->Update(AnimationManager::kPartSkeleton);
        // A joint that fell back to rest would fail here: identity gives a dot of 0 against the
        // full case and about 0.707 against the half case.
        EXPECT_NEAR(std::abs(instance->GetNodeData(1).mCurrentTransform.mRot.Dot(c.rotation)), 1.0f, 1e-4f)
            << "kept";
    }
}

// Bone tracks gather into a compound per animation that the mixer's entry
// owns: two animations of one priority hold the arm at the per-bone
// average; removing one leaves the other's, killing the last leaves the
// arm where it was (each compound deleted once).
TEST_F(ManagerPose, BoneTracksOfOnePriorityAverage) {
    const Handle<Skeleton> skeleton = HoldSkeleton(
        "arm2.skl", {{Symbol("root"), -1, Transform()}, {Symbol("arm"), 0, Transform(Quaternion(), {0.4f, 1.3f, 0})}});
    Agent& agent = MakeAgent("keeper");
    SkeletonInstance* const instance = Skeleton::CreateInstance(&agent, *agent.GetNode(), skeleton);
    ASSERT_NE(instance, nullptr);
    // Builds a turn about z from the half angle; a quarter turn gives (0, 0, 0.7071, 0.7071).
    const auto turn = [](float radians) {
        return Quaternion(0.0f, 0.0f, std::sin(radians / 2), std::cos(radians / 2));
    };
    // The track finds its joint by name, so the symbol must match the skeleton's "arm". Ownership
    // passes to the animation that receives it.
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
    // The priorities must be equal for the two to average; with different ones the higher would
    // win at full contribution.
    Ptr<PlaybackController> first = MakeController(3), second = MakeController(3);
    manager->ApplyAnimation(first, &still, AnimationManager::kPartsAll);
    manager->ApplyAnimation(second, &raised, AnimationManager::kPartsAll);

    // Inverts the turn helper, which works only while the arm rotates purely about z. It reads the
    // joint afresh on each call, so it can follow every update.
    const auto armTurn = [instance] {
        const Quaternion& rotation = instance->GetNodeData(1).mCurrentTransform.mRot;
        return 2.0f * std::atan2(rotation.z, rotation.w);
    };
    FrameTimer::AdvanceFrameCounter();
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(armTurn(), float(M_PI) / 4, 1e-4f) << "halfway between the two";
    MathExpect::ExpectNear(instance->GetNodeData(1).mCurrentTransform.mTrans, Vector3(0.4f, 1.3f, 0.0f));

    manager->RemoveAnimation(&still);
    FrameTimer::AdvanceFrameCounter();
    manager->Update(AnimationManager::kPartSkeleton);
    // If the removed animation still counted, this would read a quarter of pi again.
    EXPECT_NEAR(armTurn(), float(M_PI) / 2, 1e-4f);

    // Ends the last animation through its controller instead of the manager, so both ways of
    // stopping are exercised.
    second->Kill();
    FrameTimer::AdvanceFrameCounter();
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(armTurn(), float(M_PI) / 2, 1e-4f) << "kept";
}

} // namespace
