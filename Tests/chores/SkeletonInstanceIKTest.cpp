// A skeleton instance's inverse kinematics and extra nodes: the two pose
// evaluations around the solve, the IK list kept per controller, IK objects
// let go when the instance dies first, and extra nodes posed by their own
// values (one hung above a bone turns the bone's subtree).

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/IKSkeleton.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/playback/PlaybackController.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace SkeletonInstanceIKTest {

using Log = std::vector<std::string>;

Quaternion TurnZ(float radians) { return {0.0f, 0.0f, std::sin(radians / 2), std::cos(radians / 2)}; }

// Records the solve and its own deletion.
class RecordingIKSkeleton final : public IKSkeleton {
public:
    static inline Log* spLog = nullptr;
    static inline int sAlive = 0;

    RecordingIKSkeleton() { ++sAlive; }
    ~RecordingIKSkeleton() override { --sAlive; }
    void SetSkeletonInstance(SkeletonInstance* instance) override { mpInstance = instance; }
    IKChain* CreateChain(const Symbol&, int32_t, bool) override { return nullptr; }
    void Solve(SkeletonInstance* instance) override {
        EXPECT_EQ(instance, mpInstance);
        if (spLog)
            spLog->push_back("solve");
    }
    bool GetBoneTransform(const Symbol&, Transform&) override { return false; }

    static IKSkeleton* Create() { return new RecordingIKSkeleton(); }

private:
    SkeletonInstance* mpInstance = nullptr;
};

// Drives one joint; its solved flag is what the pose value reads.
class RecordingIKObject final : public SkeletonIKObject {
public:
    RecordingIKObject(SkeletonInstance& instance, PlaybackController& controller, const char* joint, Log& log)
        : mpInstance(&instance), mpController(&controller), mJoint(joint), mLog(log) {}

    void PrepareSolve() override { mLog.push_back("prepare"); }
    void ReadSolvedJoints() override {
        mLog.push_back("read");
        mbSolved = true;
    }
    void ClearSolvedWeights() override {
        mLog.push_back("clear");
        mbSolved = false;
    }
    void MarkIKJoints() override {
        if (SklNodeData* const entry = mpInstance ? mpInstance->FindNodeEntry(mJoint) : nullptr)
            entry->mFlags |= SklNodeData::kFlagIKDriven;
    }
    void Detach() override {
        ++mDetachCount;
        mpInstance = nullptr;
        mpController = nullptr;
    }
    PlaybackController* GetIKController() const override { return mpController.Get(); }
    void Restart(PlaybackController& controller) { mpController = &controller; }

    bool mbSolved = false;
    int mDetachCount = 0;

private:
    SkeletonInstance* mpInstance;
    Ptr<PlaybackController> mpController;
    Symbol mJoint;
    Log& mLog;
};

// Poses the arm (bone 1): the solved placement once its IK object has read
// the solve, else the animated one, asking for a solve when told to.
class ArmPose final : public AnimationValueInterfaceBase {
public:
    ArmPose(SkeletonInstance& instance, const RecordingIKObject*& object, Log& log, bool bRequest)
        : mInstance(instance), mpObject(object), mLog(log), mbRequest(bRequest) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float*) override {
        const bool bSolved = mpObject && mpObject->mbSolved;
        mLog.push_back(bSolved ? "evaluate solved" : "evaluate");
        if (!bSolved && mbRequest)
            mInstance.RequestIKSolve();
        auto& pose = *static_cast<SkeletonPose*>(out);
        pose.SetBoneTransform(1, {bSolved ? kSolved : kAnimated, kArmOffset});
        pose.GetCoverage()[1] = 1.0f;
    }

    static inline const Vector3 kArmOffset{1.0f, 0.0f, 0.0f};
    static inline const Quaternion kAnimated = TurnZ(0.5f);
    static inline const Quaternion kSolved = TurnZ(-1.0f);

private:
    SkeletonInstance& mInstance;
    const RecordingIKObject*& mpObject;
    Log& mLog;
    bool mbRequest;
};

class RecordingIKSkeletonFactory final : public IKSkeletonFactory {
public:
    IKSkeleton* CreateIKSkeleton() override { return RecordingIKSkeleton::Create(); }
};

class SkeletonInstanceIK : public ChoresPoseFixture {
protected:
    void SetUp() override {
        ChoresPoseFixture::SetUp();
        mpFactory = std::make_unique<ScopedService<IKSkeletonFactory>>(mFactory);
        RecordingIKSkeleton::spLog = &mLog;
    }
    void TearDown() override {
        ChoresPoseFixture::TearDown();
        RecordingIKSkeleton::spLog = nullptr;
        mpFactory.reset();
        EXPECT_EQ(RecordingIKSkeleton::sAlive, 0) << "every IK skeleton deleted";
    }

    RecordingIKSkeletonFactory mFactory;
    std::unique_ptr<ScopedService<IKSkeletonFactory>> mpFactory;

    // root at the agent, arm one unit along x, hand one unit further.
    SkeletonInstance& MakeRig(const char* name) {
        Agent& agent = MakeAgent(name);
        SkeletonInstance* const instance = Skeleton::CreateInstance(
            &agent, *agent.GetNode(),
            HoldSkeleton((std::string(name) + ".skl").c_str(),
                         {{Symbol("root"), -1, Transform()},
                          {Symbol("arm"), 0, Transform(Quaternion(), {1.0f, 0.0f, 0.0f})},
                          {Symbol("hand"), 1, Transform(Quaternion(), {1.0f, 0.0f, 0.0f})}}));
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetBoneCount(), 3u);
        return *instance;
    }

    Log mLog;
};

// The solve runs between the two evaluations only when a value asked for
// it; the second evaluation poses the IK-driven arm's node alone and leaves
// its stored pose at the animated placement.
TEST_F(SkeletonInstanceIK, SolvesBetweenTheEvaluationsOnlyWhenAsked) {
    const struct {
        const char* what;
        bool bRequest;
        Log expected;
        Quaternion armNode;
    } cases[] = {
        {"asked", true, {"evaluate", "prepare", "solve", "read", "evaluate solved", "clear"}, ArmPose::kSolved},
        {"not asked", false, {"evaluate", "evaluate"}, ArmPose::kAnimated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkeletonInstance& instance = MakeRig(c.bRequest ? "asker" : "quiet");
        const RecordingIKObject* objectSeen = nullptr;
        Animation animation;
        animation.AddAnimatedValue(std::make_unique<ArmPose>(instance, objectSeen, mLog, c.bRequest));
        Ptr<PlaybackController> controller = MakeController(0);
        AnimationManager::GetOrCreate(*instance.GetAgent())->ApplyAnimation(controller, &animation, AnimationManager::kPartsAll);
        RecordingIKObject object(instance, *controller, "arm", mLog);
        objectSeen = &object;
        instance.AddInverseKinematics(&object);
        ASSERT_NE(instance.GetIKSkeleton(), nullptr);
        EXPECT_NE(instance.GetNodeData(1).mFlags & SklNodeData::kFlagIKDriven, 0u);

        mLog.clear();
        instance.Update(false, true);
        EXPECT_EQ(mLog, c.expected);
        EXPECT_FALSE(instance.IsIKSolveRequested());
        MathExpect::ExpectNear(instance.GetNodeData(1).mNode.GetLocalTransform().mRot, c.armNode);
        MathExpect::ExpectNear(instance.GetNodeData(1).mCurrentTransform.mRot, ArmPose::kAnimated);
        // The hand follows the arm's node: one unit along the arm's turned x.
        const Vector3 hand = instance.GetNodeData(2).mNode.GetGlobalTransform().mTrans -
                             instance.GetNodeData(1).mNode.GetGlobalTransform().mTrans;
        MathExpect::ExpectNear(hand, c.armNode.Rotate({1.0f, 0.0f, 0.0f}));

        // A root-only update never solves.
        mLog.clear();
        instance.Update(true, true);
        EXPECT_TRUE(mLog.empty());
        controller->Kill();
        EXPECT_EQ(object.mDetachCount, 1);
        AnimationManager::Find(instance.GetAgent())->RemoveAnimation(&animation);
    }
}

// Stopping a controller drops its objects alone; the joints are marked
// again by the objects left, and the IK skeleton goes with the last one. A
// controller stopped again, or one left by a restarted object, reaches
// nothing.
TEST_F(SkeletonInstanceIK, StoppingAControllerDropsOnlyItsObjects) {
    SkeletonInstance& instance = MakeRig("reacher");
    Ptr<PlaybackController> first = MakeController(0), second = MakeController(0);
    RecordingIKObject arm(instance, *first, "arm", mLog), root(instance, *first, "root", mLog),
        hand(instance, *second, "hand", mLog);
    for (RecordingIKObject* object : {&arm, &root, &hand})
        instance.AddInverseKinematics(object);
    instance.AddInverseKinematics(&hand);
    EXPECT_EQ(instance.GetIKObjects().GetCount(), 3u) << "an object added twice is listed once";
    ASSERT_NE(instance.GetIKSkeleton(), nullptr);

    const auto driven = [&instance] {
        std::vector<bool> flags;
        for (uint32_t joint = 0; joint < instance.GetBoneCount(); ++joint)
            flags.push_back((instance.GetNodeData(joint).mFlags & SklNodeData::kFlagIKDriven) != 0);
        return flags;
    };
    EXPECT_EQ(driven(), (std::vector<bool>{true, true, true}));

    first->StopAndFinish();
    EXPECT_EQ(arm.mDetachCount, 1);
    EXPECT_EQ(root.mDetachCount, 1);
    EXPECT_EQ(hand.mDetachCount, 0);
    EXPECT_EQ(instance.GetIKObjects().GetHead(), &hand);
    EXPECT_EQ(driven(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(instance.HasIKSkeleton());

    first->Play();
    first->StopAndFinish();
    EXPECT_EQ(arm.mDetachCount, 1) << "the stop callback left the first controller";

    second->StopAndFinish();
    EXPECT_EQ(hand.mDetachCount, 1);
    EXPECT_TRUE(instance.GetIKObjects().IsEmpty());
    EXPECT_FALSE(instance.HasIKSkeleton());
    EXPECT_EQ(RecordingIKSkeleton::sAlive, 0);
    EXPECT_EQ(driven(), (std::vector<bool>{false, false, false}));
}

// The instance going first detaches its objects and leaves no callback on
// their controllers (a stop afterwards would reach freed memory).
TEST_F(SkeletonInstanceIK, InstanceDestroyedFirstDetachesItsObjects) {
    SkeletonInstance& instance = MakeRig("shortlived");
    Ptr<PlaybackController> controller = MakeController(0), earlier = MakeController(0);
    RecordingIKObject arm(instance, *earlier, "arm", mLog), hand(instance, *controller, "hand", mLog);
    instance.AddInverseKinematics(&arm);
    instance.AddInverseKinematics(&hand);
    // Restarted under another controller, the arm stays listed once.
    arm.Restart(*controller);
    instance.AddInverseKinematics(&arm);
    EXPECT_EQ(instance.GetIKObjects().GetCount(), 2u);
    ASSERT_NE(instance.GetIKSkeleton(), nullptr);

    Agent::DestroyAgent(mAgents.back());
    mAgents.pop_back();
    EXPECT_EQ(arm.mDetachCount, 1);
    EXPECT_EQ(hand.mDetachCount, 1);
    EXPECT_EQ(RecordingIKSkeleton::sAlive, 0);
    controller->Stop();
    earlier->Stop();
}

// An extra node hung between a bone and its parent turns the bone's subtree
// by the single-node values named after it, blended from the identity by
// their contribution; the values stay out of the skeleton pose, and once
// they go the node returns to the identity.
TEST_F(SkeletonInstanceIK, ExtraNodeAboveABoneTurnsItsSubtree) {
    constexpr float kQuarter = float(M_PI) / 2;
    const struct {
        const char* what;
        float contribution;
        float turn;
        // The track reaches the agent inside a mixer of its own.
        bool bInMixer;
        // Blending from its stored pose, with an IK skeleton: the frame's
        // update blends once, and the node keeps its pose when nothing
        // drives it.
        bool bFromPose;
    } cases[] = {{"full", 1.0f, kQuarter, false, false},
                 {"half", 0.5f, kQuarter / 2, false, false},
                 {"none", 0.0f, 0.0f, false, false},
                 {"mixed", 0.5f, kQuarter / 2, true, false},
                 {"from pose", 0.5f, kQuarter / 2, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkeletonInstance& instance = MakeRig(c.what);
        SklNodeData& arm = instance.GetNodeData(1);
        EXPECT_EQ(instance.FindOrAddExtraNode(Symbol("ArmTurn"), false), nullptr);
        SkeletonExtraNode* const extra = instance.FindOrAddExtraNode(Symbol("ArmTurn"), true);
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(instance.FindOrAddExtraNode(Symbol("ArmTurn"), false), extra);
        EXPECT_EQ(extra->mNode.GetAgent(), instance.GetAgent());
        EXPECT_EQ(extra->mNode.GetParent(), nullptr) << "hung by its maker";
        ASSERT_TRUE(extra->mNode.Attach(arm.mNode.GetParent(), false));
        ASSERT_TRUE(arm.mNode.Attach(&extra->mNode, false));
        if (c.bFromPose) {
            extra->mFlags |= SklNodeData::kFlagBlendFromPose;
            ASSERT_NE(instance.GetIKSkeleton(), nullptr);
        }

        auto track = std::make_unique<KeyframedValue<Transform>>(Symbol("ArmTurn"));
        track->SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
        track->AddSample(0.0f, Transform(TurnZ(float(M_PI) / 2), Vector3()), eTangentKnot);
        AnimationManager* const manager = AnimationManager::GetOrCreate(*instance.GetAgent());
        Ptr<PlaybackController> controller = MakeController(0);
        controller->SetContribution(c.contribution);
        // Outlives the animation, whose mixer holds it under a controller
        // of its own at full contribution.
        std::unique_ptr<KeyframedValue<Transform>> heldTrack;
        Ptr<PlaybackController> trackController = MakeController(0);
        Animation animation;
        if (c.bInMixer) {
            std::unique_ptr<AnimationMixer<Transform>> mixer(new AnimationMixer<Transform>());
            ASSERT_NE(mixer, nullptr);
            mixer->SetName(Symbol("ArmTurn"));
            mixer->SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
            heldTrack = std::move(track);
            mixer->AddValue(trackController.Get(), heldTrack.get(), nullptr, nullptr);
            animation.AddAnimatedValue(std::move(mixer));
        } else {
            animation.AddAnimatedValue(std::move(track));
        }
        manager->ApplyAnimation(controller, &animation, AnimationManager::kPartsAll);
        FrameTimer::AdvanceFrameCounter();
        manager->Update(AnimationManager::kPartSkeleton);
        instance.Update(false, false);

        MathExpect::ExpectNear(extra->mNode.GetLocalTransform().mRot, TurnZ(c.turn), 1e-4f);
        MathExpect::ExpectNear(instance.GetNodeData(2).mNode.GetGlobalTransform().mTrans,
                               TurnZ(c.turn).Rotate({2.0f, 0.0f, 0.0f}), 1e-4f);

        manager->RemoveAnimation(&animation);
        FrameTimer::AdvanceFrameCounter();
        manager->Update(AnimationManager::kPartSkeleton);
        const Quaternion resting = c.bFromPose ? TurnZ(c.turn) : Quaternion::Identity;
        MathExpect::ExpectNear(extra->mNode.GetLocalTransform().mRot, resting, 1e-4f);
    }
}

// Whatever order the extra nodes were made in, sorting puts every node
// after its ancestors; parent entries answer for bones only.
TEST_F(SkeletonInstanceIK, SortingPutsParentsFirst) {
    const std::vector<std::vector<const char*>> orders = {
        {"a", "b", "c", "loose"}, {"c", "b", "a", "loose"}, {"b", "loose", "c", "a"}, {"loose", "c", "a", "b"}};
    for (const auto& order : orders) {
        SkeletonInstance& instance = MakeRig((std::string("sorted") + order[0] + order[1]).c_str());
        for (const char* name : order)
            instance.FindOrAddExtraNode(Symbol(name), true);
        const auto node = [&instance](const char* name) {
            return &instance.FindOrAddExtraNode(Symbol(name), false)->mNode;
        };
        // a above b above c; "loose" hangs nowhere.
        ASSERT_TRUE(node("b")->Attach(node("a"), false));
        ASSERT_TRUE(node("c")->Attach(node("b"), false));

        instance.SortExtraNodes();
        std::vector<Symbol> sorted;
        const LinkedList<SkeletonExtraNode, 0>& extras = instance.GetExtraNodes();
        for (SkeletonExtraNode* extra = extras.GetHead(); extra; extra = extras.Next(extra))
            sorted.push_back(extra->mNode.GetName());
        ASSERT_EQ(sorted.size(), 4u);
        const auto at = [&sorted](const char* name) { return std::find(sorted.begin(), sorted.end(), Symbol(name)); };
        EXPECT_LT(at("a"), at("b")) << order[0] << order[1] << order[2];
        EXPECT_LT(at("b"), at("c")) << order[0] << order[1] << order[2];
    }

    SkeletonInstance& instance = MakeRig("parents");
    SkeletonExtraNode* const extra = instance.FindOrAddExtraNode(Symbol("x"), true);
    SklNodeData stranger;
    const struct {
        const SklNodeData* entry;
        const SklNodeData* parent;
    } cases[] = {{&instance.GetNodeData(0), nullptr},
                 {&instance.GetNodeData(1), &instance.GetNodeData(0)},
                 {&instance.GetNodeData(2), &instance.GetNodeData(1)},
                 {extra, nullptr},
                 {&stranger, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(instance.GetParentEntry(*c.entry), c.parent);
}

} // namespace SkeletonInstanceIKTest
