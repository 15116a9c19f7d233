// What the animation manager routes where: without a skeleton the skeleton
// values are left out while root motion and properties still arrive, and
// the controller joins the manager until it stops; an agent torn down with
// its skeleton, mover and manager while a controller still plays lets go of
// everything cleanly (run under AddressSanitizer).

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include "ChoresAgentFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A whole-skeleton pose of nothing in particular.
class StillPose final : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

class ManagerRouting : public ChoresPoseFixture {
protected:
    void SetUp() override {
        ChoresPoseFixture::SetUp();
        InstallValueMetaOperations();
        InstallAnimationMixerOperations();
    }

    // A pose, a relative root motion of 2 units per second along +Z and a
    // property value of "Height".
    static void FillAnimation(Animation& animation) {
        animation.AddAnimatedValue(std::make_unique<StillPose>())->SetKind(AnimationValueInterfaceBase::eKindSkeletonPose);
        animation
            .AddAnimatedValue(std::make_unique<SingleValue<Transform>>(Symbol("relativeNode"),
                                                                       Transform(Quaternion::Identity, {0, 0, 2})))
            ->SetKind(AnimationValueInterfaceBase::eKindNodeTransform);
        animation.AddAnimatedValue(std::make_unique<SingleValue<float>>(Symbol("Height"), 4.0f))
            ->SetKind(AnimationManager::kKindProperty);
    }

    Agent& MakeTall(const char* name) {
        Agent& agent = MakeAgent(name);
        agent.SetPropertySets(Agent::CreateAgentProperties(String(name)),
                              Agent::CreateAgentProperties(String(name) + " runtime"));
        agent.GetRuntimeProperties()->SetKeyValue(Symbol("Height"), 2.0f);
        return agent;
    }
};

TEST_F(ManagerRouting, WithoutASkeletonTheOtherPartsStillArrive) {
    Animation animation;
    FillAnimation(animation);
    Agent& agent = MakeTall("boneless");
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    const Ptr<PlaybackController> controller = MakeController(0);
    manager->ApplyAnimation(controller, &animation, AnimationManager::kPartsAll);

    EXPECT_EQ(manager->GetControllerCount(), 1u);
    EXPECT_EQ(manager->GetRuntimeValues().size(), 1u);
    Mover* const mover = Mover::Find(&agent);
    ASSERT_NE(mover, nullptr);
    EXPECT_TRUE(mover->HoldsController(controller.Get()));
    mover->Advance(0.5f);
    EXPECT_FLOAT_EQ(agent.GetNode()->GetLocalTransform().mTrans.z, 1.0f);
    manager->Update(AnimationManager::kPartsAll);
    float height = 0.0f;
    EXPECT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(Symbol("Height"), height));
    EXPECT_EQ(height, 4.0f);

    // The stop reaches the manager and the mover.
    controller->Kill();
    EXPECT_EQ(manager->GetControllerCount(), 0u);
    EXPECT_TRUE(manager->GetRuntimeValues().empty());
    EXPECT_FALSE(mover->HoldsController(controller.Get()));
    mover->Advance(0.5f);
    EXPECT_FLOAT_EQ(agent.GetNode()->GetLocalTransform().mTrans.z, 1.0f);
}

// Each row tears the agent down while a controller still plays on it; the
// controller ends stopped for good with nothing holding it.
TEST_F(ManagerRouting, AnAgentTornDownWhilePlayingLetsGoCleanly) {
    const Handle<Skeleton> skeleton = HoldSkeleton("teardown.skl", {{Symbol("root"), -1, Transform()}});
    const struct {
        const char* name;
        bool bSkeleton;
    } cases[] = {{"with a skeleton", true}, {"without one", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Animation animation;
        FillAnimation(animation);
        Agent& agent = MakeTall(c.name);
        if (c.bSkeleton)
            Skeleton::CreateInstance(&agent, *agent.GetNode(), skeleton);
        const Ptr<PlaybackController> controller = MakeController(0);
        AnimationManager::GetOrCreate(agent)->ApplyAnimation(controller, &animation, AnimationManager::kPartsAll);
        ASSERT_NE(Mover::Find(&agent), nullptr);
        const int32_t held = controller->GetRefCount();
        Agent::DestroyAgent(mAgents.back());
        mAgents.pop_back();
        EXPECT_TRUE(controller->IsKilled());
        EXPECT_LT(controller->GetRefCount(), held) << "the manager and the mover let go";
        EXPECT_EQ(controller->GetRefCount(), 1) << "only the test holds it";
    }
}

} // namespace
