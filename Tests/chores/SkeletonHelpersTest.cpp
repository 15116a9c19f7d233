// The small skeleton helpers: the joint-parent lookup, the joint set-up of a
// skeleton instance (scale and rest placement), the rest pose's skinning
// matrices, the instance's skeleton keys and its operation 54.

#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/scene/Agent.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <vector>

namespace SkeletonHelpersTest {

// +90 degrees about +Y: turns +x into -z.
constexpr Quaternion kTurnY90{0.0f, 0.70710678f, 0.0f, 0.70710678f};

// The bone's own rotation is always the identity; scaleRotation only turns the frame in which the
// scale applies. The defaults describe an unscaled bone.
Skeleton::Bone MakeBone(const char* name, int32_t parent, const Vector3& translation, float uniformScale = 1.0f,
                        const Quaternion& scaleRotation = Quaternion::Identity) {
    Skeleton::Bone bone(Symbol(name), parent, Transform(Quaternion::Identity, translation));
    bone.mUniformScale = uniformScale;
    bone.mScaleRotation = scaleRotation;
    return bone;
}

TEST(SkeletonJoints, ParentLookupAnswersMinusOneOutsideTheBones) {
    Skeleton skeleton;
    // The bones form a chain, each naming its parent by index, and the root has -1.
    skeleton.mBones = {MakeBone("hip", -1, {}), MakeBone("spine", 0, {}), MakeBone("head", 1, {})};
    const struct {
        int32_t joint;
        // The root's stored parent and an index outside the bones give the same -1, so a caller
        // cannot tell them apart by the answer. The last valid joint is 2; 3 is the first one past
        // the end.
        int32_t parent;
    } cases[] = {{-1, -1}, {0, -1}, {1, 0}, {2, 1}, {3, -1}, {1000, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(skeleton.GetJointParent(c.joint), c.parent) << "joint " << c.joint;
    EXPECT_EQ(skeleton.GetBoneCount(), 3);
}

class SkeletonInstanceJoints : public ChoresAgentFixture {
protected:
    // Creates an agent with a root and two children that differ in scale: the hip keeps the
    // defaults, the arm has scale 2 in a turned frame, and the leg has the same turned frame but
    // scale 0. The skeleton is named after the agent, so each test should pass a name of its own.
    SkeletonInstance& MakeRig(const char* agentName) {
        Agent& agent = MakeAgent(agentName);
        const String skeletonName = String(agentName) + ".skl";
        const Handle<Skeleton> skeleton = HoldSkeleton(skeletonName.c_str(), {
                                                                  MakeBone("hip", -1, {0, 1, 0}),
                                                                  MakeBone("arm", 0, {2, 0, 0}, 2.0f, kTurnY90),
                                                                  MakeBone("leg", 0, {0, -3, 0}, 0.0f, kTurnY90),
                                                              });
        SkeletonInstance* const instance = Skeleton::CreateInstance(&agent, *agent.GetNode(), skeleton);
        EXPECT_NE(instance, nullptr);
        return *instance;
    }
};

// The rest translation is the entry's, divided by the scale and turned back
// by the scale rotation; a scale at or below a millionth is no scale.
TEST_F(SkeletonInstanceJoints, SetUpTakesTheScaleAndItsFrame) {
    SkeletonInstance& rig = MakeRig("scaled");
    ASSERT_EQ(rig.GetBoneCount(), 3u);
    // The arm's offset becomes (2, 0, 0) / 2 = (1, 0, 0), and since +90 degrees turns +x into -z,
    // turning back gives (0, 0, 1). The leg's scale of 0 counts as none, so its scale rotation is
    // dropped as well and its offset stays as it was.
    const struct {
        uint32_t joint;
        Vector3 scale;
        Quaternion scaleRotation;
        Vector3 rest;
        int32_t parent;
    } cases[] = {
        {0, {1, 1, 1}, Quaternion::Identity, {0, 1, 0}, -1},
        // (2, 0, 0) / 2 turned -90 degrees about y.
        {1, {2, 2, 2}, kTurnY90, {0, 0, 1}, 0},
        {2, {1, 1, 1}, Quaternion::Identity, {0, -3, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joint);
        const SklNodeData& entry = rig.GetNodeData(c.joint);
        MathExpect::ExpectNear(entry.mScale, c.scale);
        EXPECT_EQ(entry.mScaleRotation, c.scaleRotation);
        MathExpect::ExpectNear(entry.mRestTransform.mTrans, c.rest);
        // The current pose starts out equal to the rest pose, before any update has run.
        MathExpect::ExpectNear(entry.mCurrentTransform.mTrans, c.rest);
        EXPECT_EQ(entry.mParentIndex, c.parent);
    }
}

// At rest every skinning matrix is the identity and the bone nodes keep
// their rest placements, scaled joints included.
TEST_F(SkeletonInstanceJoints, TheRestPoseSkinsNothing) {
    SkeletonInstance& rig = MakeRig("rest");
    // These are the placements given to MakeBone, not the scaled ones kept in the entries. For the
    // arm, the entry's (0, 0, 1) turned +90 degrees about y is (1, 0, 0), and times 2 it is (2, 0,
    // 0) again.
    const Transform rests[] = {{Quaternion::Identity, {0, 1, 0}},
                               {Quaternion::Identity, {2, 0, 0}},
                               {Quaternion::Identity, {0, -3, 0}}};
    // The first pass looks at what creation alone has set up, the second at the result of an
    // update; both must agree.
    for (const bool bBeforeAnyUpdate : {true, false}) {
        SCOPED_TRACE(bBeforeAnyUpdate);
        if (!bBeforeAnyUpdate)
            rig.Update(false, true);
        for (uint32_t joint = 0; joint < rig.GetBoneCount(); ++joint) {
            SCOPED_TRACE(joint);
            EXPECT_TRUE(rig.GetSkinningMatrices()[joint].IsIdentity(1e-6f));
            MathExpect::ExpectNear(rig.GetNodeData(joint).mNode.GetLocalTransform().mTrans, rests[joint].mTrans);
        }
    }
}

// An agent without a skeleton instance has no pose and no matrices; one
// whose skeleton does not load has no bones.
TEST_F(SkeletonInstanceJoints, AgentsWithoutBonesHaveNoSkinningMatrices) {
    RenderSkeletonService* const skeletons = Service<RenderSkeletonService>::Get();
    ASSERT_NE(skeletons, nullptr);
    Agent& bare = MakeAgent("bare");
    Agent& unloaded = MakeAgent("unloaded");
    // An empty skeleton handle still yields an instance, only one without bones.
    ASSERT_NE(Skeleton::CreateInstance(&unloaded, *unloaded.GetNode(), Handle<Skeleton>()), nullptr);
    const struct {
        Agent* agent;
        bool bHasInstance;
    } cases[] = {{&bare, false}, {&unloaded, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent->GetName().c_str());
        // The result tells whether the agent has an instance, not whether there was anything to
        // pose: the agent without bones still answers true.
        EXPECT_EQ(skeletons->UpdatePose(*c.agent, false, true), c.bHasInstance);
        // Starts at a value other than 0, so the check below shows that the call writes the count
        // even when it returns null.
        uint32_t count = 7;
        EXPECT_EQ(skeletons->GetSkinningMatrices(*c.agent, count), nullptr);
        EXPECT_EQ(count, 0u);
    }
}

// The keys are stored as they are delivered: at binding and on a change.
TEST_F(SkeletonInstanceJoints, FollowsTheAgentsSkeletonKeys) {
    Agent& agent = MakeAgent("keyed");
    const Handle<PropertySet> props = Agent::CreateAgentProperties(String("keyed"));
    ASSERT_TRUE(props.IsLoaded());
    agent.SetPropertySets(props, Handle<PropertySet>());
    PropertySet* const set = agent.GetAgentProperties();
    ASSERT_NE(set, nullptr);
    // Set before the instance exists, so these two values can reach it only when it binds to the
    // agent's properties.
    set->SetKeyValue(Symbol("Skeleton Use Procedural Joint Corners"), true);
    set->SetKeyValue(Symbol("Skeleton Arm Width"), 0.75f);
    PropertySet::ProcessPendingCallbacks();

    SkeletonInstance* const instance = Skeleton::CreateInstance(&agent, *agent.GetNode(), Handle<Skeleton>());
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->UsesProceduralJointCorners());
    EXPECT_EQ(instance->GetArmWidth(), 0.75f);
    EXPECT_EQ(instance->GetLegWidth(), 0.25f) << "the default without a key";

    // These changes come after binding and take the other path, the change callback. The second
    // one turns a true value back to false, which shows that a key's value is stored and not just
    // its presence.
    set->SetKeyValue(Symbol("Skeleton Leg Width"), 0.5f);
    set->SetKeyValue(Symbol("Skeleton Use Procedural Joint Corners"), false);
    // Changes are queued, so the pending callbacks have to run before the instance is asked for
    // the new values.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(instance->UsesProceduralJointCorners());
    EXPECT_EQ(instance->GetLegWidth(), 0.5f);

    float value = 1.0f;
    // The fallback passed here reports failure, so success has to come from the operation that the
    // class itself provides. It leaves the value at the 1 it was given.
    EXPECT_EQ(PerformMetaOperation(instance, GetMetaClassDescription<SkeletonInstance>(), nullptr, eMetaOpFloatPass,
                                   MetaOperation_ReturnFailure, &value),
              eMetaOp_Succeed);
    EXPECT_EQ(value, 1.0f);
}

} // namespace SkeletonHelpersTest
