// The animation manager as the target of an animation's instancing: it
// keeps the values it mixes, leaves movement out when asked, lets go of
// what it cannot use, and the controller holds the animation's resource
// while it lives. Keyed locations reach a target with their agent names
// mapped by it: the value itself when no name changes, else a clone.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Keyed locations, as a keyframed value of locations answers for its keys.
class KeyedLocations final : public KeyframedValueInterface, public AnimatedValueInterface<LocationInfo> {
public:
    KeyedLocations() = default;
    // Makes one key per agent in the given order, each with a default transform, and sets the flag
    // for agent names. The default constructor leaves that flag unset.
    KeyedLocations(const char* name, const std::vector<const char*>& agents) : AnimatedValueInterface(Symbol(name)) {
        SetFlagBits(kFlagAgentNames);
        for (const char* agent : agents)
            mKeys.emplace_back(String(agent), Symbol(), Transform());
    }

    // The copy has its own vector of keys, so renaming agents in a clone leaves the source
    // untouched.
    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override {
        return std::make_unique<KeyedLocations>(*this);
    }
    int32_t GetNumSamples() const override { return int32_t(mKeys.size()); }
    // Points into mKeys, so a caller can change a key in place. The pointer holds only until the
    // vector is resized, and an index outside the range gives null.
    void* GetSampleValue(int32_t index) override {
        return index >= 0 && index < GetNumSamples() ? &mKeys[size_t(index)] : nullptr;
    }
    // Names the type behind the untyped pointer from GetSampleValue, so the two have to agree.
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<LocationInfo>(); }
    MetaClassDescription* GetMetaClassDescription() const override;
    // The start of the whole object. With two base classes, a pointer to one of them may hold a
    // different address.
    void* GetObjectPointer() override { return this; }

    std::vector<LocationInfo> mKeys;
};

ENGINE_CLASS_TYPE_NAME(KeyedLocations);

template <>
struct MetaClassBuilder<KeyedLocations> {
    static void Build(MetaClassDescription& description) {
        // Static because the description keeps referring to these entries after Build has
        // returned.
        static MetaMemberDescription members[2];
        // Offsets of base classes are measured on a real object: convert its address to the base
        // and subtract the start. A base lying 16 bytes in gives 16.
        const KeyedLocations probe;
        const auto offsetOf = [&probe](const void* part) {
            return uint32_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
        };
        const ContainerMeta::MemberLayout layout[] = {
            {"Baseclass_KeyframedValueInterface", offsetOf(static_cast<const KeyframedValueInterface*>(&probe)),
             MemberFlag_BaseClass, ::GetMetaClassDescription<KeyframedValueInterface>()},
            {"Baseclass_AnimatedValueInterface", offsetOf(static_cast<const AnimationValueInterfaceBase*>(&probe)),
             MemberFlag_BaseClass, ::GetMetaClassDescription<AnimatedValueInterface<LocationInfo>>()},
        };
        // The count has to match both arrays, members and layout.
        ContainerMeta::AddMembers(description, members, layout, 2);
    }
};

// Defined down here because a template specialization must be declared before the first use that
// would instantiate it.
MetaClassDescription* KeyedLocations::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<KeyedLocations>();
}

namespace {

// Shared helpers for agents driven by a manager. An update of the manager alone does not show in
// the node's position, so the tests step the mover before they read it.
class ManagerInstancing : public ChoresAgentFixture {
protected:
    // The root motion reaches the node through the agent's mover.
    static void StepMover(Agent& agent) {
        // An agent without a mover is left as it is.
        if (Mover* const mover = Mover::Find(&agent))
            mover->Refresh();
    }

    // "absoluteNode" at (3, 0, 0) for the agent's node, a "root" bone and a
    // value of no kind the manager knows.
    static void FillAnimation(Animation& animation) {
        using Value = AnimationValueInterfaceBase;
        // The animation owns each value and returns a plain pointer to it, through which the kind
        // is set afterwards.
        animation
            .AddAnimatedValue(
                std::make_unique<SingleValue<Transform>>(Symbol("absoluteNode"), Transform(Quaternion(), {3, 0, 0})))
            ->SetKind(Value::eKindNodeTransform);
        Value* const root =
            animation.AddAnimatedValue(std::make_unique<SingleValue<Transform>>(Symbol("root"), Transform()));
        root->SetKind(Value::eKindSkeletonBone);
        root->SetFlagBits(Value::kFlagNoCollectName);
        // No kind is set on this one, so it stands for a value the manager has to let go without
        // losing the others.
        animation.AddAnimatedValue(std::make_unique<SingleValue<float>>(Symbol("glow"), 1.0f));
    }
};

TEST_F(ManagerInstancing, TakesWhatItMixesAndLeavesMovementOutWhenAsked) {
    Animation animation;
    FillAnimation(animation);
    // The second mask is all parts with the mover bit cleared, so the same value at (3, 0, 0) must
    // leave that agent's node at the origin.
    const struct {
        const char* agent;
        int32_t parts;
        Vector3 position;
    } cases[] = {
        {"walker", AnimationManager::kPartsAll, {3, 0, 0}},
        {"sitter", AnimationManager::kPartsAll & ~AnimationManager::kPartMover, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        Agent& agent = MakeAgent(c.agent);
        AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
        ASSERT_NE(manager, nullptr);
        manager->ApplyAnimation(MakeController(0), &animation, c.parts);
        manager->Update(AnimationManager::kPartsAll);
        StepMover(agent);
        MathExpect::ExpectNear(agent.GetNode()->GetGlobalTransform().mTrans, c.position);
        // Both rows use the one local animation, so each manager lets go of it before the next
        // row, and before it is destroyed.
        manager->RemoveAnimation(&animation);
    }
    // Node, root and glow: taking a value for the mix must not move it out of the animation, or
    // the second agent would have found none.
    EXPECT_EQ(animation.GetValueCount(), 3u) << "the animation keeps its values";
}

// One animation under two controllers: killing one leaves the other's
// contributions in the mix.
TEST_F(ManagerInstancing, AKilledControllerLeavesTheOthersValues) {
    Animation animation;
    FillAnimation(animation);
    Agent& agent = MakeAgent("shared");
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);
    const Ptr<PlaybackController> killed = MakeController(0);
    const Ptr<PlaybackController> kept = MakeController(0);
    manager->ApplyAnimation(killed, &animation, AnimationManager::kPartsAll);
    manager->ApplyAnimation(kept, &animation, AnimationManager::kPartsAll);
    // Killed before the first update, while both controllers have contributions registered for the
    // same animation values.
    killed->Kill();
    // Puts the node at the origin, so that reaching (3, 0, 0) below is the work of the remaining
    // controller.
    agent.GetNode()->SetWorldTransform(Transform());
    manager->Update(AnimationManager::kPartsAll);
    StepMover(agent);
    MathExpect::ExpectNear(agent.GetNode()->GetGlobalTransform().mTrans, {3, 0, 0});
    manager->RemoveAnimation(&animation);
}

// A hierarchy without a scene takes the agent's on its root; one with a
// scene keeps it.
TEST_F(ManagerInstancing, AControllerWithoutASceneTakesTheAgents) {
    // Declared first and so destroyed last: the clock outlives the scenes and controllers declared
    // after it.
    const ScopedService<PlaybackSceneClock> clock(mSceneLife);
    Animation animation;
    FillAnimation(animation);
    Scene agentsScene;
    Scene otherScene;
    Ptr<Agent> agent = Agent::Create(String("placed"), &agentsScene);
    AnimationManager* const manager = AnimationManager::GetOrCreate(*agent);
    ASSERT_NE(manager, nullptr);
    const Ptr<PlaybackController> root = MakeController(0);
    const Ptr<PlaybackController> child = MakeController(0);
    // Only the child is handed to the manager below, yet the scene must arrive at the root, and
    // the child must report it too.
    child->SetParent(root);
    const Ptr<PlaybackController> placed = MakeController(0);
    // Set before the animation is applied, so the agent's scene has something it must not replace.
    placed->SetScene(&otherScene);
    manager->ApplyAnimation(child, &animation, AnimationManager::kPartsAll);
    manager->ApplyAnimation(placed, &animation, AnimationManager::kPartsAll);
    EXPECT_EQ(root->GetScene(), &agentsScene);
    EXPECT_EQ(child->GetScene(), &agentsScene);
    EXPECT_EQ(placed->GetScene(), &otherScene);
    manager->RemoveAnimation(&animation);
    child->SetParent(nullptr);
    // The agent goes while its scene, a local of this test, still exists.
    Agent::DestroyAgent(agent);
}

TEST_F(ManagerInstancing, TheControllerHoldsTheAnimationsResource) {
    Animation animation;
    FillAnimation(animation);
    const Handle<Animation> handle{Symbol("wave.anm")};
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    // Ties the local animation to the record directly, so no file named wave.anm is needed.
    PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, eMetaOpAttachToHandle, nullptr,
                         info);
    // Read after attaching, so the difference below comes from the controller alone.
    const int32_t locks = info->GetLockCount();

    Agent& agent = MakeAgent("holder");
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    Ptr<PlaybackController> controller = MakeController(0);
    manager->ApplyAnimation(controller, &animation, AnimationManager::kPartsAll);
    // The same controller and animation a second time; the lock count may still rise by only one.
    manager->ApplyAnimation(controller, &animation, AnimationManager::kPartsAll);
    EXPECT_EQ(info->GetLockCount(), locks + 1) << "held once";
    manager->RemoveAnimation(&animation);
    controller = nullptr;
    // Dropping the last reference is followed by an explicit sweep of unreferenced controllers.
    // The count is read after it, because the lock lasts as long as the controller does.
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(info->GetLockCount(), locks);
}

} // namespace

namespace {

// Takes every value; maps agent names through its own table.
class MappingTarget final : public AnimationInstancingTarget {
public:
    // Only the pointer is noted; the value stays with the animation, which has to outlive this
    // list.
    bool TakeValue(AnimationValueInterfaceBase& value, PlaybackController&) override {
        mTaken.push_back(&value);
        return true;
    }
    bool TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value, PlaybackController&) override {
        // The pointer is noted before the move, since value is null afterwards. It stays valid
        // because mOwned now holds the object.
        mTaken.push_back(value.get());
        mOwned.push_back(std::move(value));
        return true;
    }
    // A name missing from the table comes back unchanged, which is how the instancing can tell
    // that nothing needs renaming.
    String MapAgentName(const String& name) const override {
        const auto found = mNames.find(name.c_str());
        return found == mNames.end() ? name : String(found->second.c_str());
    }
    std::unique_ptr<AnimationValueInterfaceBase> NewSkeletonPoseCompound() override { return nullptr; }
    bool AddToSkeletonPoseCompound(AnimationValueInterfaceBase&, AnimationValueInterfaceBase&, float) override {
        return false;
    }

    std::map<std::string, std::string> mNames;
    // Lists both borrowed and owned values, so comparing a pointer with the original tells whether
    // the value itself or a clone arrived.
    std::vector<AnimationValueInterfaceBase*> mTaken;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mOwned;
};

TEST_F(ManagerInstancing, KeyedLocationsGetTheTargetsAgentNames) {
    Animation animation;
    // The pointer stays valid after the move, as the animation now owns the object. It serves
    // below to recognise the original.
    auto* const keyed = static_cast<KeyedLocations*>(
        animation.AddAnimatedValue(std::make_unique<KeyedLocations>("path", std::vector{"table", "guest", "door"})));
    const Ptr<PlaybackController> controller = MakeController(0);
    AnimationInstancing record;
    record.mpController = controller.Get();

    // The table knows only "chair", which no key uses, so mapping table, guest and door changes
    // nothing and no clone is needed.
    MappingTarget same;
    same.mNames = {{"chair", "stool"}};
    record.mpTarget = &same;
    ASSERT_EQ(InstanceAnimation(animation, record), eMetaOp_Succeed);
    EXPECT_EQ(same.mTaken, std::vector<AnimationValueInterfaceBase*>{keyed}) << "no name changes: the value itself";

    // Two of the three names change. One is enough to need a clone, which must still carry all
    // three keys in order: table, keeper, gate.
    MappingTarget renaming;
    renaming.mNames = {{"guest", "keeper"}, {"door", "gate"}};
    // The record is used again with only the target replaced, so the same animation is instanced a
    // second time.
    record.mpTarget = &renaming;
    ASSERT_EQ(InstanceAnimation(animation, record), eMetaOp_Succeed);
    ASSERT_EQ(renaming.mOwned.size(), 1u);
    auto* const clone = static_cast<KeyedLocations*>(renaming.mOwned[0].get());
    // The clone is marked as a runtime value and reaches the target with its ownership, unlike the
    // borrowed original in the first pass.
    EXPECT_TRUE(renaming.mOwned[0]->TestFlags(AnimationValueInterfaceBase::kFlagRuntime));
    ASSERT_EQ(clone->mKeys.size(), 3u);
    EXPECT_STREQ(clone->mKeys[0].mAttachmentAgent.c_str(), "table");
    EXPECT_STREQ(clone->mKeys[1].mAttachmentAgent.c_str(), "keeper");
    EXPECT_STREQ(clone->mKeys[2].mAttachmentAgent.c_str(), "gate");
    EXPECT_STREQ(keyed->mKeys[1].mAttachmentAgent.c_str(), "guest") << "the animation's value keeps its names";
}

} // namespace
