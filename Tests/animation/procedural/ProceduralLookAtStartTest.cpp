// The look-at on a skeleton host: its start on a chore agent (key bindings,
// instance data, values, bone chain), the host transforms of the compute
// stages and the mended faults of the solve and its rotation value.

#include "LookAtTestSupport.h"

#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/scene/WalkAnimator.h"

#include "../../support/MathExpect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LookAtTest;
using MathExpect::ExpectNear;

namespace {

// Runs Procedural_LookAt against small three-bone hosts and checks the instance data, angles,
// transforms and bindings that come out. A test builds a host with MakeRiggedHost, then either
// makes the instance data directly or calls Start, which runs the look-at's own chore operation
// and leaves the data on the playback controller for InstanceOf to find. The look-at, agents and
// controllers live in the fixture, so a test with several rows has to clear the look-at and agents
// between them. Property changes travel from a PropertySet through its callbacks, which must have
// run before a result is read.
class LookAtStart : public LookAtFixture {
protected:
    // A host standing at (0, 0, 2) with the chain hip (1 up), neck (1 up)
    // and head (0.5 up).
    Agent& MakeRiggedHost(const char* name = "keeper") {
        // With the root at z 2 and no turns, the joints rest at (0, 1, 2), (0, 2, 2) and (0, 2.5,
        // 2); the expected positions in the tests build on these numbers.
        Agent& host = MakePlacedAgent(name, Transform(Quaternion::Identity, {0, 0, 2}));
        // One skeleton record per host: the registry keeps each under its name.
        const String file = String(name) + std::to_string(++mSkeletons).c_str() + ".skl";
        // The second field of a bone is its parent's index, -1 for the root. Hip, neck and head
        // therefore have indices 0, 1 and 2, which the bone chains and pose slots in the tests
        // refer to.
        const Handle<Skeleton> skeleton =
            HoldSkeleton(file.c_str(), {
                                           {Symbol("hip"), -1, Transform(Quaternion::Identity, {0, 1, 0})},
                                           {Symbol("neck"), 0, Transform(Quaternion::Identity, {0, 1, 0})},
                                           {Symbol("head"), 1, Transform(Quaternion::Identity, {0, 0.5f, 0})},
                                       });
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning Agent& cannot do.
        EXPECT_NE(Skeleton::CreateInstance(&host, *host.GetNode(), skeleton), nullptr);
        return host;
    }

    // The start of the look-at under the controller, as a chore agent
    // instance runs it.
    static void Start(Procedural_LookAt& lookAt, RecordingTarget& target, ChoreResource* resource,
                      PlaybackController& controller) {
        // The operation receives everything through this record. The resource may be null, in
        // which case the look-at starts without a chore resource's property set.
        AnimationInstancing record;
        record.mpTarget = &target;
        record.mpResource = resource;
        record.mpController = &controller;
        MetaClassDescription* const type = GetMetaClassDescription<Procedural_LookAt>();
        const MetaOperation start = type->GetOperation(eMetaOpChoreValue);
        // A failure here leaves Start but not the calling test, which runs on with a look-at that
        // has not started.
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start(&lookAt, type, nullptr, &record), eMetaOp_Succeed);
    }

    // The fixture's list keeps a reference, so a caller may write *NewController() and let the
    // returned Ptr go at the end of the statement without losing the controller.
    Ptr<PlaybackController> NewController() {
        mControllers.push_back(MakeController(1));
        return mControllers.back();
    }

    // Counted up before use and not reset between rows, so two hosts named "keeper" get
    // keeper1.skl and keeper2.skl, not one shared record.
    int mSkeletons = 0;

    static Procedural_LookAt_InstanceData* InstanceOf(PlaybackController& controller) {
        return controller.GetObjData().GetObjData<Procedural_LookAt_InstanceData>();
    }
};

// A skeleton pose of the host's skeleton in a scratch scope.
struct ScratchPose {
    // Allocation can fail, and a constructor cannot use ASSERT, so the result is kept in
    // mbAllocated. Check it before touching the pose.
    explicit ScratchPose(Skeleton& skeleton) : mPose(skeleton) { mbAllocated = mPose.AllocateWithAdditive(mScope); }
    // Declared before the pose on purpose: members are destroyed in reverse order, so the pose
    // goes while the scope it allocated from still exists.
    TempHeapScope mScope;
    SkeletonPose mPose;
    bool mbAllocated = false;
};

// Each row sets up what it needs and checks the sound behaviour.
TEST_F(LookAtStart, FaultsMended) {
    // Full contribution, so a result below 1 comes from the look-at itself and not from scaling by
    // the caller.
    const float full[4] = {1, 1, 1, 1};
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"a pinned constraint out of range counts as none",
         [&] {
             Agent& host = MakePlacedAgent("host", Transform());
             MakePlacedAgent("target", Transform(Quaternion::Identity, Toward(40, 20)));
             Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
             LookAt().SetTargetAgent("target");
             DCArray<Procedural_LookAt::Constraint> one;
             *one.AddElement() = {30, -30, 35, -20, 7, 3};
             LookAt().SetConstraints(one);
             // With one constraint in the list the valid index is 0. The values try one past the
             // end, far past it and a negative index.
             for (const int32_t pinned : {1, 5, -2}) {
                 LookAt().mPinnedConstraint = pinned;
                 // Starting from -1 shows that the zeros below were written by the call. The call
                 // still returns true: no constraint applying means no turn, not a failure.
                 float lr = -1, ud = -1, wLR = -1, wUD = -1;
                 ASSERT_TRUE(LookAt().ComputeLookAngles(&inst, lr, ud, wLR, wUD));
                 EXPECT_EQ(lr, 0.0f);
                 EXPECT_EQ(ud, 0.0f);
                 EXPECT_EQ(wLR, 0.0f);
                 EXPECT_EQ(wUD, 0.0f);
             }
         }},
        {"degenerate directions give finite angles",
         [&] {
             Agent& host = MakePlacedAgent("host", Transform());
             Agent& target = MakePlacedAgent("target", Transform());
             Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
             LookAt().SetTargetAgent("target");
             DCArray<Procedural_LookAt::Constraint> wide;
             *wide.AddElement() = {90, -90, 90, -90, 0, 0};
             LookAt().SetConstraints(wide);
             // The target sits on the host, straight behind it, or so near that its squared
             // distance, 1e-60, underflows to 0 in a float. Dividing by such a length would give
             // NaN or infinity. Behind the host the angles are also 0, not the 90 degree limit.
             for (const Vector3& place : {Vector3{0, 0, 0}, Vector3{0, 0, -3}, Vector3{0, 0, 1e-30f}}) {
                 target.GetNode()->SetWorldPosition(place);
                 float lr = -1, ud = -1, wLR = -1, wUD = -1;
                 ASSERT_TRUE(LookAt().ComputeLookAngles(&inst, lr, ud, wLR, wUD));
                 EXPECT_EQ(lr, 0.0f);
                 EXPECT_EQ(ud, 0.0f);
             }
         }},
        {"a fade time of 0 switches at once",
         [&] {
             Procedural_LookAt_Value value;
             Procedural_LookAt_InstanceData& inst = FaceTarget(value);
             for (const float fadeTime : {0.0f, -1.0f}) {
                 inst.mFadeTime = fadeTime;
                 // Goes off, on, off, so both directions of the switch are covered. One
                 // ComputeValue after each change must give the end value, with no fade time left
                 // to count down.
                 for (const bool bActive : {false, true, false}) {
                     inst.SetActive(bActive);
                     ComputedValue<Transform> record;
                     value.ComputeValue(&record, inst.mpController, 0.0f, full);
                     EXPECT_EQ(record.mRotContribution, bActive ? 1.0f : 0.0f) << fadeTime << bActive;
                     EXPECT_EQ(inst.mFadeTimeLeft, 0.0f);
                 }
             }
         }},
        {"a host gone leaves the record untouched with contribution 0",
         [&] {
             Procedural_LookAt_InstanceData& inst = MakeInstance(&MakePlacedAgent("brief", Transform()));
             Agent::DestroyAgent(mAgents.back());
             // Taken off the list as well, because the cleanup after each row destroys the agents
             // still in it.
             mAgents.pop_back();
             ASSERT_EQ(inst.GetHost(), nullptr);
             Procedural_LookAt_Value value;
             value.mpLookAt = &LookAt();
             value.SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
             ComputedValue<Transform> record;
             // A recognisable transform and contributions of 0.7: the transform must survive,
             // while both contributions must be written to 0 so that the stale value has no weight
             // in a mix.
             const Transform kept(Quaternion(0, 1, 0, 0), {1, 2, 3});
             record.mValue = kept;
             record.mRotContribution = record.mPosContribution = 0.7f;
             value.ComputeValue(&record, inst.mpController, 0.0f, full);
             ExpectNear(record.mValue.mRot, kept.mRot);
             ExpectNear(record.mValue.mTrans, kept.mTrans);
             EXPECT_EQ(record.mRotContribution, 0.0f);
             EXPECT_EQ(record.mPosContribution, 0.0f);
         }},
        {"the private node is set up with the caller's instance data",
         [&] {
             Agent& host = MakeRiggedHost();
             SkeletonInstance& skeleton = *SkeletonInstance::Find(&host);
             LookAt().SetHostNode("head");
             // Without instance data there is no host to work on. The lookup on the next line
             // passes false, so it does not add the node whose absence it checks.
             EXPECT_EQ(LookAt().GetHostNodeEntry(nullptr), nullptr);
             EXPECT_EQ(skeleton.FindOrAddExtraNode(LookAt().mPrivateNodeSymbol, false), nullptr);
             Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
             // A wrong rest rotation, a half turn about Y. Setting up the private node must
             // replace it with the joint's own, which is the identity in this rig.
             LookAt().mHostRestRotation = Quaternion(0, 1, 0, 0);
             SklNodeData* const entry = LookAt().GetHostNodeEntry(&inst);
             ASSERT_NE(entry, nullptr);
             EXPECT_EQ(entry, skeleton.FindOrAddExtraNode(Symbol("head:procedural look"), false));
             // The private node is spliced into the hierarchy: neck, private node, head. Turning
             // it turns the head without writing to the head joint's own rotation.
             EXPECT_EQ(skeleton.FindNodeEntry(Symbol("head"))->mNode.GetParent(), &entry->mNode);
             EXPECT_EQ(entry->mNode.GetParent(), &skeleton.FindNodeEntry(Symbol("neck"))->mNode);
             EXPECT_EQ(entry->mFlags & SklNodeData::kFlagBlendFromPose, 0u);
             ExpectNear(LookAt().mHostRestRotation, Quaternion::Identity);
             // A host bone the skeleton lacks hangs nothing and stands for nothing.
             LookAt().SetHostNode("tail");
             EXPECT_EQ(LookAt().GetHostNodeEntry(&inst), nullptr);
             EXPECT_EQ(skeleton.FindOrAddExtraNode(Symbol("tail:procedural look"), false), nullptr);
         }},
        {"the chain scratch grows on demand",
         [&] {
             Agent& host = MakeRiggedHost();
             Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
             LookAt().SetHostNode("head");
             // The scratch is static and shared by all look-ats, so an earlier call may have grown
             // it already. Emptying it makes this call do the growing.
             Procedural_LookAt::GetChainScratch().Truncate(0);
             Transform world;
             ASSERT_TRUE(LookAt().GetIdleHostTransform(&inst, world));
             // The offsets add up to 1 + 1 + 0.5 = 2.5 in height, and the agent's place gives z 2.
             ExpectNear(world.mTrans, Vector3{0, 2.5f, 2});
             EXPECT_GE(Procedural_LookAt::GetChainScratch().GetSize(), 4);
         }},
        {"each start rebuilds the bone chain",
         [&] {
             Agent& host = MakeRiggedHost();
             RecordingTarget target(&host);
             LookAt().SetHostNode("head");
             Ptr<PlaybackController> controller = NewController();
             // All three starts use one controller and so one instance. A chain that was appended
             // to instead of rebuilt would hold nine entries here, not the three from head up to
             // hip.
             for (int start = 0; start < 3; ++start)
                 Start(LookAt(), target, nullptr, *controller);
             EXPECT_EQ(InstanceOf(*controller)->mBoneChain, (std::vector<int32_t>{2, 1, 0}));
             EXPECT_EQ(target.mValues.size(), 3u);
         }},
        {"the rotation value writes the record of its own kind",
         [&] {
             Agent& host = MakeRiggedHost();
             // Level with the head at (0, 2.5, 2) and straight ahead of it, so no turn is needed
             // and only the contributions matter.
             MakePlacedAgent("target", Transform(Quaternion::Identity, {0, 2.5f, 9}));
             Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
             LookAt().SetTargetAgent("target");
             LookAt().SetHostNode("head");
             Procedural_LookAt_Value value;
             value.mpLookAt = &LookAt();
             value.mBoneName = Symbol("head");
             // A per-node record while the look-at asks for the pose mode.
             LookAt().SetUsePrivateNode(false);
             value.SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
             ComputedValue<Transform> record;
             value.ComputeValue(&record, inst.mpController, 0.0f, full);
             EXPECT_EQ(record.mRotContribution, 1.0f);
             EXPECT_EQ(record.mPosContribution, 0.0f);
             // A pose while the look-at asks for the private node.
             LookAt().SetUsePrivateNode(true);
             value.SetKind(AnimationValueInterfaceBase::eKindSkeletonPose);
             Handle<Skeleton> shape = SkeletonInstance::Find(&host)->GetSkeleton();
             ScratchPose scratch(*shape.Get());
             ASSERT_TRUE(scratch.mbAllocated);
             // A pose takes one weight per slot, so the array is sized from the pose and not from
             // the four weights used for single bones.
             std::vector<float> weights(size_t(scratch.mPose.GetSlotCount()), 1.0f);
             value.ComputeValue(&scratch.mPose, inst.mpController, 0.0f, weights.data());
             // Slot 2 is the head, the bone the value is named for. The other bones stay
             // uncovered, which is why the state is partial.
             EXPECT_EQ(scratch.mPose.GetCoverage()[2], 1.0f);
             EXPECT_EQ(scratch.mPose.GetCoverageState(), SkeletonPose::eStatePartial);
         }},
        {"a chore resource destroyed before its look-at leaves nothing behind",
         [&] {
             Agent& host = MakeRiggedHost();
             RecordingTarget target(&host);
             // Held by pointer so that the row can destroy the resource while the look-at is still
             // bound to its properties.
             auto resource = std::make_unique<ChoreResource>();
             Ptr<PlaybackController> controller = NewController();
             Start(LookAt(), target, resource.get(), *controller);
             EXPECT_EQ(LookAt().mpResourceProperties, &resource->mResourceProperties);
             resource.reset();
             EXPECT_EQ(LookAt().mpResourceProperties, nullptr);
             // Destroying the look-at last checks that it no longer reaches for the property set
             // that went with the resource.
             mLookAt.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT inside a row returns from its lambda alone, so the cleanup below and the
        // remaining rows still run.
        c.run();
        // Settings such as a pinned constraint or a host node would otherwise carry over into the
        // next row.
        mLookAt.reset();
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
    }
}

// The host bone's world transform rebuilt from the joints' stored poses
// (idle), with the walk animator's held pose on each bone of the chain
// (dialog): no walk animator fails, none held falls back to idle.
TEST_F(LookAtStart, StageTransformsComposeTheChain) {
    Agent& host = MakeRiggedHost();
    SkeletonInstance& skeleton = *SkeletonInstance::Find(&host);
    const Quaternion turnY90(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    skeleton.FindNodeEntry(Symbol("neck"))->mCurrentTransform.mRot = turnY90;
    // The scale stretches the hip's own offset, 1 to 2, and is not handed down to its children.
    // Were it inherited, the head would come out 2 + 2 + 1 = 5 up and not 3.5.
    skeleton.FindNodeEntry(Symbol("hip"))->mScale = {2.0f, 2.0f, 2.0f};
    Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
    // Filled by hand in the order the start produces: from the host bone up to the root.
    inst.mBoneChain = {2, 1, 0};
    LookAt().SetHostNode("head");

    Transform idle;
    ASSERT_TRUE(LookAt().GetIdleHostTransform(&inst, idle));
    // Hip 2 up (scaled), neck 1 up, head 0.5 up; the agent at z 2.
    ExpectNear(idle.mTrans, Vector3{0, 3.5f, 2});
    // The neck's turn reaches the head. It does not move it, since the head's offset lies along
    // the axis of the turn.
    ExpectNear(idle.mRot, turnY90);
    Transform dialog;
    EXPECT_FALSE(LookAt().GetDialogHostTransform(&inst, dialog)) << "no walk animator";

    auto* const walker = static_cast<WalkAnimator*>(GetMetaClassDescription<WalkAnimator>()->New());
    ASSERT_NE(walker, nullptr);
    host.GetNode()->AddObjData(walker, Symbol(), GetMetaClassDescription<WalkAnimator>());
    // The look-at depends on this lookup: the dialog transform failed above while the host had no
    // walk animator.
    ASSERT_EQ(WalkAnimator::Find(&host), walker);
    ASSERT_TRUE(LookAt().GetDialogHostTransform(&inst, dialog));
    ExpectNear(dialog.mTrans, idle.mTrans);

    // The held pose moves the neck (chain element 1) one unit along its
    // own x, which the neck's turn makes -z.
    {
        Handle<Skeleton> shape = skeleton.GetSkeleton();
        // The scratch pose ends with this block, yet the transform is read after it, so the walker
        // has to keep the pose in storage of its own.
        ScratchPose held(*shape.Get());
        ASSERT_TRUE(held.mbAllocated);
        // The other bones get the identity, so any shift in the result comes from the neck alone.
        for (int32_t bone = 0; bone < 3; ++bone)
            held.mPose.SetBoneTransform(bone, Transform());
        held.mPose.SetBoneTransform(1, Transform(Quaternion::Identity, {1, 0, 0}));
        walker->HoldLookAtPose(held.mPose);
    }
    ASSERT_TRUE(LookAt().GetDialogHostTransform(&inst, dialog));
    // A quarter turn about +Y carries (1, 0, 0) to (0, 0, -1), so z goes from 2 to 1 while the
    // height stays 3.5.
    ExpectNear(dialog.mTrans, Vector3{0, 3.5f, 1});
    ExpectNear(dialog.mRot, turnY90);
    // A chain shorter than the walk adds nothing past its end.
    inst.mBoneChain = {2};
    // The chain now names the head alone, whose held transform is the identity. The neck's offset
    // is no longer reached, and the result equals the idle one.
    ASSERT_TRUE(LookAt().GetDialogHostTransform(&inst, dialog));
    ExpectNear(dialog.mTrans, idle.mTrans);
}

// The start moves all ten bindings to the newest resource's set: the
// earlier set's values no longer reach the look-at.
TEST_F(LookAtStart, SecondResourceTakesAllBindings) {
    Agent& host = MakeRiggedHost();
    RecordingTarget target(&host);
    ChoreResource first, second;
    Start(LookAt(), target, &first, *NewController());
    Start(LookAt(), target, &second, *NewController());

    DCArray<Procedural_LookAt::Constraint> two;
    *two.AddElement() = {10, -10, 5, -5, 1, 2};
    *two.AddElement() = {20, -20, 15, -15, 0, 0};
    Procedural_LookAt::EnumLookAtComputeStage finalStage;
    finalStage.mVal = Procedural_LookAt::EnumLookAtComputeStage::eFinalLookAt;
    AnimOrChore axis;
    axis.mhChore = Handle<Chore>(Symbol("nod.chore"));
    // The order matters: the first set is written and checked while the look-at still has its
    // defaults. After the second set has delivered the same values, one leaking from the first
    // could not be told apart.
    for (PropertySet* set : {&first.mResourceProperties, &second.mResourceProperties}) {
        set->SetKeyValue(Symbol("Use Private Node"), false);
        set->SetKeyValue(Symbol("Target Agent"), String("visitor"));
        set->SetKeyValue(Symbol("Target Agent Node"), String("eyes"));
        set->SetKeyValue(Symbol("Target Agent Node Offset"), Vector3{1, 2, 3});
        set->SetKeyValue(Symbol("Rotate Host Node"), false);
        set->SetKeyValue(Symbol("X Axis Chore"), axis);
        set->SetKeyValue(Symbol("Y Axis Chore"), axis);
        set->SetKeyValue(Symbol("Host Agent Node"), String("neck"));
        set->SetKeyValue(Symbol("Constraints"), two);
        set->SetKeyValue(Symbol("Compute Stage"), finalStage);
        // Runs the callbacks bound for this look-at at once, so the checks that follow need no
        // pass over the pending ones.
        set->CallAllCallbacks(&LookAt());
        if (set == &first.mResourceProperties) {
            SCOPED_TRACE("the first set reaches nothing");
            EXPECT_TRUE(LookAt().mbUsePrivateNode);
            EXPECT_TRUE(LookAt().mbRotateHostNode);
            EXPECT_TRUE(LookAt().mTargetAgent.empty());
            EXPECT_TRUE(LookAt().mHostNode.empty());
            EXPECT_EQ(LookAt().mConstraints.GetSize(), 0);
        }
    }
    Procedural_LookAt& lookAt = LookAt();
    EXPECT_FALSE(lookAt.mbUsePrivateNode);
    EXPECT_STREQ(lookAt.mTargetAgent.c_str(), "visitor");
    EXPECT_STREQ(lookAt.mTargetNode.c_str(), "eyes");
    ExpectNear(lookAt.mTargetOffset, Vector3{1, 2, 3});
    EXPECT_FALSE(lookAt.mbRotateHostNode);
    EXPECT_EQ(lookAt.mhXAxisChore.mhChore.GetObjectName(), Symbol("nod.chore"));
    EXPECT_EQ(lookAt.mhYAxisChore.mhChore.GetObjectName(), Symbol("nod.chore"));
    EXPECT_STREQ(lookAt.mHostNode.c_str(), "neck");
    // Setting the host node also derives two symbols, the name itself and the name with
    // ":procedural look" added. They must change together, or the private node would be looked up
    // under the old bone.
    EXPECT_EQ(lookAt.mHostNodeSymbol, Symbol("neck"));
    EXPECT_EQ(lookAt.mPrivateNodeSymbol, Symbol("neck:procedural look"));
    ASSERT_EQ(lookAt.mConstraints.GetSize(), 2);
    EXPECT_EQ(lookAt.mConstraints[0], two[0]);
    EXPECT_EQ(lookAt.mLookAtComputeStage.mVal, finalStage.mVal);
}

// "Look-at Active" restarts the fade only when it changes.
TEST_F(LookAtStart, RepeatedActiveValueKeepsTheFade) {
    Agent& host = MakeRiggedHost();
    RecordingTarget target(&host);
    ChoreResource resource;
    Ptr<PlaybackController> controller = NewController();
    Start(LookAt(), target, &resource, *controller);
    Procedural_LookAt_InstanceData* const inst = InstanceOf(*controller);
    ASSERT_NE(inst, nullptr);
    // The active flag and fade time are read from the host agent's properties, not from the chore
    // resource's set.
    PropertySet* const hostKeys = host.GetAgentProperties();
    // Setting a key leaves its callback pending. The instance sees the value once the pending
    // callbacks have run, so both steps belong together.
    const auto setActive = [&](bool bActive) {
        hostKeys->SetKeyValue(Symbol("Look-at Active"), bActive);
        PropertySet::ProcessPendingCallbacks();
    };
    // Set before the flag changes, because a change copies the fade time into the time left. In
    // the other order the fade would start from the earlier duration.
    hostKeys->SetKeyValue(Symbol("Look-at Fade Time"), 2.0f);
    PropertySet::ProcessPendingCallbacks();
    setActive(false);
    EXPECT_EQ(inst->mFadeTime, 2.0f);
    EXPECT_EQ(inst->mFadeTimeLeft, 2.0f);
    // Moves the fade off its starting value. Without this step a restart could not be seen, as the
    // time left would be 2 either way.
    inst->StepFade();
    const float left = inst->mFadeTimeLeft;
    EXPECT_LT(left, 2.0f);
    setActive(false);
    EXPECT_EQ(inst->mFadeTimeLeft, left);
    // A real change restarts the fade from the full 2, even though the previous one was still
    // under way.
    setActive(true);
    EXPECT_EQ(inst->mFadeTimeLeft, 2.0f);
    EXPECT_TRUE(inst->mbActive);
}

// The look-at's operations: one unit of length, operation 2 succeeds.
TEST_F(LookAtStart, LengthIsOne) {
    MetaClassDescription* const type = GetMetaClassDescription<Procedural_LookAt>();
    // Starts at 0 so that the 1 below has to come from the operation, which writes its answer
    // through the pointer passed as its last argument.
    float length = 0.0f;
    const MetaOperation getLength = type->GetOperation(eMetaOpChoreFloatQuery);
    const MetaOperation playback = type->GetOperation(eMetaOpChorePlayback);
    ASSERT_NE(getLength, nullptr);
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(getLength(&LookAt(), type, nullptr, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);
    // This operation gets no data at all, so it must succeed without reading its last argument.
    EXPECT_EQ(playback(&LookAt(), type, nullptr, nullptr), eMetaOp_Succeed);
    EXPECT_TRUE(type->HasFlags(0x100000));
}

} // namespace
