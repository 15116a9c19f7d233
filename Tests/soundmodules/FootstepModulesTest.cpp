// What both footstep modules share: which agents get them, the strict
// height hysteresis measured in the agent's own frame, standing still while
// the scene is paused or time stands still, the feet a key change rebuilds,
// and two feet landing together (two events, but one sound file).

#include "FootstepFixture.h"

#include <cmath>

namespace FootstepTest {
namespace {

// Each module with the one sound it plays here.
struct ModuleCase {
    const char* mpAgent;
    const char* mpSound;
};
const ModuleCase kModules[] = {{"sounder", "step-default"}, {"stepper", "a.wav"}};

class FootstepModules : public FootstepFixture {
protected:
    void SetUp() override {
        FootstepFixture::SetUp();
        Footsteps2::FootstepBank bank;
        bank.mEventName = SoundEventName<0>(Symbol("step-default"));
        SetKey("sounder", SoundKeys::kFootsteps2DefaultBank, bank);
        SetKey("stepper", SoundKeys::kFootstepsSoundFiles, Sounds({"a.wav"}));
        for (const ModuleCase& module : kModules) {
            SetFootHeight(module.mpAgent, "Foot_L", 0.0f);
            SetFootHeight(module.mpAgent, "Foot_R", 0.0f);
            WatchFeet(module.mpAgent);
        }
    }
};

TEST_F(FootstepModules, EachModuleSetHoldsItsKeysAtTheirDefaults) {
    const Handle<PropertySet> events{Symbol(Footsteps2::Module::kModuleFileName)};
    const Handle<PropertySet> files{Symbol(FootSteps::Module::kModuleFileName)};
    ASSERT_NE(events.Get(), nullptr);
    ASSERT_NE(files.Get(), nullptr);
    const struct {
        const Handle<PropertySet>* mpSet;
        Symbol mKey;
        float mValue;
    } floats[] = {
        {&events, SoundKeys::kFootsteps2MinHeight, 0.05f}, {&events, SoundKeys::kFootsteps2MaxHeight, 0.075f},
        {&events, SoundKeys::kFootsteps2Volume, 1.0f},     {&files, SoundKeys::kFootstepsMinHeight, 0.05f},
        {&files, SoundKeys::kFootstepsMaxHeight, 0.075f},  {&files, SoundKeys::kFootstepsVolumeAdjust, 0.9f},
    };
    for (const auto& row : floats) {
        float value = -1.0f;
        EXPECT_TRUE(row.mpSet->Get()->GetKeyValue(row.mKey, value, 0)) << SymbolTexts::Describe(row.mKey).c_str();
        EXPECT_EQ(value, row.mValue) << SymbolTexts::Describe(row.mKey).c_str();
    }
    bool bUse = false;
    EXPECT_TRUE(files.Get()->GetKeyValue(SoundKeys::kFootstepsUseWalkAnimator, bUse, 0));
    EXPECT_TRUE(bUse);
    for (const Symbol key : {SoundKeys::kFootsteps2FootNodes, SoundKeys::kFootsteps2DefaultBank,
                             SoundKeys::kFootsteps2Banks, SoundKeys::kFootsteps2SelectedBank})
        EXPECT_TRUE(events.Get()->ExistKey(key, false)) << SymbolTexts::Describe(key).c_str();
    for (const Symbol key : {SoundKeys::kFootstepsFootNodes, SoundKeys::kFootstepsSoundFiles,
                             SoundKeys::kFootstepsMaterialSoundFiles, SoundKeys::kFootstepsPreload,
                             SoundKeys::kFootstepsBus, SoundKeys::kFootstepsSelectedBank, SoundKeys::kFootstepsBanks})
        EXPECT_TRUE(files.Get()->ExistKey(key, false)) << SymbolTexts::Describe(key).c_str();
}

// The start-up's attach steps give each agent the modules its parents name,
// and no other.
TEST_F(FootstepModules, OnlyAgentsThatInheritAModuleSetGetTheModule) {
    const auto has = [](const char* agent, MetaClassDescription* type) {
        return AgentModules::FindModuleObject(AgentNamed(agent), type) != nullptr;
    };
    MetaClassDescription* const events = GetMetaClassDescription<Footsteps2::Module>();
    MetaClassDescription* const files = GetMetaClassDescription<FootSteps::Module>();
    EXPECT_TRUE(has("sounder", events));
    EXPECT_FALSE(has("sounder", files));
    EXPECT_TRUE(has("stepper", files));
    EXPECT_FALSE(has("stepper", events));
    EXPECT_TRUE(has("walker", files));
    EXPECT_FALSE(has("bystander", events));
    EXPECT_FALSE(has("bystander", files));
}

// One foot's height over the agent, frame by frame (min 0.05, max 0.075):
// a new foot is down, and both tests are strict.
TEST_F(FootstepModules, AFootLandsOnlyAfterRisingPastMaxAndSinkingPastMin) {
    const struct {
        float mHeight;
        bool mbHeard;
        const char* mpWhy;
    } frames[] = {
        {0.0f, false, "a new foot is down: below min it plays nothing"},
        {0.06f, false, "between the heights"},
        {0.075f, false, "at max it is still down"},
        {0.0f, false, "it never rose"},
        {0.0751f, false, "above max: up"},
        {0.06f, false, "between the heights it stays up"},
        {0.05f, false, "at min it is still up"},
        {0.0499f, true, "below min: down, one footstep"},
        {0.03f, false, "down already"},
        {0.2f, false, "up"},
        {-0.1f, true, "down again"},
    };
    for (const ModuleCase& module : kModules) {
        SCOPED_TRACE(module.mpAgent);
        for (const auto& frame : frames) {
            SetFootHeight(module.mpAgent, "Foot_L", frame.mHeight);
            const std::vector<Played> played = Frame();
            ASSERT_EQ(played.size(), frame.mbHeard ? 1u : 0u) << frame.mHeight << ": " << frame.mpWhy;
            if (frame.mbHeard)
                EXPECT_EQ(played[0].mWhat, module.mpSound);
        }
    }
}

// The agent lies on its side (its up is world -X) at (3, 1, 0): a foot's
// height is along the agent's up, whatever the world's.
TEST_F(FootstepModules, HeightIsMeasuredInTheAgentsOwnFrame) {
    const Quaternion quarterTurnAboutZ(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
    const Vector3 at(3.0f, 1.0f, 0.0f);
    const struct {
        Vector3 mWorldOffset;
        bool mbHeard;
    } frames[] = {
        {{0.0f, 0.3f, 0.0f}, false},   // world up is the agent's side
        {{-0.2f, 0.0f, 0.0f}, false},  // the agent's up: the foot rises
        {{0.0f, 0.0f, 0.0f}, true},
        {{-0.2f, 0.0f, 0.0f}, false},
        {{0.0f, 0.3f, 0.0f}, true},    // high in the world, on the floor for the agent
    };
    for (const ModuleCase& module : kModules) {
        SCOPED_TRACE(module.mpAgent);
        AgentNamed(module.mpAgent)->GetNode()->SetLocalTransform(Transform(quarterTurnAboutZ, at));
        WatchFeet(module.mpAgent);
        int row = 0;
        for (const auto& frame : frames) {
            Foot(module.mpAgent, "Foot_L")->SetWorldPosition(at + frame.mWorldOffset);
            Foot(module.mpAgent, "Foot_R")->SetWorldPosition(at);
            EXPECT_EQ(Frame().size(), frame.mbHeard ? 1u : 0u) << "row " << row;
            ++row;
        }
    }
}

// While the scene's time scale is 0, or the frame takes no time, the feet
// keep their state whatever they do: an up foot lowered then lands only
// once time moves, and a down foot raised meanwhile was never up.
TEST_F(FootstepModules, APausedSceneOrAStillFrameFreezesTheFeet) {
    const struct {
        float mHeight;
        bool mbStill;
        bool mbHeard;
    } frames[] = {
        {0.2f, false, false}, {0.0f, true, false}, {0.2f, true, false}, {0.0f, true, false},
        {0.0f, false, true},  {0.2f, true, false}, {0.0f, false, false},
    };
    const struct {
        const char* mpName;
        float mTimeScale;
        float mFrameTime;
    } stills[] = {{"scene paused", 0.0f, kFrame}, {"frame of no time", 1.0f, 0.0f}};
    for (const ModuleCase& module : kModules) {
        for (const auto& still : stills) {
            SCOPED_TRACE(std::string(module.mpAgent) + ", " + still.mpName);
            SetFootHeight(module.mpAgent, "Foot_L", 0.0f);
            WatchFeet(module.mpAgent);
            int row = 0;
            for (const auto& frame : frames) {
                SetFootHeight(module.mpAgent, "Foot_L", frame.mHeight);
                mpScene->SetTimeScale(frame.mbStill ? still.mTimeScale : 1.0f);
                EXPECT_EQ(Frame(frame.mbStill ? still.mFrameTime : kFrame).size(), frame.mbHeard ? 1u : 0u)
                    << "row " << row;
                ++row;
            }
            mpScene->SetTimeScale(1.0f);
        }
    }
}

// Two feet landing in one frame: two events, but one sound file. A name
// that names no bone watches nothing, and the others are still watched.
TEST_F(FootstepModules, TwoFeetLandingTogetherPlayTwoEventsButOneSoundFile) {
    DCArray<Symbol> eventFeet;
    DCArray<String> fileFeet;
    for (const char* name : {"Foot_L", "Nowhere", "Foot_R"}) {
        eventFeet.PushBack(Symbol(name));
        fileFeet.PushBack(String(name));
    }
    SetKey("sounder", SoundKeys::kFootsteps2FootNodes, eventFeet);
    SetKey("stepper", SoundKeys::kFootstepsFootNodes, fileFeet);
    const struct {
        const char* mpAgent;
        size_t mSounds;
    } cases[] = {{"sounder", 2}, {"stepper", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        SetFootHeight(c.mpAgent, "Foot_L", 0.2f);
        SetFootHeight(c.mpAgent, "Foot_R", 0.2f);
        EXPECT_TRUE(Frame().empty());
        SetFootHeight(c.mpAgent, "Foot_L", 0.0f);
        SetFootHeight(c.mpAgent, "Foot_R", 0.0f);
        EXPECT_EQ(Frame().size(), c.mSounds);
    }
}

// A new list of feet puts every foot down again: an up foot lowered after
// the change plays nothing.
TEST_F(FootstepModules, ChangingTheFootNodesPutsEveryFootDown) {
    for (const ModuleCase& module : kModules) {
        SCOPED_TRACE(module.mpAgent);
        SetFootHeight(module.mpAgent, "Foot_L", 0.2f);
        EXPECT_TRUE(Frame().empty());
        WatchFeet(module.mpAgent, {"Foot_L"});
        SetFootHeight(module.mpAgent, "Foot_L", 0.0f);
        EXPECT_TRUE(Frame().empty()) << "the foot was made down again";
        SetFootHeight(module.mpAgent, "Foot_L", 0.2f);
        Frame();
        SetFootHeight(module.mpAgent, "Foot_L", 0.0f);
        EXPECT_EQ(Frame().size(), 1u);
    }
}

// The keys reach the modules as they change: heights stored in each foot
// (the file module's feet keep copies) and volumes.
TEST_F(FootstepModules, HeightAndVolumeKeysApplyAtOnce) {
    SetKey("sounder", SoundKeys::kFootsteps2MaxHeight, 0.3f);
    SetKey("sounder", SoundKeys::kFootsteps2MinHeight, 0.25f);
    SetKey("sounder", SoundKeys::kFootsteps2Volume, 0.4f);
    SetKey("stepper", SoundKeys::kFootstepsMaxHeight, 0.3f);
    SetKey("stepper", SoundKeys::kFootstepsMinHeight, 0.25f);
    SetKey("stepper", SoundKeys::kFootstepsVolumeAdjust, 0.6f);
    const struct {
        const char* mpAgent;
        float mVolume;
    } cases[] = {{"sounder", 0.4f}, {"stepper", 0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        EXPECT_EQ(Walk(c.mpAgent, "Foot_L", {0.2f, 0.31f, 0.26f, 0.24f}), (std::vector<std::string>{"-", "-", "-",
                  c.mpAgent == std::string("sounder") ? "step-default" : "a.wav"}));
        SetFootHeight(c.mpAgent, "Foot_L", 0.4f);
        Frame();
        SetFootHeight(c.mpAgent, "Foot_L", 0.0f);
        const std::vector<Played> played = Frame();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].mVolume, c.mVolume);
    }
}

} // namespace
} // namespace FootstepTest
