// An agent's animation manager, skeleton and mover, and the service through
// which scene code drives them: controller order by priority, the mix of
// node transforms by priority and contribution, bones hung below the agent's
// node and found by name.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/scene/Camera.h"

#include "ChoresAgentFixture.h"
#include "../render/objects/MeshTestContent.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

constexpr float kHalfRoot2 = 0.70710678f;
// +90 degrees about +Y.
constexpr Quaternion kTurnY90{0.0f, kHalfRoot2, 0.0f, kHalfRoot2};

class AgentAnimation : public ChoresAgentFixture {};

// Each row applies an animation under controllers of the given priorities;
// the manager lists each controller once, by identity, and knows the
// highest priority among them.
TEST_F(AgentAnimation, ControllersAreListedOnceWithTheHighestPriority) {
    struct Case {
        const char* name;
        std::vector<int32_t> priorities;
        int32_t highest;
    };
    const Case cases[] = {
        {"none", {}, INT32_MIN},
        {"one", {-1000}, -1000},
        {"mixed", {5, -1000, 0}, 5},
        {"equal", {3, 3, -2, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& agent = MakeAgent(c.name);
        AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(AnimationManager::GetOrCreate(agent), manager);
        std::vector<Ptr<PlaybackController>> controllers;
        Animation animation;
        for (const int32_t priority : c.priorities) {
            controllers.push_back(MakeController(priority));
            manager->ApplyAnimation(controllers.back(), &animation, AnimationManager::kPartsAll);
        }
        // The same pair again changes nothing.
        if (!controllers.empty())
            manager->ApplyAnimation(controllers.front(), &animation, AnimationManager::kPartsAll);
        ASSERT_EQ(manager->GetControllerCount(), controllers.size());
        for (uint32_t i = 1; i < manager->GetControllerCount(); ++i)
            EXPECT_LT(manager->GetController(i - 1), manager->GetController(i));
        for (const Ptr<PlaybackController>& controller : controllers) {
            controller->SetName(Symbol("named"));
            EXPECT_EQ(manager->FindController(Symbol("named")), controller);
            controller->SetName(Symbol());
        }
        EXPECT_EQ(manager->GetHighestPriority(), c.highest);
        manager->RemoveAnimation(&animation);
        EXPECT_EQ(manager->GetControllerCount(), 0u);
    }
}

// Two poses drive the agent's node: the higher priority wins while it
// plays, a stopped one gives way, a half contribution meets the other
// halfway, and a killed one is dropped with its animation.
TEST_F(AgentAnimation, PosesMixIntoTheNodeByPriorityAndContribution) {
    Agent& agent = MakeAgent("camera");
    AgentAnimationService* const service = Service<AgentAnimationService>::Get();
    ASSERT_NE(service, nullptr);
    const Ptr<PlaybackController> low = MakeController(-1000);
    const Ptr<PlaybackController> high = MakeController(10);
    AgentPose* const lowPose = service->CreatePose(agent, low);
    AgentPose* const highPose = service->CreatePose(agent, high);
    ASSERT_NE(lowPose, nullptr);
    ASSERT_NE(highPose, nullptr);
    EXPECT_NE(Mover::Find(&agent), nullptr);
    service->SetPoseTransform(*lowPose, Transform(Quaternion(), {2, 0, 0}));
    service->SetPoseTransform(*highPose, Transform(kTurnY90, {0, 0, 4}));
    AnimationManager* const manager = AnimationManager::Find(&agent);
    ASSERT_NE(manager, nullptr);

    struct Step {
        const char* name;
        void (*change)(PlaybackController& low, PlaybackController& high);
        Vector3 position;
        bool bTurned;
    };
    const Step steps[] = {
        {"both play: the higher wins", [](PlaybackController&, PlaybackController&) {}, {0, 0, 4}, true},
        {"higher stopped", [](PlaybackController&, PlaybackController& h) { h.Stop(); }, {2, 0, 0}, false},
        {"higher at half weight", [](PlaybackController&, PlaybackController& h) { h.Play(); h.SetContribution(0.5f); },
         {1, 0, 2}, false},
        {"higher killed", [](PlaybackController&, PlaybackController& h) { h.Kill(); }, {2, 0, 0}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*low, *high);
        service->UpdateWholePose(agent);
        const Transform& world = agent.GetNode()->GetGlobalTransform();
        MathExpect::ExpectNear(world.mTrans, step.position);
        if (step.bTurned)
            MathExpect::ExpectNear(world.mRot, kTurnY90);
    }
    EXPECT_EQ(manager->GetControllerCount(), 1u);
    // The skeleton-only update leaves the node alone.
    service->SetPoseTransform(*lowPose, Transform(Quaternion(), {7, 0, 0}));
    service->UpdateSkeletonPose(agent);
    MathExpect::ExpectNear(agent.GetNode()->GetGlobalTransform().mTrans, {2, 0, 0});
    service->DestroyPose(highPose);
    service->DestroyPose(lowPose);
    EXPECT_EQ(manager->GetControllerCount(), 0u);
}

// The field of view reaches the agent's camera only from poses that
// contribute: the first sets it, a higher one blends over it by its weight.
TEST_F(AgentAnimation, FieldsOfViewBlendByContribution) {
    Agent& agent = MakeAgent("lens");
    Camera* const camera = agent.GetNode()->GetOrCreateObjData<Camera>();
    ASSERT_NE(camera, nullptr);
    camera->SetFieldOfView(30);
    AgentAnimationService* const service = Service<AgentAnimationService>::Get();
    AgentPose* const low = service->CreatePose(agent, MakeController(-1000));
    AgentPose* const high = service->CreatePose(agent, MakeController(5));
    AnimationManager* const manager = AnimationManager::Find(&agent);
    const struct {
        const char* name;
        float lowContribution, highContribution;
        float expected;   // 60 and 100 mixed, or the camera's own 30
    } cases[] = {
        {"neither contributes", 0, 0, 30},
        {"the lower alone", 1, 0, 60},
        {"the higher at half weight over it", 1, 0.5f, 80},
        {"the higher alone, at half weight", 0, 0.5f, 100},
        {"the higher in full", 1, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera->SetFieldOfView(30);
        service->SetPoseFieldOfView(*low, 60, c.lowContribution);
        service->SetPoseFieldOfView(*high, 100, c.highContribution);
        manager->Update(AnimationManager::kPartProperties);
        float horizontal = 0, vertical = 0;
        camera->GetFieldOfView(horizontal, vertical);
        EXPECT_NEAR(vertical / Camera::kFieldOfViewToRadians, c.expected, 1e-3f);
    }
    service->DestroyPose(high);
    service->DestroyPose(low);
}

// Poses of one priority average by their weights.
TEST_F(AgentAnimation, PosesOfOnePriorityAverage) {
    Agent& agent = MakeAgent("twin");
    Camera* const camera = agent.GetNode()->GetOrCreateObjData<Camera>();
    ASSERT_NE(camera, nullptr);
    AgentAnimationService* const service = Service<AgentAnimationService>::Get();
    AgentPose* const first = service->CreatePose(agent, MakeController(0));
    AgentPose* const second = service->CreatePose(agent, MakeController(0));
    service->SetPoseFieldOfView(*first, 60, 1);
    service->SetPoseFieldOfView(*second, 100, 0.25f);
    service->SetPoseTransform(*first, Transform(Quaternion(), {2, 0, 0}));
    service->SetPoseTransform(*second, Transform(Quaternion(), {0, 0, 4}));
    service->UpdateWholePose(agent);
    float horizontal = 0, vertical = 0;
    camera->GetFieldOfView(horizontal, vertical);
    EXPECT_NEAR(vertical / Camera::kFieldOfViewToRadians, 68, 1e-3f);
    MathExpect::ExpectNear(agent.GetNode()->GetGlobalTransform().mTrans, {1, 0, 2});
    service->DestroyPose(second);
    service->DestroyPose(first);
}

// A pose outlives the agent it drove: destroying it afterwards is safe.
TEST_F(AgentAnimation, APoseOutlivesItsAgent) {
    Agent& agent = MakeAgent("gone");
    AgentAnimationService* const service = Service<AgentAnimationService>::Get();
    AgentPose* const pose = service->CreatePose(agent, MakeController(0));
    ASSERT_NE(pose, nullptr);
    Agent::DestroyAgent(mAgents.back());
    mAgents.pop_back();
    service->DestroyPose(pose);
}

// Bones hang below the agent's node in the skeleton's shape; the agent finds
// them by name, and only below its own node.
TEST_F(AgentAnimation, BonesHangBelowTheAgentAndAreFoundByName) {
    const Handle<Skeleton> handle = HoldSkeleton("rig.skl", {
                                                                {Symbol("hip"), -1, Transform(Quaternion(), {0, 1, 0})},
                                                                {Symbol("head"), 0, Transform(Quaternion(), {0, 0.5f, 0})},
                                                                {Symbol("hand"), 0, Transform(kTurnY90, {0.5f, 0, 0})},
                                                            });

    Agent& parent = MakeAgent("stage");
    Agent& actor = MakeAgent("actor");
    Agent& neighbour = MakeAgent("neighbour");
    // The actor's node comes first among the stage's children, its
    // neighbour's next.
    ASSERT_TRUE(neighbour.GetNode()->Attach(parent.GetNode(), false));
    ASSERT_TRUE(actor.GetNode()->Attach(parent.GetNode(), false));
    actor.GetNode()->SetLocalPosition({10, 0, 0});

    SkeletonInstance* const instance = Skeleton::CreateInstance(&actor, *actor.GetNode(), handle);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(SkeletonInstance::Find(&actor), instance);
    EXPECT_EQ(instance->GetBoneNames(), (std::vector<Symbol>{Symbol("hip"), Symbol("head"), Symbol("hand")}));
    // The root bones hang under the instance's own root node, which hangs
    // under the actor's node, the actor's.
    Node* const root = instance->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), Symbol("Skeleton Instance"));
    EXPECT_EQ(root->GetParent(), actor.GetNode());
    EXPECT_EQ(root->GetAgent(), &actor);
    EXPECT_EQ(instance->FindNodeEntry(Symbol("hip"))->mNode.GetParent(), root);
    Node* const hip = &instance->FindNodeEntry(Symbol("hip"))->mNode;
    EXPECT_EQ(instance->FindNodeEntry(Symbol("hand"))->mNode.GetParent(), hip);

    struct Case {
        const char* bone;
        int32_t index;
        Vector3 world;
    };
    const Case cases[] = {
        {"hip", 0, {10, 1, 0}},
        {"head", 1, {10, 1.5f, 0}},
        {"hand", 2, {10.5f, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bone);
        EXPECT_EQ(instance->IndexOfBone(Symbol(c.bone)), c.index);
        SklNodeData* const entry = instance->FindNodeEntry(Symbol(c.bone));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mNode.GetAgent(), &actor);
        MathExpect::ExpectNear(entry->mNode.GetGlobalTransform().mTrans, c.world);
        EXPECT_EQ(actor.FindBoneNode(Symbol(c.bone)).Get(), &entry->mNode);
    }
    EXPECT_EQ(instance->IndexOfBone(Symbol("tail")), -1);
    EXPECT_EQ(instance->FindNodeEntry(Symbol("tail")), nullptr);
    // The neighbour's node is the actor node's next sibling: not a bone.
    EXPECT_EQ(actor.FindBoneNode(Symbol("neighbour")).Get(), nullptr);
    EXPECT_EQ(actor.FindBoneNode(Symbol("actor")).Get(), actor.GetNode());

    // An agent hung on a bone keeps its world place when the bones go with
    // the instance, and so does the instance's root node.
    Agent& hat = MakeAgent("hat");
    ASSERT_TRUE(hat.GetNode()->Attach(&instance->FindNodeEntry(Symbol("head"))->mNode, false));
    ASSERT_TRUE(actor.GetNode()->RemoveObjData(Symbol(), GetMetaClassDescription<SkeletonInstance>()));
    EXPECT_EQ(SkeletonInstance::Find(&actor), nullptr);
    EXPECT_EQ(actor.FindBoneNode(Symbol("Skeleton Instance")).Get(), nullptr);
    EXPECT_EQ(hat.GetNode()->GetParent(), nullptr);
    MathExpect::ExpectNear(hat.GetNode()->GetGlobalTransform().mTrans, {10, 1.5f, 0});
}

// Values of the legacy texture kinds go to the agent's mesh when applied;
// each update writes their mix into the runtime set; removing the animation
// takes them out of the mixers.
TEST_F(AgentAnimation, LegacyTextureValuesReachTheMeshsRuntimeKeys) {
    InstallValueMetaOperations();
    InstallAnimationMixerOperations();
    Agent& agent = MakeAgent("sailor");
    auto* const mesh = new RenderObject_Mesh();
    ASSERT_NE(mesh, nullptr);
    agent.GetNode()->AddObjData(mesh, Symbol(), GetMetaClassDescription<RenderObject_Mesh>());
    const Handle<PropertySet> props = Agent::CreateAgentProperties(String("sailor"));
    const Handle<PropertySet> runtime = Agent::CreateAgentProperties(String("sailor runtime"));
    RenderObject_Mesh::AgentBinding binding;
    binding.mpAgent = &agent;
    binding.mName = agent.GetNameSymbol();
    binding.mpProperties = props.Get();
    binding.mhRuntimeProperties = runtime;
    mesh->AttachToAgent(binding);
    // The mesh's material names the texture the values animate.
    MakePropFile("bunting.prop", [](PropertySet& set) { MeshTest::FillMaterial(set, "bunting", {{"Flag", "flag"}}); });
    const Handle<D3DMesh> mast = MeshTest::HoldMesh("mast.d3dmesh", [](K3MeshData& data) {
        data.mMaterials.PushBack(MeshTest::MaterialReference("bunting.prop", "bunting"));
    });
    mesh->SetD3DMesh(mast);

    Animation animation;
    auto add = [&](std::unique_ptr<AnimationValueInterfaceBase> value, uint32_t kind) {
        value->SetKind(kind);
        animation.AddAnimatedValue(std::move(value));
    };
    add(std::make_unique<SingleValue<float>>(Symbol("flag"), 0.5f), 17);
    add(std::make_unique<SingleValue<bool>>(Symbol("flag"), false), 23);
    add(std::make_unique<SingleValue<float>>(Symbol("rope"), 2.0f), 17);
    add(std::make_unique<SingleValue<float>>(Symbol("flag"), 2.0f), 4);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);
    manager->ApplyAnimation(MakeController(0), &animation, AnimationManager::kPartsAll);
    ASSERT_EQ(mesh->GetLegacyTextureAnimatedValues().GetSize(), 1);

    manager->Update(AnimationManager::kPartsAll);
    float move = 0.0f;
    bool bVisible = true;
    EXPECT_TRUE(runtime.Get()->GetKeyValue<float>(Symbol("Flag - Move U"), move));
    EXPECT_EQ(move, 0.5f);
    EXPECT_TRUE(runtime.Get()->GetKeyValue<bool>(Symbol("Flag - Visible"), bVisible));
    EXPECT_FALSE(bVisible);

    manager->RemoveAnimation(&animation);
    const RenderObject_Mesh::LegacyTextureAnimatedValues& record = mesh->GetLegacyTextureAnimatedValues()[0];
    EXPECT_EQ(record.mChannelMixers[RenderObject_Mesh::LegacyTextureAnimatedValues::eChannel_MoveU]->GetValueCount(),
              0u);
    EXPECT_EQ(record.mVisibleMixer->GetValueCount(), 0u);
}

TEST_F(AgentAnimation, AMoverNotesACameraAndItsSwitch) {
    Agent& agent = MakeAgent("walker");
    Mover* const mover = Mover::GetOrCreate(agent);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->GetAgent(), &agent);
    EXPECT_FALSE(mover->IsCameraMover());
    EXPECT_TRUE(mover->IsEnabled());
    mover->SetEnabled(false);
    EXPECT_EQ(mover->GetFlags() & Mover::kFlagDisabled, Mover::kFlagDisabled);
    mover->SetEnabled(true);
    EXPECT_EQ(mover->GetFlags() & Mover::kFlagDisabled, 0u);
    EXPECT_EQ(Mover::Find(&agent), mover);
}

} // namespace
