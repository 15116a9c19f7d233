#include "GameEngine/audio/SoundSystem.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// The mirrors as the preference callbacks would leave them.
PreferenceMirrors gMirrors;
const PreferenceMirrors& TestMirrors() {
    return gMirrors;
}

class SoundSystemTest : public testing::Test {
protected:
    void SetUp() override {
        gMirrors = PreferenceMirrors();
        ASSERT_TRUE(SoundSystem::Initialize(&TestMirrors));
        mpSound = SoundSystem::Get();
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        // The pool the sound system gave the middleware is gone: later tests
        // of this process start the stand-in on the heap.
        AudioStandIn::ResetMemory();
    }

    SoundSystem* mpSound = nullptr;
};

// Each bus is its volume times its mix; a mirror changed after start reaches
// the buses with the next update, and not before.
TEST_F(SoundSystemTest, UpdateTakesEachBusFromItsOwnVolumeAndMix) {
    struct Case {
        const char* mName;
        float PreferenceMirrors::*mVolume;
        float PreferenceMirrors::*mMix;
        float SoundSystem::BusState::*mBus;
    };
    const Case cases[] = {
        {"master", &PreferenceMirrors::mVolumeMaster, &PreferenceMirrors::mAudioMixMaster, &SoundSystem::BusState::mMaster},
        {"voice", &PreferenceMirrors::mVolumeVoice, &PreferenceMirrors::mAudioMixVoice, &SoundSystem::BusState::mVoice},
        {"sound", &PreferenceMirrors::mVolumeSound, &PreferenceMirrors::mAudioMixSound, &SoundSystem::BusState::mSound},
        {"music", &PreferenceMirrors::mVolumeMusic, &PreferenceMirrors::mAudioMixMusic, &SoundSystem::BusState::mMusic},
        {"ambient", &PreferenceMirrors::mVolumeAmbient, &PreferenceMirrors::mAudioMixAmbient,
         &SoundSystem::BusState::mAmbient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        gMirrors = PreferenceMirrors();
        mpSound->Update();
        gMirrors.*c.mVolume = 0.5f;
        gMirrors.*c.mMix = 0.25f;
        EXPECT_EQ(1.0f, mpSound->GetBuses().*c.mBus);
        mpSound->Update();
        for (const Case& other : cases)
            EXPECT_EQ(&other == &c ? 0.125f : 1.0f, mpSound->GetBuses().*other.mBus) << other.mName;
    }
    gMirrors.mbMuteVoices = true;
    mpSound->Update();
    EXPECT_TRUE(mpSound->GetBuses().mbVoicesMuted);
}

TEST_F(SoundSystemTest, StartReadsTheMirrorsAndASecondStartKeepsTheSystem) {
    SoundSystem::Shutdown();
    gMirrors.mVolumeMusic = 0.5f;
    ASSERT_TRUE(SoundSystem::Initialize(&TestMirrors));
    SoundSystem* const sound = SoundSystem::Get();
    EXPECT_EQ(0.5f, sound->GetBuses().mMusic);
    sound->SendMuteSystem(true);

    EXPECT_TRUE(SoundSystem::Initialize(&TestMirrors));
    EXPECT_EQ(sound, SoundSystem::Get());
    EXPECT_TRUE(sound->IsMuted());
    EXPECT_FALSE(sound->HasDevice());
}

// Pausing and resuming as the engine does it: pause then mute; on resume
// unpause, unmute and restart the clock.
TEST_F(SoundSystemTest, PauseMuteAndClockFollowTheCommandsInOrder) {
    mpSound->SendPauseSystem(true);
    mpSound->SendMuteSystem(true);
    EXPECT_TRUE(mpSound->IsPaused());
    EXPECT_TRUE(mpSound->IsMuted());
    mpSound->SendPauseSystem(false);
    EXPECT_FALSE(mpSound->IsPaused());
    EXPECT_TRUE(mpSound->IsMuted());
    mpSound->SendMuteSystem(false);
    mpSound->RestartClock();
    EXPECT_FALSE(mpSound->IsMuted());
    EXPECT_EQ(1u, mpSound->GetClockRestartCount());
}

TEST(SoundSystemLife, ExistsOnlyBetweenInitializeAndShutdown) {
    EXPECT_FALSE(SoundSystem::Exists());
    EXPECT_EQ(nullptr, SoundSystem::Get());
    ASSERT_TRUE(SoundSystem::Initialize(&TestMirrors));
    EXPECT_TRUE(SoundSystem::Exists());
    SoundSystem::Shutdown();
    EXPECT_FALSE(SoundSystem::Exists());
    EXPECT_EQ(nullptr, SoundSystem::Get());
    SoundSystem::Shutdown();   // twice: nothing
    AudioStandIn::ResetMemory();
}

} // namespace
