// The animated-property pass: values of no kind set the agent's property key
// of their name, computed through the key type's computed value and blended
// over the key's value by their controllers' contributions.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include "ChoresAgentFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const Symbol kTextColor("Text Color");
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Color kGold(1.0f, 0.8f, 0.0f, 1.0f);

class AnimationPropertyKeys : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallValueMetaOperations();
    }

    // An agent whose runtime properties hold "Text Color" white and
    // "Height" 2.
    Agent& MakeSpeaker() {
        Agent& agent = MakeAgent("harbour master");
        agent.SetPropertySets(Agent::CreateAgentProperties(String("harbour master")),
                              Agent::CreateAgentProperties(String("harbour master runtime")));
        PropertySet* const props = agent.GetRuntimeProperties();
        EXPECT_NE(props, nullptr);
        if (props) {
            props->SetKeyValue(kTextColor, kWhite);
            props->SetKeyValue(Symbol("Height"), 2.0f);
        }
        return agent;
    }

    static Color TextColor(Agent& agent) {
        Color color;
        EXPECT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(kTextColor, color));
        return color;
    }
};

TEST_F(AnimationPropertyKeys, AValueOfNoKindSetsItsKeyByContribution) {
    Agent& agent = MakeSpeaker();
    Animation animation;
    animation.AddAnimatedValue(std::make_unique<SingleValue<Color>>(kTextColor, kGold));
    // Keys of another type, or missing, are left alone.
    animation.AddAnimatedValue(std::make_unique<SingleValue<Color>>(Symbol("Height"), kGold));
    animation.AddAnimatedValue(std::make_unique<SingleValue<Color>>(Symbol("Glow"), kGold));

    const struct {
        float contribution;
        Color expected;
    } cases[] = {
        {1.0f, kGold},
        {0.5f, Color(1.0f, 0.9f, 0.5f, 1.0f)},
        {0.0f, kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contribution);
        agent.GetRuntimeProperties()->SetKeyValue(kTextColor, kWhite);
        AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
        ASSERT_NE(manager, nullptr);
        Ptr<PlaybackController> controller = MakeController(0);
        controller->SetContribution(c.contribution);
        manager->ApplyAnimation(controller, &animation);
        manager->Update(AnimationManager::kUpdateProperties);
        const Color color = TextColor(agent);
        EXPECT_NEAR(color.r, c.expected.r, 1e-5f);
        EXPECT_NEAR(color.g, c.expected.g, 1e-5f);
        EXPECT_NEAR(color.b, c.expected.b, 1e-5f);
        EXPECT_NEAR(color.a, c.expected.a, 1e-5f);
        float height = 0.0f;
        EXPECT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(Symbol("Height"), height));
        EXPECT_EQ(height, 2.0f);
        EXPECT_FALSE(agent.GetRuntimeProperties()->ExistKey(Symbol("Glow"), true));
        manager->RemoveAnimation(&animation);
    }
}

TEST_F(AnimationPropertyKeys, TheHigherPriorityIsBlendedLast) {
    Agent& agent = MakeSpeaker();
    Animation low;
    low.AddAnimatedValue(std::make_unique<SingleValue<Color>>(kTextColor, Color(0, 0, 0, 1)));
    Animation high;
    high.AddAnimatedValue(std::make_unique<SingleValue<Color>>(kTextColor, kGold));
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);
    manager->ApplyAnimation(MakeController(5), &high);
    manager->ApplyAnimation(MakeController(1), &low);
    manager->Update(AnimationManager::kUpdateAll);
    EXPECT_EQ(TextColor(agent), kGold);
    manager->RemoveAnimation(&high);
    manager->RemoveAnimation(&low);
}

} // namespace
