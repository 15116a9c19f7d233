// How skeleton instances come to be: Skeleton::CreateInstance with and
// without an agent, one instance per node, the resource-group table built
// on the way, and the skeleton module's attach step, which takes the
// skeleton's bind data first.

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SkeletonInstanceCreationTest {

class SkeletonInstanceCreation : public ChoresAgentFixture {
protected:
    // hip at (0, 1, 0), arm on it at (3, 4, 0): its bone is 5 long.
    static Handle<Skeleton> HoldArm(const char* name) {
        const Handle<Skeleton> handle = HoldSkeleton(name, {{Symbol("hip"), -1, Transform(Quaternion(), {0, 1, 0})},
                                                            {Symbol("arm"), 0, Transform(Quaternion(), {3, 4, 0})}});
        Skeleton::Entry hip, arm;
        hip.mJointName = Symbol("hip");
        arm.mJointName = Symbol("arm");
        arm.mResourceGroupMembership[String("AG_Arm")] = 0.5f;
        handle->mEntries.PushBack(hip);
        handle->mEntries.PushBack(arm);
        return handle;
    }
};

// Without an agent the instance is the caller's: filed nowhere, its root node
// under the given node with that node's agent, its bones below, at rest.
// The skeleton's resource-group table is built on the way.
TEST_F(SkeletonInstanceCreation, WithoutAnAgentTheInstanceIsTheCallers) {
    const Handle<Skeleton> skeleton = HoldArm("loose.skl");
    ASSERT_TRUE(skeleton->GetResourceGroupTable().empty());
    Agent& holder = MakeAgent("holder");
    Ptr<Node> parent(Node::Create());
    ASSERT_TRUE(parent->Attach(holder.GetNode(), false));
    parent->SetAgent(&holder);

    SkeletonInstance* const instance = Skeleton::CreateInstance(nullptr, *parent, skeleton);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(SkeletonInstance::Find(&holder), nullptr) << "filed only with an agent";
    EXPECT_EQ(parent->GetObjDataCount(), 0u);
    EXPECT_EQ(instance->GetAgent(), nullptr);
    Node* const root = instance->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), Symbol("Skeleton Instance"));
    EXPECT_EQ(root->GetParent(), parent.Get());
    EXPECT_EQ(root->GetAgent(), &holder);
    ASSERT_EQ(instance->GetBoneCount(), 2u);
    EXPECT_EQ(instance->GetNodeData(0).mNode.GetParent(), root);
    EXPECT_EQ(instance->GetNodeData(0).mNode.GetAgent(), &holder);
    MathExpect::ExpectNear(instance->GetNodeData(1).mNode.GetGlobalTransform().mTrans, {3, 5, 0});
    ASSERT_EQ(skeleton->GetResourceGroupTable().size(), 1u);
    EXPECT_EQ(skeleton->GetResourceGroupTable().begin()->first, Symbol("AG_Arm"));

    GetMetaClassDescription<SkeletonInstance>()->Delete(instance);
    EXPECT_EQ(parent->GetFirstChild(), nullptr) << "the root node goes with the instance";
}

// An agent's node holds one instance: a new one replaces the one before,
// whose nodes go with it.
TEST_F(SkeletonInstanceCreation, ANewInstanceReplacesTheAgentsInstance) {
    Agent& agent = MakeAgent("twice");
    SkeletonInstance* const first = Skeleton::CreateInstance(&agent, *agent.GetNode(), HoldArm("first.skl"));
    ASSERT_NE(first, nullptr);
    const WeakPtr<SkeletonInstance> weakFirst(first);
    SkeletonInstance* const second = Skeleton::CreateInstance(&agent, *agent.GetNode(), HoldArm("second.skl"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(weakFirst.Get(), nullptr);
    EXPECT_EQ(SkeletonInstance::Find(&agent), second);
    EXPECT_EQ(agent.GetNode()->GetObjDataCount(), 1u);
    std::vector<Node*> children;
    for (Node* child = agent.GetNode()->GetFirstChild(); child; child = child->GetNextSibling())
        children.push_back(child);
    EXPECT_EQ(children, std::vector<Node*>{second->GetRootNode()});
}

// The module's attach step makes an instance only for an agent whose
// properties inherit the module and name a skeleton that loads; the
// skeleton's bind data comes first, so its bones scale by their lengths.
TEST_F(SkeletonInstanceCreation, TheModuleAttachesTheNamedSkeleton) {
    const Handle<PropertySet> module = Agent::CreateAgentProperties(String("skeleton module"));
    const Handle<PropertySet> other = Agent::CreateAgentProperties(String("other module"));
    ASSERT_TRUE(module.IsLoaded() && other.IsLoaded());
    HoldArm("worn.skl");
    const struct Case {
        const char* agent;
        bool bInheritsModule;
        const char* skeletonFile;
        bool bInstance;
    } cases[] = {
        {"wearer", true, "worn.skl", true},
        {"outsider", false, "worn.skl", false},
        {"unloadable", true, "absent.skl", false},
        {"unnamed", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        Agent& agent = MakeAgent(c.agent);
        const Handle<PropertySet> props = Agent::CreateAgentProperties(String(c.agent));
        ASSERT_TRUE(props.IsLoaded());
        props.Get()->AddParent(c.bInheritsModule ? module : other);
        if (c.skeletonFile)
            props.Get()->SetKeyValue(Symbol(SkeletonInstance::kSkeletonFileKey),
                                     Handle<Skeleton>(Symbol(c.skeletonFile)));
        agent.SetPropertySets(props, Handle<PropertySet>());

        SkeletonInstance::AttachToAgent(mAgents.back(), module);
        SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        ASSERT_EQ(instance != nullptr, c.bInstance);
        if (!instance)
            continue;
        EXPECT_EQ(instance->GetAgent(), &agent);
        ASSERT_EQ(instance->GetBoneCount(), 2u);
        MathExpect::ExpectNear(instance->GetNodeData(1).mScale, {5, 5, 5});
        // The arm's rest offset, in units of its length.
        MathExpect::ExpectNear(instance->GetNodeData(1).ToAnimationTranslation({3, 4, 0}), {0.6f, 0.8f, 0});
        MathExpect::ExpectNear(instance->GetNodeData(1).mNode.GetGlobalTransform().mTrans, {3, 5, 0});
    }
}

} // namespace SkeletonInstanceCreationTest
