// A sound played on an agent, through the scene layer's answers to the sound
// code: it follows the agent's node each frame, its pitch takes the agent's
// general and effect pitch keys, and once the agent is gone it keeps its
// last values.

#include "ModuleSceneFixture.h"
#include "../fuzz/StandInWavFuzzInputs.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Implementation = SoundSystem::Implementation;

class SoundOnAgent : public ModuleSceneFixture {};

TEST_F(SoundOnAgent, FollowsTheAgentAndTakesItsPitchKeys) {
    StandInWavFuzz::WavParts parts;
    parts.samples.assign(22050 * 3, 1000);
    const StandInWavFuzz::Bytes wav = StandInWavFuzz::MakeWav(parts);
    WriteFile("bell.wav", std::string(wav.begin(), wav.end()));
    Open("harbour", {{"Buoy", {}, {}, {}, [](PropertySet& set) {
                          set.SetKeyValue(SoundKeys::kChorePitch, 0.5f);
                          set.SetKeyValue(SoundKeys::kChoreSfxPitch, 3.0f);
                          set.SetKeyValue(SoundKeys::kChoreLanguagePitch, 7.0f);
                      }}});
    Agent* const buoy = AgentNamed("Buoy");
    ASSERT_NE(buoy, nullptr);
    buoy->GetNode()->SetLocalTransform({Quaternion(), {2.0f, 0.0f, -5.0f}});
    SoundSystem* const sound = SoundSystem::Get();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->GetImplementation().IsInitComplete());

    SoundPlayParameters parameters;
    parameters.mpAgent = buoy;
    parameters.mbLoop = true;
    const SoundPlayResult result = sound->Play(SoundReference(Handle<SoundData>(Symbol("bell.wav"))), parameters);
    ASSERT_GE(result.mChannelId, 0);
    // The channel the play request made; the update posts its play message.
    sound->Update();
    const int32_t channel = sound->GetPlayRequestChannel(result.mChannelId);
    Implementation::ChannelHolder* const holder = sound->GetImplementation().FindHolder(channel);
    ASSERT_NE(holder, nullptr);
    // Not placed: it plays in 3D on the agent when its own set says so.
    holder->GetState().mbPlayIn3D = true;
    RunFrames(2);
    ASSERT_EQ(sound->GetImplementation().FindHolder(channel), holder);
    EXPECT_FLOAT_EQ(holder->GetParams().mPitch, 1.5f) << "general times effect pitch";
    EXPECT_EQ(holder->GetParams().mPosition, Vector3(2.0f, 0.0f, -5.0f));

    buoy->GetNode()->SetLocalTransform({Quaternion(), {-1.0f, 4.0f, 0.0f}});
    SetKey("Buoy", SoundKeys::kChoreSfxPitch, 4.0f);
    RunFrames(1);
    EXPECT_FLOAT_EQ(holder->GetParams().mPitch, 2.0f);
    EXPECT_EQ(holder->GetParams().mPosition, Vector3(-1.0f, 4.0f, 0.0f));

    ASSERT_TRUE(ScriptTest::RunLua("AgentDestroy('Buoy')", "sound_on_agent_test.lua"));
    RunFrames(2);
    ASSERT_EQ(AgentNamed("Buoy"), nullptr);
    EXPECT_FLOAT_EQ(holder->GetParams().mPitch, 1.0f) << "a gone agent puts no factor on it";
    EXPECT_EQ(holder->GetParams().mPosition, Vector3(-1.0f, 4.0f, 0.0f)) << "it stays where it was";
    holder->Stop();
    RunFrames(5);
}

} // namespace
