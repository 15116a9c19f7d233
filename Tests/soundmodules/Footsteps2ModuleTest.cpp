// The event footstep module's choice of event: the selected bank (or the
// default bank when it names none), the material under the agent from the
// scene's footstep walk boxes (or "Default"), and the fallbacks between
// them; and how the event plays, in 3D at the foot.

#include "FootstepFixture.h"

namespace FootstepTest {
namespace {

Footsteps2::FootstepBank Bank(const char* defaultEvent,
                              std::initializer_list<std::pair<int32_t, const char*>> materials) {
    Footsteps2::FootstepBank bank;
    bank.mEventName = SoundEventName<0>(Symbol(defaultEvent));
    for (const auto& [material, event] : materials)
        bank.mMaterialMap[Material(material)] = SoundEventName<0>(Symbol(event));
    return bank;
}

class Footsteps2Module : public FootstepFixture {
protected:
    void SetUp() override {
        FootstepFixture::SetUp();
        // The default bank: grass has its own event, mud an empty one.
        SetKey("sounder", SoundKeys::kFootsteps2DefaultBank,
               Bank("d-default", {{Material::eGrass, "d-grass"}, {Material::eMud, ""}}));
        Map<Symbol, Footsteps2::FootstepBank> banks;
        banks[Symbol("stone")] = Bank("s-default", {{Material::eGrass, "s-grass"}});
        banks[Symbol("hollow")] = Bank("", {});
        SetKey("sounder", SoundKeys::kFootsteps2Banks, banks);
        SetFootHeight("sounder", "Foot_L", 0.0f);
        SetFootHeight("sounder", "Foot_R", 0.0f);
        WatchFeet("sounder");
    }

    // The left foot up for a frame, then down: what the landing played.
    std::vector<Played> Step() {
        SetFootHeight("sounder", "Foot_L", 0.2f);
        EXPECT_TRUE(Frame().empty());
        SetFootHeight("sounder", "Foot_L", 0.0f);
        return Frame();
    }
};

constexpr int32_t kNoFloor = 0;   // no footstep walk boxes
constexpr int32_t kOffFloor = -1; // walk boxes of grass, the agent off them

TEST_F(Footsteps2Module, TheEventComesFromTheBankAndMaterialWithFallbacks) {
    const struct {
        const char* mpBank;
        int32_t mFloor;
        const char* mpHeard;  // "-": nothing
        const char* mpWhy;
    } cases[] = {
        {"", kNoFloor, "d-default", "no walk boxes: Default"},
        {"", kOffFloor, "d-default", "off the walk boxes: Default"},
        {"", Material::eDefault, "d-default", "a Default floor"},
        {"", Material::eGrass, "d-grass", "the default bank's grass"},
        {"stone", Material::eGrass, "s-grass", "the selected bank's grass"},
        {"nowhere", Material::eGrass, "d-grass", "a missing bank: the default bank, same material"},
        {"stone", Material::eWood, "s-default", "no wood in the bank: its Default event"},
        {"", Material::eWood, "d-default", "no wood in the default bank: its Default event"},
        {"nowhere", Material::eWood, "d-default", "both fallbacks"},
        {"stone", kNoFloor, "s-default", "the selected bank's Default"},
        {"hollow", Material::eGrass, "-", "falls back to an empty event: nothing"},
        {"", Material::eMud, "-", "an empty event for the material: nothing, no fallback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhy);
        SetKey("sounder", SoundKeys::kFootsteps2SelectedBank, Symbol(c.mpBank));
        if (c.mFloor == kNoFloor) {
            SetKey("yard.scene", Symbol("Footstep Walk Boxes"), Handle<WalkBoxes>());
        } else {
            LayFloor(c.mFloor == kOffFloor ? int32_t(Material::eGrass) : c.mFloor);
        }
        AgentNamed("sounder")->GetNode()->SetLocalPosition(
            c.mFloor == kOffFloor ? Vector3(50.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 0.0f));
        const std::vector<Played> played = Step();
        ASSERT_EQ(played.size(), std::string(c.mpHeard) == "-" ? 0u : 1u);
        if (!played.empty())
            EXPECT_EQ(played[0].mWhat, c.mpHeard);
    }
}

// The event plays in 3D where the foot landed, at the module's volume, on
// the sound's own bus.
TEST_F(Footsteps2Module, TheEventPlaysInThreeDimensionsAtTheFoot) {
    SetKey("sounder", SoundKeys::kFootsteps2Volume, 0.7f);
    AgentNamed("sounder")->GetNode()->SetLocalPosition(Vector3(2.0f, 0.5f, -1.0f));
    const std::vector<Played> played = Step();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].mWhat, "d-default");
    EXPECT_TRUE(played[0].mb3D);
    EXPECT_EQ(played[0].mPosition, Vector3(1.8f, 0.5f, -1.0f));
    EXPECT_EQ(played[0].mVolume, 0.7f);
    EXPECT_TRUE(played[0].mBus.IsEmpty());
}

// The agent's destruction takes the module with it: it leaves the periodic
// list, and nothing of it runs again.
TEST_F(Footsteps2Module, DestroyingTheAgentTakesTheModuleAndItsCallbacks) {
    Agent* const agent = AgentNamed("sounder");
    void* const module = AgentModules::FindModuleObject(agent, GetMetaClassDescription<Footsteps2::Module>());
    ASSERT_NE(module, nullptr);
    const uint32_t periodic = Periodic::GetCount();
    mpScene->QueueAgentDeletion(Agent::FindAgent(Symbol("sounder")));
    mpScene->ProcessAgentDeletions();
    EXPECT_EQ(Periodic::GetCount(), periodic - 1);
    EXPECT_EQ(Agent::FindAgent(Symbol("sounder")).Get(), nullptr);
    EXPECT_TRUE(Frame().empty());
}

} // namespace
} // namespace FootstepTest
