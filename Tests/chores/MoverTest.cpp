// An agent's mover writes root motion into its node: a relative value is a
// velocity in the agent's frame, someone else's move becomes the new base,
// and a disabled mover or a step without time leaves the node unwritten.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// +90 degrees about +Y: the agent's +Z faces world +X.
constexpr Quaternion kFacingX{0.0f, 0.70710678f, 0.0f, 0.70710678f};

class MoverSteps : public ChoresAgentFixture {
protected:
    // An animation of one node-transform value of that name.
    static std::unique_ptr<Animation> NodeAnimation(const char* name, const Transform& value) {
        auto animation = std::make_unique<Animation>();
        auto* const added = animation->AddAnimatedValue(std::make_unique<SingleValue<Transform>>(Symbol(name), value));
        added->SetKind(AnimationValueInterfaceBase::eKindNodeTransform);
        return animation;
    }
};

// Each row plays a relative velocity of 2 units per second along the
// agent's +Z, then steps; the expected place is after each step. A step
// that finds the node moved by someone else starts from there, without
// that step's motion.
TEST_F(MoverSteps, RelativeValuesMoveByVelocityTimesTheStep) {
    struct Step {
        float dt;
        void (*before)(Agent& agent, Mover& mover, PlaybackController& controller);
        Vector3 expected;
        bool bWritten;
    };
    const auto none = [](Agent&, Mover&, PlaybackController&) {};
    const struct Case {
        const char* name;
        Quaternion facing;
        std::vector<Step> steps;
    } cases[] = {
        {"moves by value x dt, then stops with its controller",
         Quaternion::Identity,
         {{0.5f, none, {0, 0, 1}, true},
          {0.25f, none, {0, 0, 1.5f}, true},
          {0.5f, [](Agent&, Mover&, PlaybackController& c) { c.Kill(); }, {0, 0, 1.5f}, false}}},
        {"in the agent's own frame", kFacingX, {{0.0f, none, {0, 0, 0}, false}, {0.5f, none, {1, 0, 0}, true}}},
        {"a script move becomes the base",
         Quaternion::Identity,
         {{0.5f, none, {0, 0, 1}, true},
          {0.5f, [](Agent& a, Mover&, PlaybackController&) { a.GetNode()->SetLocalPosition({5, 0, 0}); },
           {5, 0, 0}, false},
          {0.5f, none, {5, 0, 1}, true}}},
        {"disabled: nothing written, the values kept",
         Quaternion::Identity,
         {{0.5f, [](Agent&, Mover& m, PlaybackController&) { m.SetEnabled(false); }, {0, 0, 0}, false},
          {0.5f, [](Agent&, Mover& m, PlaybackController&) { m.SetEnabled(true); }, {0, 0, 1}, true}}},
        {"no time: nothing written",
         Quaternion::Identity,
         {{0.5f, none, {0, 0, 1}, true}, {0.0f, none, {0, 0, 1}, false}, {0.0f, none, {0, 0, 1}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& agent = MakeAgent(c.name);
        Node& node = *agent.GetNode();
        node.SetLocalRotation(c.facing);
        const std::unique_ptr<Animation> animation = NodeAnimation("relativeNode", Transform(Quaternion::Identity, {0, 0, 2}));
        const Ptr<PlaybackController> controller = MakeController(0);
        AnimationManager::GetOrCreate(agent)->ApplyAnimation(controller, animation.get(), AnimationManager::kPartsAll);
        Mover* const mover = Mover::Find(&agent);
        ASSERT_NE(mover, nullptr);
        EXPECT_EQ(mover->GetAgent(), &agent);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            step.before(agent, *mover, *controller);
            node.GetGlobalTransform();
            mover->Advance(step.dt);
            EXPECT_EQ(!node.IsGlobalValid(), step.bWritten);
            MathExpect::ExpectNear(node.GetLocalTransform().mTrans, step.expected);
        }
        controller->Kill();
    }
}

// An absolute value places the node by its contribution, and an additive
// one goes on top and stays in the base.
TEST_F(MoverSteps, AbsoluteValuesPlaceTheNodeByContribution) {
    Agent& agent = MakeAgent("placed");
    const std::unique_ptr<Animation> animation = NodeAnimation("absoluteNode", Transform(kFacingX, {4, 0, 0}));
    const Ptr<PlaybackController> controller = MakeController(0);
    controller->SetContribution(0.5f);
    AnimationManager::GetOrCreate(agent)->ApplyAnimation(controller, animation.get(), AnimationManager::kPartsAll);
    Mover* const mover = Mover::Find(&agent);
    ASSERT_NE(mover, nullptr);
    mover->Advance(0.1f);
    MathExpect::ExpectNear(agent.GetNode()->GetLocalTransform().mTrans, {2, 0, 0});
    // Half-way again from where it stands.
    mover->Advance(0.1f);
    MathExpect::ExpectNear(agent.GetNode()->GetLocalTransform().mTrans, {3, 0, 0});
    controller->Kill();
    mover->Advance(0.1f);
    MathExpect::ExpectNear(agent.GetNode()->GetLocalTransform().mTrans, {3, 0, 0});
}

// Animations without root motion make no mover; asking for everything but
// the mover leaves the root motion out.
TEST_F(MoverSteps, OnlyRootMotionMakesAMover) {
    Agent& still = MakeAgent("still");
    Animation empty;
    const Ptr<PlaybackController> controller = MakeController(0);
    AnimationManager::GetOrCreate(still)->ApplyAnimation(controller, &empty, AnimationManager::kPartsAll);
    EXPECT_EQ(Mover::Find(&still), nullptr);

    Agent& walker = MakeAgent("walker");
    const std::unique_ptr<Animation> forward = NodeAnimation("relativeNode", Transform(Quaternion::Identity, {0, 0, 2}));
    AnimationManager::GetOrCreate(walker)->ApplyAnimation(controller, forward.get(),
                                                          AnimationManager::kPartsAll & ~AnimationManager::kPartMover);
    EXPECT_EQ(Mover::Find(&walker), nullptr);
    controller->Kill();
}

} // namespace
