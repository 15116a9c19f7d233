// The bus keys of the "audio_buses" agent over a whole engine: bound to the
// buses the audio side reported, and reset when a scene open closes the
// scenes: the voice volume and every reverb back to 1, the other volumes
// kept.

#include "ModuleSceneFixture.h"

#include "GameEngine/audio/SoundBusKeyBindings.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/scene/Agent.h"

#include <gtest/gtest.h>

namespace {

class SoundBusReset : public ModuleSceneFixture {
protected:
    void SetUp() override {
        // The audio side ticks with the frames.
        SoundSystem::SetEngineRunsAudioThread(false);
        ModuleSceneFixture::SetUp();
    }
    static const SoundSystem::BusRecord& Bus(const char* name) {
        return *SoundSystem::Get()->FindBusRecord(Symbol(name));
    }
    static Symbol KeyOf(const char* bus, const char* parameter) {
        return Symbol(SoundBusKeyBindings::ParameterKeyName(bus, parameter).c_str());
    }
};

TEST_F(SoundBusReset, ASceneOpenResetsTheVoiceVolumeAndTheReverbs) {
    Open("dock", {{"audio_buses", {}, {}, {}, {}}});
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.GetImplementation().IsInitComplete());
    Agent* const agent = AgentNamed("audio_buses");
    ASSERT_NE(agent, nullptr);
    ASSERT_GT(sound.CreateBuses(*agent->GetRuntimeProperties(), *agent->GetAgentProperties()), 0);

    struct Key {
        const char* mBus;
        const char* mParameter;
    };
    for (const Key& key : {Key{"voice", "Volume"}, Key{"music", "Volume"}, Key{"voice", "Reverb Wet Level"},
                           Key{"sfx", "Reverb Wet Level"}})
        SetKey("audio_buses", KeyOf(key.mBus, key.mParameter), 0.5f);
    ASSERT_EQ(Bus("voice").mVolumeScale, 0.5f);
    ASSERT_EQ(Bus("sfx").mReverbScale, 0.5f);

    Open("pier", {});
    EXPECT_EQ(Bus("voice").mVolumeScale, 1.0f);
    EXPECT_EQ(Bus("music").mVolumeScale, 0.5f) << "kept";
    EXPECT_EQ(Bus("voice").mReverbScale, 1.0f);
    EXPECT_EQ(Bus("sfx").mReverbScale, 1.0f);
}

} // namespace
