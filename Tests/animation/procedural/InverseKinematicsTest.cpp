// The IK animations on an agent's arm: started as a chore starts them, with
// the chore resource's keys, their values joining the agent's skeleton-pose
// mix and the skeleton instance's pose update solving between its two
// evaluations.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/mixing/IKSkeleton.h"
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaOperations.h"

#include "../../chores/ChoresAgentFixture.h"
#include "../../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

Quaternion TurnAboutZ(float radians) { return Quaternion(0.0f, 0.0f, std::sin(radians / 2), std::cos(radians / 2)); }

// The arm of IKTreeSkeletonTest: root, upper, lower and hand standing one
// unit apart straight up from the agent's node. The target animation turns
// upper and lower by 30° each about z, which puts the hand at
// (-0.5 - √3/2, 1 + √3/2 + 0.5, 0) in the agent's frame.
class InverseKinematicsArm : public ChoresAgentFixture {
protected:
    static constexpr float kHalfRoot3 = 0.8660254f;
    const Vector3 kReachedHand{-0.5f - kHalfRoot3, 1.5f + kHalfRoot3, 0.0f};

    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallProceduralServices();
        mbOwnHeap = !ThreadTempHeap::HasBlock();
        if (mbOwnHeap)
            ThreadTempHeap::Create(1 << 16);
        const Transform up(Quaternion(), Vector3(0.0f, 1.0f, 0.0f));
        const Handle<Skeleton> skeleton = HoldSkeleton(
            "ikarm.skl",
            {{Symbol("root"), -1, Transform()}, {Symbol("upper"), 0, up}, {Symbol("lower"), 1, up},
             {Symbol("hand"), 2, up}});
        mpAgent = &MakeAgent("reacher");
        mpInstance = Skeleton::CreateInstance(mpAgent, *mpAgent->GetNode(), skeleton);
        ASSERT_NE(mpInstance, nullptr);
        mpManager = AnimationManager::GetOrCreate(*mpAgent);
        ASSERT_NE(mpManager, nullptr);

        auto* const reach = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        reach->mLength = 2.5f;
        for (const char* joint : {"upper", "lower"}) {
            auto track = std::make_unique<KeyframedValue<Transform>>(Symbol(joint));
            track->SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
            track->AddSample(0.0f, Transform(TurnAboutZ(0.5235988f), up.mTrans), eTangentKnot);
            reach->AddAnimatedValue(std::move(track));
        }
        HandleObjectInfoRegistry::Get()->SetObject(mhReach, ResourceAddress(eResourceAddress_QbCache, Symbol("reach.anm")),
                                                   reach, GetMetaClassDescription<Animation>());
        mhReach.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);

        mpResource = std::make_unique<ChoreResource>();
        mpResource->mResourceProperties.SetKeyValue(Symbol("Target Node"), Symbol("hand"));
        mpResource->mResourceProperties.SetKeyValue(Symbol("Chain Length"), int32_t(3));
        mpIK.reset(new InverseKinematics);
        ASSERT_NE(mpIK, nullptr);
        mpIK->mhTargetAnimation = mhReach;
    }

    void TearDown() override {
        mpIK.reset();
        mpResource.reset();
        mhReach = Handle<Animation>();
        ChoresAgentFixture::TearDown();
        RemoveProceduralServices();
        if (mbOwnHeap)
            ThreadTempHeap::Destroy();
    }

    // Starts the object as a chore starts a resource on the agent, then
    // plays its values in the agent's mix.
    void Start(InverseKinematicsBase& object, const Ptr<PlaybackController>& controller) {
        AnimationInstancing record;
        record.mpTarget = mpManager;
        record.mpResource = mpResource.get();
        record.mpController = controller.Get();
        EXPECT_EQ(PerformMetaOperation(object.GetObjectPointer(), object.GetMetaClassDescription(), nullptr,
                                       eMetaOpChoreValue, nullptr, &record),
                  eMetaOp_Succeed);
        mpManager->ApplyAnimation(controller, &object.mAnimation, AnimationManager::kPartsAll);
    }

    void RunFrame() { mpInstance->Update(false, true); }

    Vector3 HandInAgentFrame() {
        Node& hand = mpInstance->FindNodeEntry(Symbol("hand"))->mNode;
        return hand.GetGlobalTransform().RelativeTo(mpAgent->GetNode()->GetGlobalTransform()).mTrans;
    }

    float Miss() { return (HandInAgentFrame() - kReachedHand).Length(); }

    IKAnimatedValue& Value(InverseKinematicsBase& object, uint32_t index) {
        return *static_cast<IKAnimatedValue*>(object.mAnimation.GetValue(index));
    }

    bool mbOwnHeap = false;
    Agent* mpAgent = nullptr;
    SkeletonInstance* mpInstance = nullptr;
    AnimationManager* mpManager = nullptr;
    Handle<Animation> mhReach;
    std::unique_ptr<ChoreResource> mpResource;
    std::unique_ptr<InverseKinematics> mpIK;
};

TEST_F(InverseKinematicsArm, TheChainBringsTheHandToTheTargetAnimationsPose) {
    const Ptr<PlaybackController> controller = MakeController(5);
    Start(*mpIK, controller);
    ASSERT_EQ(mpIK->mAnimation.GetValueCount(), 3u);
    EXPECT_EQ(mpIK->GetJointRecords().size(), 4u) << "every joint up to the top";
    for (const char* joint : {"upper", "lower", "hand"})
        EXPECT_NE(mpInstance->FindNodeEntry(Symbol(joint))->mFlags & SklNodeData::kFlagIKDriven, 0u) << joint;
    EXPECT_EQ(mpInstance->FindNodeEntry(Symbol("root"))->mFlags & SklNodeData::kFlagIKDriven, 0u);

    const float before = Miss();
    for (int frame = 0; frame < 20; ++frame) {
        controller->SetTime(0.05f * float(frame));
        RunFrame();
    }
    EXPECT_LT(Miss(), 0.01f * before);
    MathExpect::ExpectNear(HandInAgentFrame(), kReachedHand, 2e-3f);

    // Stopping the controller takes the object out; the joints are free again.
    controller->Kill();
    EXPECT_EQ(mpIK->GetSkeletonInstance(), nullptr);
    EXPECT_FALSE(mpInstance->HasIKSkeleton());
    EXPECT_EQ(mpInstance->FindNodeEntry(Symbol("hand"))->mFlags & SklNodeData::kFlagIKDriven, 0u);
}

// Without a solve a value lets everything beneath through and asks for a
// solve; with one it carries the solved joint at the given contribution.
TEST_F(InverseKinematicsArm, ValuesPassThroughUntilSolvedAndTakeOverAfter) {
    const Ptr<PlaybackController> controller = MakeController(5);
    Start(*mpIK, controller);
    IKAnimatedValue& lower = Value(*mpIK, 1);
    ASSERT_EQ(lower.GetName(), Symbol("lower"));
    IKSkeleton* const skeleton = mpInstance->GetIKSkeleton();
    ASSERT_NE(skeleton, nullptr);

    const auto compute = [&] {
        ComputedValue<Transform> out;
        const float contribution = 0.5f;
        lower.ComputeValue(&out, nullptr, 0.0f, &contribution);
        return out;
    };
    const ComputedValue<Transform> unsolved = compute();
    EXPECT_EQ(unsolved.mPosContribution, 0.0f);
    EXPECT_EQ(unsolved.mRotContribution, 0.0f);
    EXPECT_EQ(unsolved.mPassThrough, 1.0f);
    EXPECT_TRUE(mpInstance->IsIKSolveRequested());

    mpIK->PrepareSolve();
    skeleton->Solve(mpInstance);
    mpIK->ReadSolvedJoints();
    const ComputedValue<Transform> solved = compute();
    EXPECT_EQ(solved.mPosContribution, 0.5f);
    EXPECT_EQ(solved.mRotContribution, 0.5f);
    EXPECT_EQ(solved.mPassThrough, 0.0f);
    Transform bone;
    ASSERT_TRUE(skeleton->GetBoneTransform(Symbol("lower"), bone));
    MathExpect::ExpectNear(solved.mValue.mRot, bone.mRot);
    EXPECT_GT(std::abs(bone.mRot.z), 0.01f) << "the solve bent the joint";

    mpIK->ClearSolvedWeights();
    EXPECT_EQ(compute().mPassThrough, 1.0f);
}

// The solve continues from the last result while the time runs on; a time
// going backwards (the wrap of a loop) restarts it once from the pose.
TEST_F(InverseKinematicsArm, ALoopRestartsTheChainOnceAtTheWrap) {
    const Ptr<PlaybackController> controller = MakeController(5);
    Start(*mpIK, controller);
    controller->SetTime(0.1f);
    RunFrame();
    const float firstFrame = Miss();
    const struct {
        float time;
        bool bRestarts;
    } frames[] = {{0.3f, false}, {0.5f, false}, {0.5f, false}, {2.4f, false}, {0.05f, true}, {0.2f, false}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.time);
        const float before = Miss();
        controller->SetTime(frame.time);
        RunFrame();
        if (frame.bRestarts)
            EXPECT_NEAR(Miss(), firstFrame, 1e-4f);
        else
            EXPECT_LT(Miss(), before);
    }
}

// A shared object started again leaves its first skeleton instance, its
// first controller and the agent's mix before its values go.
TEST_F(InverseKinematicsArm, RestartingDetachesTheFirstStartFully) {
    const Ptr<PlaybackController> first = MakeController(5);
    Start(*mpIK, first);
    RunFrame();
    const Ptr<PlaybackController> second = MakeController(6);
    Start(*mpIK, second);
    EXPECT_EQ(mpInstance->GetIKObjects().GetCount(), 1u);
    EXPECT_EQ(mpIK->GetIKController(), second.Get());
    EXPECT_EQ(mpManager->GetControllerCount(), 1u);
    RunFrame();
    // The first controller no longer reaches the object.
    first->Kill();
    EXPECT_EQ(mpIK->GetSkeletonInstance(), mpInstance);
    RunFrame();
    EXPECT_TRUE(mpInstance->HasIKSkeleton());
}

// Started by a chore agent instance, the values join the chore's mix and
// reach the agent through it. Started again on the same instance, the object
// leaves the first start: the first controller no longer reaches it, and the
// values the chore's mix still holds under that controller carry nothing.
TEST_F(InverseKinematicsArm, AChoreStartReachesTheHandAndARestartLeavesTheFirstStart) {
    InstallAnimationMixerOperations();
    InstallAnimationMixerCreation<SkeletonPose>();
    auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
    chore->AddAgent(String("reacher"));
    Handle<Chore> choreHandle;
    HandleObjectInfoRegistry::Get()->SetObject(choreHandle,
                                               ResourceAddress(eResourceAddress_QbCache, Symbol("reach.chore")), chore,
                                               GetMetaClassDescription<Chore>());
    choreHandle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    const Ptr<PlaybackController> choreController = MakeController(5);
    ChoreInst* const inst = choreController->AttachChoreInst(ChoreInst::Create());
    ASSERT_NE(inst, nullptr);
    inst->SetChore(choreHandle);
    inst->SetController(choreController.Get());
    ChoreAgentInst* const agentInst = inst->AddAgentInst(mpAgent, 0, nullptr);
    ASSERT_NE(agentInst, nullptr);
    agentInst->ApplyToAgent();

    const Ptr<PlaybackController> first = MakeController(5);
    agentInst->StartResource(*mpResource, mpIK->GetObjectPointer(), mpIK->GetMetaClassDescription(), first.Get());
    ASSERT_NE(agentInst->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr), nullptr);
    const float before = Miss();
    for (int frame = 0; frame < 20; ++frame)
        RunFrame();
    EXPECT_LT(Miss(), 0.01f * before);

    const Ptr<PlaybackController> second = MakeController(5);
    agentInst->StartResource(*mpResource, mpIK->GetObjectPointer(), mpIK->GetMetaClassDescription(), second.Get());
    EXPECT_EQ(mpInstance->GetIKObjects().GetCount(), 1u);
    EXPECT_EQ(mpIK->GetIKController(), second.Get());
    for (int frame = 0; frame < 3; ++frame)
        RunFrame();
    first->Kill();
    EXPECT_EQ(mpIK->GetSkeletonInstance(), mpInstance);
    for (int frame = 0; frame < 20; ++frame)
        RunFrame();
    EXPECT_LT(Miss(), 0.01f * before);
    // The chore stops before its resource goes.
    second->Kill();
    choreController->Kill();
}

// The instance going first detaches its objects, which then ask nothing of
// it; the chore resource going first leaves the object no set to call.
TEST_F(InverseKinematicsArm, AnInstanceOrResourceGoingFirstLeavesTheObjectSafe) {
    const Ptr<PlaybackController> controller = MakeController(5);
    Start(*mpIK, controller);
    RunFrame();
    ASSERT_NE(mpIK->GetPropertySet(), nullptr);
    mpResource.reset();
    EXPECT_EQ(mpIK->GetPropertySet(), nullptr);

    ASSERT_TRUE(mpAgent->GetNode()->RemoveObjData(Symbol(), GetMetaClassDescription<SkeletonInstance>()));
    EXPECT_EQ(mpIK->GetSkeletonInstance(), nullptr);
    EXPECT_EQ(mpIK->GetIKController(), nullptr);
    EXPECT_EQ(mpManager->GetControllerCount(), 0u) << "the values left the mix";
    ComputedValue<Transform> out;
    const float contribution = 1.0f;
    Value(*mpIK, 0).ComputeValue(&out, nullptr, 0.0f, &contribution);
    EXPECT_EQ(out.mPassThrough, 1.0f);
    mpIK->PrepareSolve();
    mpIK->ReadSolvedJoints();
    mpIK.reset();
}

// Solved translations go back to animation space through the joint's
// scale; an axis scaled by nothing keeps its value, and a value whose name
// is no joint stays unsolved.
TEST_F(InverseKinematicsArm, ReadingSolvedJointsUndoesTheScaleAndSkipsLostJoints) {
    const Ptr<PlaybackController> controller = MakeController(5);
    Start(*mpIK, controller);
    auto stray = std::make_unique<IKAnimatedValue>(mpIK.get());
    stray->SetName(mpInstance->GetRootNode()->GetName());
    IKAnimatedValue* const strayValue = stray.get();
    mpIK->mAnimation.AddAnimatedValue(std::move(stray));
    mpInstance->FindNodeEntry(Symbol("lower"))->mScale = Vector3(0.0f, 2.0f, 4.0f);

    IKSkeleton* const skeleton = mpInstance->GetIKSkeleton();
    mpIK->PrepareSolve();
    skeleton->Solve(mpInstance);
    mpIK->ReadSolvedJoints();
    Transform bone;
    ASSERT_TRUE(skeleton->GetBoneTransform(Symbol("lower"), bone));
    MathExpect::ExpectNear(Value(*mpIK, 1).mTransform.mTrans,
                           Vector3(bone.mTrans.x, bone.mTrans.y / 2.0f, bone.mTrans.z / 4.0f));
    EXPECT_EQ(Value(*mpIK, 1).mSolvedWeight, 1.0f);
    ASSERT_TRUE(skeleton->GetBoneTransform(strayValue->GetName(), bone)) << "the root bone is in the solver";
    EXPECT_EQ(strayValue->mSolvedWeight, 0.0f);
}

// What a start builds from the keys: one value per joint from the end joint
// up to the chain length, and for "ik" a record for every joint up to the
// top; the chain is made even when no joint has the target's name.
TEST_F(InverseKinematicsArm, StartsBuildValuesAndRecordsFromTheKeys) {
    const struct {
        const char* what;
        bool bAttach;
        bool bTarget;
        const char* end;
        int32_t length;
        std::vector<Symbol> values;
        size_t records;
        bool bChain;
    } cases[] = {
        {"end alone", false, true, "hand", 1, {Symbol("hand")}, 4, true},
        {"no values", false, true, "hand", 0, {}, 4, true},
        {"below zero", false, true, "lower", -2, {}, 3, true},
        {"stops at the top", false, true, "hand", 9,
         {Symbol("hand"), Symbol("lower"), Symbol("upper"), Symbol("root")}, 4, true},
        {"no such joint", false, true, "nowhere", 2, {}, 0, true},
        {"no target animation", false, false, "hand", 2, {}, 0, false},
        {"attach", true, false, "hand", 2, {Symbol("hand"), Symbol("lower")}, 0, true},
        {"attach without values", true, false, "lower", 0, {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mpResource->mResourceProperties.SetKeyValue(Symbol("Target Node"), Symbol(c.end));
        mpResource->mResourceProperties.SetKeyValue(Symbol("Chain Length"), c.length);
        std::unique_ptr<InverseKinematicsBase> object;
        if (c.bAttach) {
            object.reset(new InverseKinematicsAttach);
        } else {
            auto* const ik = new InverseKinematics;
            if (c.bTarget)
                ik->mhTargetAnimation = mhReach;
            object.reset(ik);
        }
        const Ptr<PlaybackController> controller = MakeController(5);
        Start(*object, controller);
        std::vector<Symbol> names;
        for (uint32_t i = 0; i < object->mAnimation.GetValueCount(); ++i)
            names.push_back(object->mAnimation.GetValue(i)->GetName());
        EXPECT_EQ(names, c.values);
        if (!c.bAttach)
            EXPECT_EQ(static_cast<InverseKinematics&>(*object).GetJointRecords().size(), c.records);
        EXPECT_EQ(object->GetChain() != nullptr, c.bChain);
        controller->Kill();
    }
}

// The attach variant follows a node: here another agent's own node, placed
// where the target animation would put the hand.
TEST_F(InverseKinematicsArm, AnAttachChainFollowsAnotherAgentsNode) {
    Agent& marker = MakeAgent("marker");
    marker.GetNode()->SetLocalTransform(Transform(Quaternion(), kReachedHand));
    mpResource->mResourceProperties.SetKeyValue(Symbol("Attach Agent"), Symbol("marker"));
    mpResource->mResourceProperties.SetKeyValue(Symbol("Attach Node"), Symbol("default"));
    InverseKinematicsAttach attach;
    const Ptr<PlaybackController> controller = MakeController(5);
    Start(attach, controller);
    EXPECT_EQ(attach.FindAttachNode(), marker.GetNode());
    const float before = Miss();
    for (int frame = 0; frame < 20; ++frame)
        RunFrame();
    EXPECT_LT(Miss(), 0.01f * before);

    // "default" for both follows the skeleton's own agent's node.
    attach.SetAttachAgent(Symbol("default"));
    EXPECT_EQ(attach.FindAttachNode(), mpAgent->GetNode());
    attach.SetAttachAgent(Symbol("nobody"));
    EXPECT_EQ(attach.FindAttachNode(), nullptr);
    controller->Kill();
}

TEST_F(InverseKinematicsArm, LengthComesFromTheTargetAnimation) {
    const struct {
        bool bTarget;
        float length;
    } cases[] = {{true, 2.5f}, {false, 1.0f}};
    for (const auto& c : cases) {
        InverseKinematics object;
        if (c.bTarget)
            object.mhTargetAnimation = mhReach;
        float length = 0.0f;
        EXPECT_EQ(PerformMetaOperation(&object, GetMetaClassDescription<InverseKinematics>(), nullptr,
                                       eMetaOpChoreFloatQuery, nullptr, &length),
                  eMetaOp_Succeed);
        EXPECT_EQ(length, c.length);
    }
}

} // namespace
