#pragma once

// An audio-thread context over the middleware stand-in with the bank and
// voice files make_event_fixtures.py writes (event_fixtures/), opened through
// the stand-in's file callbacks. The context's clock is stepped, so every
// tick's time step is known.

#include "AudioThreadChannelTestKind.h"

#include "../platform/audio/StudioHostFiles.h"

#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadEventChannels.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundEventHelpers.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/SoundSamples.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Studio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace EventTest {

using namespace SoundSystemInternal::AudioThread;

inline std::string FixturePath(const std::string& name) { return std::string(AUDIO_EVENT_FIXTURES) + "/" + name; }

// The writer's events by the number of their GUID.
enum : unsigned {
    kBell = 40,  // one-shot, 100 ms, 30 ms of samples; "IgnorePlayerOrigin" "TRUE"
    kHold = 41,  // 400 ms, cue at 100 ms, no stop trigger; "IgnorePlayerOrigin" int 0
    kTheme = 42, // 400 ms, cue at 200 ms, "Stop Trigger"; "IgnorePlayerOrigin" bool true
    kDuck = 43,  // snapshot, "Intensity" 0..100
    kLine = 44,  // one-shot, 200 ms, programmer sound at 0 ms; "IgnorePlayerOrigin" "yes"
    kDrone = 45, // 3D, loops every 100 ms; "Wind Speed", "LangRes Trigger", "Distance" (automatic), "Pitch"
    kHum = 46,   // 3D one-shot, 300 ms; "IgnorePlayerOrigin" float 2.5
    kUnknown = 47,
};

inline FMOD_GUID Id(unsigned n) { return StudioHostFiles::WriterId(n); }

inline Symbol Key(unsigned n) { return AudioGuidTables::GuidKey(Id(n)); }

// An ambience's event `event` with its chance, silent and playing times,
// volume range in dB and re-level fade times.
inline SoundAmbience::EventContext AmbienceEvent(unsigned event, float chance, TRange<float> silent,
                                                 TRange<float> play, TRange<float> volume, TRange<float> fade) {
    SoundAmbience::EventContext context;
    context.mEventname = SoundEventName<0>(Key(event));
    context.mPlayChance = chance;
    context.mSilentTimeRange = silent;
    context.mPlayTimeRange = play;
    context.mVolumeRangedB = volume;
    context.mVolumeFadeTimeRange = fade;
    return context;
}

// --- the fixture folder through the file callbacks ----------------------------

// Names the middleware is given for fixture files (the sound cache's
// "<location>/<name>"), set before anything opens them.
inline std::map<std::string, std::string>& FixtureAliases() {
    static std::map<std::string, std::string> aliases;
    return aliases;
}

inline FMOD_RESULT OpenFixture(const char* name, unsigned int* size, void** handle) {
    const auto alias = FixtureAliases().find(name);
    const std::string path = FixturePath(alias != FixtureAliases().end() ? alias->second : name);
    return StudioHostFiles::OpenPath(path.c_str(), size, handle);
}

// The tests' container of mono sub-sounds: "SUBS", u32 count, then per sound
// u32 rate, u32 frame count and the frames as i16.
inline bool DecodeSubSounds(const uint8_t* data, size_t size, AudioStandIn::SoundSamples& out, std::string& error) {
    auto readU32 = [&](size_t& at, uint32_t& value) {
        if (size - at < 4)
            return false;
        std::memcpy(&value, data + at, 4);
        at += 4;
        return true;
    };
    size_t at = 4;
    uint32_t count = 0;
    if (size < 4 || std::memcmp(data, "SUBS", 4) != 0 || !readU32(at, count) || count > (size - at) / 8) {
        error = "not a sub-sound container";
        return false;
    }
    out = AudioStandIn::SoundSamples{};
    for (uint32_t index = 0; index < count; ++index) {
        AudioStandIn::SoundSamples sub;
        uint32_t frames = 0;
        if (!readU32(at, sub.rate) || !readU32(at, frames) || frames > (size - at) / 2) {
            error = "sub-sound runs past the end";
            return false;
        }
        sub.channels = 1;
        sub.samples.resize(frames);
        std::memcpy(sub.samples.data(), data + at, size_t(frames) * 2);
        at += size_t(frames) * 2;
        out.subSounds.push_back(std::move(sub));
    }
    out.rate = 48000;
    out.channels = 1;
    return true;
}

class EventChannelFixture : public ::testing::Test {
protected:
    // Seconds each Step lets pass.
    static constexpr double kStep = 0.02;

    void SetUp() override {
        AudioStandIn::ClearInjections();
        AudioStandIn::ClearCallLog();
        // On the heap, whatever pool an earlier test gave the middleware.
        AudioStandIn::ResetMemory();
        ASSERT_EQ(FMOD::Studio::System::create(&studio), FMOD_OK);
        ASSERT_EQ(studio->getLowLevelSystem(&lowLevel), FMOD_OK);
        ASSERT_EQ(lowLevel->setFileSystem(OpenFixture, StudioHostFiles::Close, StudioHostFiles::Read,
                                          StudioHostFiles::Seek, nullptr, nullptr, -1),
                  FMOD_OK);
        ASSERT_EQ(studio->initialize(32, FMOD_STUDIO_INIT_NORMAL, 4, nullptr), FMOD_OK);
        ASSERT_EQ(AudioStandIn::AddSoundDecoder(lowLevel, DecodeSubSounds), FMOD_OK);
        FMOD::Studio::Bank* bank = nullptr;
        ASSERT_EQ(studio->loadBankFile("Events.bank", FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), FMOD_OK);

        context = std::make_unique<AudioThreadContext>();
        context->mpStudioSystem = studio;
        context->mpLowLevelSystem = lowLevel;
        context->mbStudioMode = true;
        const std::pair<unsigned, const char*> paths[] = {
            {kBell, "event:/Test/Bell"},   {kHold, "event:/Test/Hold"}, {kTheme, "event:/Test/Theme"},
            {kDuck, "snapshot:/Test/Duck"}, {kLine, "event:/Test/Line"}, {kDrone, "event:/Test/Drone"},
            {kHum, "event:/Test/Hum"},     {kUnknown, "event:/Test/Not In Any Bank"},
        };
        for (const auto& [n, path] : paths)
            context->GetGuidTables().Add(Id(n), String(path));
    }

    void TearDown() override {
        // Channels let their instances go before the middleware does.
        context.reset();
        AudioStandIn::ClearInjections();
        if (studio) {
            EXPECT_EQ(studio->release(), FMOD_OK);
        }
    }

    static EventPlayRequest Request(unsigned n, EventRequestKind kind = eEventRequest_Event) {
        EventPlayRequest request;
        request.mKey = Key(n);
        request.mKind = kind;
        return request;
    }
    // A voice line of the event Line: the wave `tableEntry` of a dialog
    // bank held under "Line", whose name in the bank is the same.
    EventPlayRequest LineRequest(const char* tableEntry) {
        EventPlayRequest request = Request(kLine, eEventRequest_Dialog);
        request.mTableKeyA = Symbol("Line");
        request.mTableKeyB = Symbol(tableEntry);
        request.mExpectedLength = 0.03f;
        AddDialogWave("Line", tableEntry, tableEntry, 0.03f);
        return request;
    }
    // A wave of the dialog wave maps the context reads, under `owner`.
    void AddDialogWave(const char* owner, const char* wave, const char* nameInBank, float seconds) {
        auto waves = std::make_shared<SoundBankWaveMap>();
        const std::shared_ptr<const SoundBankWaveMap>& held = dialogWaves[Symbol(owner)][Symbol("lines.bank")];
        if (held)
            *waves = *held;
        SoundBankWaveMapEntry entry;
        entry.fLengthSeconds = seconds;
        entry.strFileName = String(nameInBank);
        waves->mWaveMap[Symbol(wave)] = entry;
        dialogWaves[Symbol(owner)][Symbol("lines.bank")] = waves;
        context->SetDialogWaveMaps(&dialogWaves);
    }

    template <class Kind = EventChannel>
    Kind& Play(const EventPlayRequest& request) {
        const int32_t id = PlayEvent(*context, request);
        Channel* channel = context->FindChannel(id);
        EXPECT_NE(channel, nullptr);
        return static_cast<Kind&>(*channel);
    }

    // One wake-up of the audio thread: the heartbeat, the middleware's
    // update, then the context's tick.
    void Step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            ChannelTest::PassSeconds(kStep);
            EXPECT_TRUE(context->GetFrameQueue().Append(Symbol("Heartbeat")));
            ASSERT_EQ(studio->update(), FMOD_OK);
            context->Tick();
        }
    }
    // Steps until the channel has left Created, Starting and Loading; false
    // when it never does.
    bool StepUntilStarted(const Channel& channel, int limit = 20) {
        for (int i = 0; i < limit; ++i) {
            const ChannelState state = channel.GetState();
            if (state != ChannelState::Created && state != ChannelState::Starting && state != ChannelState::Loading)
                return true;
            EXPECT_TRUE(context->GetFrameQueue().Append(Symbol("Heartbeat")));
            context->Tick();
            if (channel.GetState() == ChannelState::Playing)
                return true;
            ChannelTest::PassSeconds(kStep);
            EXPECT_EQ(studio->update(), FMOD_OK);
        }
        return false;
    }

    static FMOD_STUDIO_PLAYBACK_STATE StateOf(FMOD::Studio::EventInstance* instance) {
        FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
        EXPECT_EQ(instance->getPlaybackState(&state), FMOD_OK);
        return state;
    }
    static float ParameterOf(FMOD::Studio::EventInstance* instance, const char* name) {
        float value = -1.0f;
        EXPECT_EQ(instance->getParameterValue(name, &value), FMOD_OK) << name;
        return value;
    }

    ChannelTest::SteppedClock clock;
    FMOD::Studio::System* studio = nullptr;
    FMOD::System* lowLevel = nullptr;
    SoundEventHelpers::DialogWaveMaps dialogWaves;
    std::unique_ptr<AudioThreadContext> context;
};

} // namespace EventTest
