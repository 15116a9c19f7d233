// The animated look-at value: its axis animations follow the look-at's
// weights under child controllers of the chore resource's controller, and
// leave the mix when that controller stops.

#include "LookAtTestSupport.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/procedural/ProceduralAnimatedLookAt.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LookAtTest;

namespace {

// A whole pose that remembers the controller time it was computed at and
// covers every bone fully.
class AxisPose final : public AnimationValueInterfaceBase {
public:
    AxisPose() : AnimationValueInterfaceBase(Symbol("SkeletonPose")) { SetKind(eKindSkeletonPose); }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    // The caller must pass a SkeletonPose as out, a controller that is not null, and weights with
    // an entry for every bone of the pose's skeleton. The bone values don't matter to the tests,
    // so each bone gets the identity transform at its own weight.
    void ComputeValue(void* out, PlaybackController* controller, float, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        mTime = controller->GetTime();
        ++mComputes;
        // The same sum goes through every StoreBone call and then into FinishStore, so it starts
        // at zero and the finish comes after the last bone.
        float sum = 0.0f;
        for (int32_t bone = 0; bone < pose.GetSkeleton().GetBoneCount(); ++bone)
            pose.StoreBone(bone, Transform(), weights[bone], false, sum);
        pose.FinishStore(false, sum);
    }
    // Starts at -1, a time no case expects, so a pose that was never computed can't pass a time
    // check by accident.
    float mTime = -1.0f;
    // Lets the tests prove that an axis was not computed, which the recorded time alone can't
    // show.
    int32_t mComputes = 0;
};

class AnimatedLookAt : public LookAtFixture {
protected:
    void SetUp() override {
        LookAtFixture::SetUp();
        // Chore agent instances make their mixers through the value types.
        InstallAnimationMixerOperations();
        InstallAnimationMixerCreation<SkeletonPose>();
    }

    // An animation of that length with one pose value, held by the registry.
    static AnimOrChore HoldAxis(const char* name, float length, AxisPose*& value) {
        auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        animation->mLength = length;
        auto pose = std::make_unique<AxisPose>();
        // Taken before the move, because the unique pointer is empty afterwards. The animation
        // owns the pose, so the caller's pointer is good only while the animation lives.
        value = pose.get();
        animation->AddAnimatedValue(std::move(pose));
        AnimOrChore axis;
        // Only mhAnim is filled, mhChore stays as constructed; that makes this axis an animation
        // rather than a chore.
        HandleObjectInfoRegistry::Get()->SetObject(axis.mhAnim, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                                   animation, GetMetaClassDescription<Animation>());
        // Nothing is read from a resource file here, so the loaded flag is set by hand. SetObject
        // has to come first, as it gives the handle the info this reaches through.
        axis.mhAnim.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return axis;
    }

    // A chore of one agent whose animation is a pose value, held by the
    // registry.
    static AnimOrChore HoldChoreAxis(const char* name, const char* agent, float length, AxisPose*& value) {
        auto animation = std::make_shared<Animation>();
        animation->mLength = length;
        auto pose = std::make_unique<AxisPose>();
        value = pose.get();
        animation->AddAnimatedValue(std::move(pose));
        auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
        // Chore and animation get the same length, so a time scrubbed on the chore falls within
        // the animation too.
        chore->mLength = length;
        // AddAgent returns the index that GetAgent takes. The chore agent shares ownership of the
        // animation, which keeps the pose behind value alive after this function returns.
        chore->GetAgent(chore->AddAgent(String(agent)))->mpAnimation = animation;
        AnimOrChore axis;
        HandleObjectInfoRegistry::Get()->SetObject(axis.mhChore, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                                   chore, GetMetaClassDescription<Chore>());
        axis.mhChore.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return axis;
    }

    // One bone without a parent is enough, as the tests check times and coverage, not bone
    // transforms. The check is an EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value.
    Agent& MakeRiggedHost() {
        Agent& host = MakePlacedAgent("keeper", Transform());
        EXPECT_NE(Skeleton::CreateInstance(&host, *host.GetNode(),
                                           HoldSkeleton("keeper.skl", {{Symbol("head"), -1, Transform()}})),
                  nullptr);
        return host;
    }
};

// Left-right weights -1, 0 and +1 put the X axis at its start, middle and
// end; the up-down weight 0 keeps Y at its middle. Stopping the resource's
// controller stops both axes and takes out their contributions.
TEST_F(AnimatedLookAt, AxesFollowTheWeightsAndStopWithTheResource) {
    // The host stands at the origin with no rotation, so the angles given to Toward are also the
    // angles seen from the host.
    Agent& host = MakeRiggedHost();
    Agent& target = MakePlacedAgent("target", Transform());
    AxisPose* xPose = nullptr;
    AxisPose* yPose = nullptr;
    Procedural_LookAt& lookAt = LookAt();
    lookAt.SetRotateHostNode(false);
    // The lengths differ so that the middles do too, 1 for X and 2 for Y; swapped axes would fail
    // the time checks.
    lookAt.SetXAxisChore(HoldAxis("look_x.anm", 2.0f, xPose));
    lookAt.SetYAxisChore(HoldAxis("look_y.anm", 4.0f, yPose));
    lookAt.SetTargetAgent("target");
    // The window is a single default constraint. The expected times rely on it giving full
    // left-right weight at 30 degrees to either side.
    DCArray<Procedural_LookAt::Constraint> window;
    *window.AddElement() = Procedural_LookAt::Constraint();
    lookAt.SetConstraints(window);

    // This target only records the pointer it is handed and puts it in no mix, so the test has to
    // call ComputeValue itself.
    RecordingTarget start(&host);
    ChoreResource resource;
    Ptr<PlaybackController> controller = MakeController(1);
    AnimationInstancing record;
    record.mpTarget = &start;
    record.mpResource = &resource;
    record.mpController = controller.Get();
    MetaClassDescription* const type = GetMetaClassDescription<Procedural_LookAt>();
    ASSERT_EQ(type->GetOperation(eMetaOpChoreValue)(&lookAt, type, nullptr, &record), eMetaOp_Succeed);
    auto* const inst = controller->GetObjData().GetObjData<Procedural_LookAt_InstanceData>();
    ASSERT_NE(inst, nullptr);
    Procedural_AnimatedLookAt_Value* const value = inst->mpAnimatedValue;
    ASSERT_NE(value, nullptr);
    // Both axes play through one pose value, so the start hands over a single value, not one per
    // axis.
    ASSERT_EQ(start.mValues.size(), 1u);
    EXPECT_EQ(start.mValues[0], value);
    EXPECT_EQ(value->GetKind(), uint32_t(AnimationValueInterfaceBase::eKindSkeletonPose));
    // These are counted references of the test's own. The value drops its pointers when the
    // resource stops, and the controllers are still examined after that.
    const Ptr<PlaybackController> x = value->mpXController;
    const Ptr<PlaybackController> y = value->mpYController;
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->GetParent(), controller.Get());
    EXPECT_NE(x->GetFlags() & PlaybackController::kFlagNoPose, 0u);

    Skeleton& skeleton = *SkeletonInstance::Find(&host)->GetSkeleton().Get();
    const float* const full = AnimationFullWeights::Get();
    // The time is (weight + 1) / 2 of the axis length. For X with length 2, weight -1 gives 0,
    // weight 0 gives 1 and weight 1 gives 2; Y stays at weight 0, half of 4.
    const struct {
        float lr;
        float xTime;
    } cases[] = {{-30, 0}, {0, 1}, {30, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lr);
        target.GetNode()->SetWorldPosition(Toward(c.lr, 0));
        // Declared before the pose, so it is destroyed after it and the pose's scratch memory
        // outlasts its use. Being inside the loop, it ends with each case.
        TempHeapScope scope;
        SkeletonPose pose(skeleton);
        ASSERT_TRUE(pose.AllocateWithAdditive(scope));
        value->ComputeValue(&pose, controller.Get(), 0.0f, full);
        // ComputeValue itself moves the axis controllers. The time seen by the pose, checked
        // below, shows that the axis animation was evaluated under its own controller and after
        // that move.
        EXPECT_NEAR(x->GetTime(), c.xTime, 1e-4f);
        EXPECT_NEAR(y->GetTime(), 2.0f, 1e-4f);
        EXPECT_NEAR(xPose->mTime, c.xTime, 1e-4f);
        EXPECT_NE(pose.GetCoverageState(), SkeletonPose::eStateNone);
    }

    controller->StopAndFinish();
    EXPECT_FALSE(x->IsPlaying());
    EXPECT_FALSE(y->IsPlaying());
    EXPECT_FALSE(value->mpXController);
    EXPECT_FALSE(value->mpYController);
    // Counted after the stop, so any later increase would mean that a stopped axis was still
    // evaluated.
    const int32_t computes = xPose->mComputes + yPose->mComputes;
    TempHeapScope scope;
    SkeletonPose pose(skeleton);
    ASSERT_TRUE(pose.AllocateWithAdditive(scope));
    // Serves as a marker: with both axes gone, ComputeValue must leave the pose as it found it, so
    // this state has to survive the call.
    pose.SetCoverageState(SkeletonPose::eStatePartial);
    value->ComputeValue(&pose, controller.Get(), 0.0f, full);
    EXPECT_EQ(xPose->mComputes + yPose->mComputes, computes);
    EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStatePartial);

    // A value that goes with its controller's objects kills live axes.
    Ptr<PlaybackController> second = MakeController(1);
    // The record keeps its target and resource; only the controller changes. Instance data hangs
    // on the controller, so the same look-at gets a second value, separate from the first.
    record.mpController = second.Get();
    ASSERT_EQ(type->GetOperation(eMetaOpChoreValue)(&lookAt, type, nullptr, &record), eMetaOp_Succeed);
    Procedural_AnimatedLookAt_Value* const other =
        second->GetObjData().GetObjData<Procedural_LookAt_InstanceData>()->mpAnimatedValue;
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, value);
    // Holds a reference so the axis controller can still be asked whether it was killed once its
    // owner is gone.
    const Ptr<PlaybackController> liveX = other->mpXController;
    ASSERT_TRUE(liveX);
    EXPECT_FALSE(liveX->IsKilled());
    // Deletes the instance data and the animated value with it, so other must not be used from
    // here on.
    second->GetObjData().DeleteAllObjData();
    EXPECT_TRUE(liveX->IsKilled());
    EXPECT_EQ(xPose->mComputes + yPose->mComputes, computes);
}

} // namespace

namespace {

// A chore axis plays the chore agent the host stands for: its own name,
// the name the resource's "Chore- Agent Name Remap" gives it, or the
// chore's "default" agent; the weights scrub the chore.
TEST_F(AnimatedLookAt, ChoreAxisPlaysTheHostsChoreAgent) {
    Agent& host = MakeRiggedHost();
    Agent& target = MakePlacedAgent("target", Transform());
    Skeleton& skeleton = *SkeletonInstance::Find(&host)->GetSkeleton().Get();
    // The last two cases don't match the host: one has no alias, the other an alias naming someone
    // else. They check that the axis then plays nothing.
    const struct {
        const char* choreAgent;
        const char* alias;   // the resource maps choreAgent to it; null for none
        bool bPlays;
    } cases[] = {
        {"keeper", nullptr, true},
        {"nodder", "keeper", true},
        {"default", nullptr, true},
        {"nodder", nullptr, false},
        {"nodder", "visitor", false},
    };
    // Gives each case its own registry name, nod1.chore to nod5.chore, so no case reuses the
    // address of an earlier chore.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.choreAgent << " as " << (c.alias ? c.alias : "itself"));
        AxisPose* pose = nullptr;
        // Makes LookAt() build a new object, so no axis or constraint carries over. It must come
        // before the reference below is taken.
        mLookAt.reset();
        Procedural_LookAt& lookAt = LookAt();
        lookAt.SetRotateHostNode(false);
        const std::string name = "nod" + std::to_string(++made) + ".chore";
        lookAt.SetXAxisChore(HoldChoreAxis(name.c_str(), c.choreAgent, 2.0f, pose));
        lookAt.SetTargetAgent("target");
        DCArray<Procedural_LookAt::Constraint> window;
        *window.AddElement() = Procedural_LookAt::Constraint();
        lookAt.SetConstraints(window);
        ChoreResource resource;
        if (c.alias) {
            Map<String, String> aliases;
            // The key is the name used in the chore and the value is the agent it stands for, so
            // "nodder" to "keeper" lets the host play nodder's part.
            aliases[String(c.choreAgent)] = String(c.alias);
            ASSERT_TRUE(resource.mResourceProperties.SetKeyValue(Symbol("Chore- Agent Name Remap"), aliases));
        }
        RecordingTarget start(&host);
        Ptr<PlaybackController> controller = MakeController(1);
        AnimationInstancing record{&start, 0, &resource, controller.Get()};
        MetaClassDescription* const type = GetMetaClassDescription<Procedural_LookAt>();
        ASSERT_EQ(type->GetOperation(eMetaOpChoreValue)(&lookAt, type, nullptr, &record), eMetaOp_Succeed);
        Procedural_AnimatedLookAt_Value* const value =
            controller->GetObjData().GetObjData<Procedural_LookAt_InstanceData>()->mpAnimatedValue;
        ASSERT_NE(value, nullptr);
        // The X controller exists even when the chore has no part for the host; only the agent
        // instance depends on the match. Y was given no chore, so it has no controller.
        ASSERT_TRUE(value->mpXController);
        EXPECT_FALSE(value->mpYController);
        EXPECT_EQ(value->mpXAgentInst != nullptr, c.bPlays);
        if (value->mpXAgentInst)
            EXPECT_EQ(value->mpXAgentInst->GetAgent(), &host);

        // 15 degrees is half of the 30 that give full weight, hence weight 0.5.
        target.GetNode()->SetWorldPosition(Toward(15, 0));
        TempHeapScope scope;
        SkeletonPose out(skeleton);
        ASSERT_TRUE(out.AllocateWithAdditive(scope));
        value->ComputeValue(&out, controller.Get(), 0.0f, AnimationFullWeights::Get());
        // Weight 0.5: three quarters of the way.
        EXPECT_NEAR(value->mpXController->GetTime(), 1.5f, 1e-4f);
        // Without a matching agent the controller is still scrubbed to 1.5, but the chore's pose
        // is never evaluated.
        EXPECT_EQ(pose->mComputes > 0, c.bPlays);
        if (c.bPlays)
            EXPECT_NEAR(pose->mTime, 1.5f, 1e-4f);
        // Stops while the look-at, resource and start target of this case still exist; the next
        // round replaces them all.
        controller->Stop();
    }
}

} // namespace
