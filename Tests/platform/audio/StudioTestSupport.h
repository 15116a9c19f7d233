#pragma once

// A Studio system over the banks make_banks.py writes (banks/), with the
// ids it gives them: guid(n) = {5eed00nn-10nn-2000-nn01-020304050607}.

#include "StudioHostFiles.h"

#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Studio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace StudioTest {

inline std::string BankPath(const std::string& name) {
    return std::string(AUDIO_TEST_MODEL) + "/banks/" + name;
}

inline FMOD_GUID Id(unsigned n) { return StudioHostFiles::WriterId(n); }

// The writer's ids.
enum : unsigned {
    kMasterBus = 1, kMusicBus = 2, kVoiceBus = 3, kAmbienceBus = 4, kSfxBus = 5,
    kChime = 10,     // one-shot, 100 ms, 60 ms of mono samples at 0 ms, SFX
    kTheme = 11,     // 400 ms, cue at 200 ms, "Stop Trigger", stereo samples at 20 ms, Music
    kWind = 12,      // loops every 100 ms, 60 ms of samples, 3D, "Distance" (automatic), "Wind Speed", Ambience
    kQuiet = 13,     // snapshot of the Music bus to 0.25, "Intensity" 0..100
    kLine = 14,      // one-shot, 500 ms, programmer sound "line" at 0 ms, Voice
    kDoor = 15,      // one-shot, 300 ms, file sound "door.wav", master bus
    kTick = 20,      // Extra.bank
};

// File callbacks over the host files: a relative name is a file of the
// banks folder. Each open is recorded; `claimExtra` makes open claim more
// bytes than the file holds.
struct HostFiles {
    static inline std::vector<std::string> opened;
    static inline unsigned claimExtra = 0;

    static FMOD_RESULT Open(const char* name, unsigned int* size, void** handle) {
        opened.push_back(name);
        const std::string path = name[0] == '/' ? name : BankPath(name);
        return StudioHostFiles::OpenPath(path.c_str(), size, handle, claimExtra);
    }
    static FMOD_RESULT Install(FMOD::System* system) {
        opened.clear();
        claimExtra = 0;
        return system->setFileSystem(Open, StudioHostFiles::Close, StudioHostFiles::Read, StudioHostFiles::Seek,
                                     nullptr, nullptr, -1);
    }
};

class StudioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AudioStandIn::ClearInjections();
        AudioStandIn::ClearCallLog();
        ASSERT_EQ(FMOD::Studio::System::create(&studio), FMOD_OK);
        ASSERT_EQ(studio->initialize(32, FMOD_STUDIO_INIT_NORMAL, 4, nullptr), FMOD_OK);
        ASSERT_EQ(studio->getLowLevelSystem(&lowLevel), FMOD_OK);
    }
    void TearDown() override {
        AudioStandIn::ClearInjections();
        if (studio) {
            EXPECT_EQ(studio->release(), FMOD_OK);
        }
    }

    FMOD::Studio::Bank* Load(const std::string& name) {
        FMOD::Studio::Bank* bank = nullptr;
        EXPECT_EQ(studio->loadBankFile(BankPath(name).c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), FMOD_OK)
            << name;
        return bank;
    }
    void LoadMaster() {
        Load("Master Bank.bank");
        Load("Master Bank.strings.bank");
    }

    FMOD::Studio::EventDescription* Event(unsigned n) {
        FMOD::Studio::EventDescription* event = nullptr;
        const FMOD_GUID id = Id(n);
        EXPECT_EQ(studio->getEventByID(&id, &event), FMOD_OK) << n;
        return event;
    }
    FMOD::Studio::Bus* Bus(unsigned n) {
        FMOD::Studio::Bus* bus = nullptr;
        const FMOD_GUID id = Id(n);
        EXPECT_EQ(studio->getBusByID(&id, &bus), FMOD_OK) << n;
        return bus;
    }
    FMOD::Studio::EventInstance* Instance(unsigned n) {
        FMOD::Studio::EventInstance* instance = nullptr;
        FMOD::Studio::EventDescription* event = Event(n);
        if (event) {
            EXPECT_EQ(event->createInstance(&instance), FMOD_OK);
        }
        return instance;
    }
    static FMOD_STUDIO_PLAYBACK_STATE State(FMOD::Studio::EventInstance* instance) {
        FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
        EXPECT_EQ(instance->getPlaybackState(&state), FMOD_OK);
        return state;
    }
    static int Position(FMOD::Studio::EventInstance* instance) {
        int position = -1;
        EXPECT_EQ(instance->getTimelinePosition(&position), FMOD_OK);
        return position;
    }
    void Updates(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(studio->update(), FMOD_OK);
    }

    FMOD::Studio::System* studio = nullptr;
    FMOD::System* lowLevel = nullptr;
};

} // namespace StudioTest
