// The mix against a plain Python model of the same scene (mix_model.py):
// resampling at pitch and rate, group gains and pitch, pan, mute and pause
// (of a channel, and of a group that later resumes), loop counts, a sync
// point that leaves a loop, the one-pole filters and the linear-square
// rolloff, written out as a 16-bit WAV the model reads back.

#include "AudioTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using namespace AudioTest;

constexpr int kUpdates = 10;
constexpr int kChangeAfter = 3;
constexpr int kResumeAfter = 5;
constexpr uintptr_t kTailTarget = 700;

// Runs a command and returns its exit status with what it printed.
int RunCommand(const std::string& command, std::string& output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    return pclose(pipe);
}

class MixTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        mFolder = std::filesystem::path(::testing::TempDir()) / ("standin_mix_" + std::to_string(getpid()));
        std::filesystem::create_directories(mFolder);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
        StandInTest::TearDown();
    }

    std::string Model() const { return "python3 '" AUDIO_TEST_MODEL "/mix_model.py' "; }

    FMOD::Channel* Play(const char* name, FMOD::ChannelGroup* group)
    {
        std::ifstream file(mFolder / name, std::ios::binary);
        MemoryFiles::Get().Add(name, Bytes(std::istreambuf_iterator<char>(file), {}));
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(mSystem->createSound(name, FMOD_DEFAULT, nullptr, &sound), FMOD_OK) << name;
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(mSystem->playSound(sound, group, true, &channel), FMOD_OK) << name;
        return channel;
    }

    FMOD::DSP* Filter(FMOD_DSP_TYPE type, float cutoff)
    {
        FMOD::DSP* dsp = nullptr;
        EXPECT_EQ(mSystem->createDSPByType(type, &dsp), FMOD_OK);
        EXPECT_EQ(dsp->setParameterFloat(0, cutoff), FMOD_OK);
        return dsp;
    }

    std::filesystem::path mFolder;
};

TEST_F(MixTest, CaptureMatchesThePythonModel)
{
    std::string output;
    ASSERT_EQ(RunCommand(Model() + "write '" + mFolder.string() + "'", output), 0) << output;

    FMOD::ChannelGroup* master = nullptr;
    FMOD::ChannelGroup* music = nullptr;
    FMOD::ChannelGroup* sfx = nullptr;
    FMOD::ChannelGroup* muted = nullptr;
    mSystem->getMasterChannelGroup(&master);
    master->setVolume(0.8f);
    mSystem->createChannelGroup("music", &music);
    music->setVolume(0.5f);
    music->setPitch(0.9f);
    mSystem->createChannelGroup("sfx", &sfx);
    sfx->addDSP(0, Filter(FMOD_DSP_TYPE_HIGHPASS_SIMPLE, 500.0f));
    mSystem->createChannelGroup("muted", &muted);
    muted->setMute(true);

    // A one-shot at a pitch over a 22,050 Hz sound, panned, in a group.
    FMOD::Channel* a = Play("a.wav", music);
    a->setPitch(1.25f);
    a->setPan(-0.3f);
    a->setVolume(0.9f);
    // A stereo loop that wraps twice and ends, through a low-pass.
    FMOD::Channel* b = Play("b.wav", master);
    b->setMode(FMOD_LOOP_NORMAL | FMOD_2D);
    b->setLoopCount(2);
    b->setPan(0.2f);
    b->setVolume(0.7f);
    b->addDSP(0, Filter(FMOD_DSP_TYPE_LOWPASS_SIMPLE, 3000.0f));
    // A 3D loop 5 units away (rolloff between 1 and 11) in a filtered group.
    FMOD::Channel* c = Play("c.wav", sfx);
    c->setMode(FMOD_LOOP_NORMAL | FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF);
    c->set3DMinMaxDistance(1.0f, 11.0f);
    const FMOD_VECTOR where{3.0f, 0.0f, 4.0f};
    c->set3DAttributes(&where, nullptr);
    c->setPitch(0.75f);
    // A loop that will leave through its sync point.
    FMOD::Channel* e = Play("e.wav", master);
    e->setMode(FMOD_LOOP_NORMAL);
    e->setVolume(0.6f);
    e->setPan(0.5f);
    // A loop in a paused group, which resumes later from where it was.
    FMOD::ChannelGroup* held = nullptr;
    mSystem->createChannelGroup("held", &held);
    held->setPaused(true);
    FMOD::Channel* h = Play("c.wav", held);
    h->setMode(FMOD_LOOP_NORMAL);
    h->setVolume(0.5f);
    // Loud, but in a muted group; and a loud one that stays paused.
    FMOD::Channel* m = Play("m.wav", muted);
    Play("m.wav", master);
    for (FMOD::Channel* channel : {a, b, c, e, h, m})
        channel->setPaused(false);

    AudioStandIn::StartCapture(mSystem);
    Step(kChangeAfter);
    e->setMode(FMOD_LOOP_OFF);
    e->setUserData(reinterpret_cast<void*>(kTailTarget));
    e->setCallback(&LeaveLoop);
    Step(kResumeAfter - kChangeAfter);
    held->setPaused(false);
    Step(kUpdates - kResumeAfter);
    AudioStandIn::StopCapture(mSystem);
    Step(); // not captured

    EXPECT_EQ(AudioStandIn::CapturedSamples(mSystem).size(), size_t(2 * 480 * kUpdates));
    bool playing = true;
    for (FMOD::Channel* ended : {a, b, e}) {
        ended->isPlaying(&playing);
        EXPECT_FALSE(playing);
    }
    const std::string mix = (mFolder / "mix.wav").string();
    ASSERT_TRUE(AudioStandIn::WriteCaptureWav(mSystem, mix));
    output.clear();
    EXPECT_EQ(RunCommand(Model() + "compare '" + mFolder.string() + "' '" + mix + "'", output), 0) << output;
}

} // namespace
