// The sound script functions on a whole engine: their registration in
// four collections, and the cases of lua/sound_functions.lua, which play
// sounds into the open scene, wait for them across frames, steer them
// through their controllers and drive the sound system's switches.

#include "../app/EngineTestSupport.h"
#include "../audio/FullQueue.h"
#include "../fuzz/StandInWavFuzzInputs.h"
#include "../scene/SceneTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundSystemRequests.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Studio.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The collections as the sound system defines them, each in its order.
const struct {
    const char* collection;
    std::vector<const char*> names;
} kCollections[] = {
    {"SoundEvent",
     {"SoundDebugDumpMessageQueueStatistics", "SoundLoadEventBank", "SoundUnloadEventBank", "SoundPlayEventByGuid",
      "SoundPlayEventByGuidAndWait", "SoundPlayEventByName", "SoundPlayEventByNameAndWait",
      "SoundStartMusicDriftForSceneChange", "SoundGetGuidFromProperty"}},
    {"SoundSystem",
     {"SoundSystemSetAudioThreadPauseThreshold", "SoundSystemCreateBuses", "SoundSystemActivateAdvancedFeatures"}},
    {"SoundPlay",
     {"SoundPlay", "SoundPlayNoReturn", "SoundPlayAndWait", "SoundSetPitch", "SoundStopWithCoda", "SoundGetRawTime",
      "SoundRawSetTime", "SoundRawAdjustTime"}},
    {"AudioVoice", {"AudioPlay", "AudioPlayAndWait", "VoicePlay", "VoicePlayAndWait", "GetVoiceLength"}},
};

// A tone of the given length at 22,050 Hz, 16-bit mono.
std::string Tone(float seconds) {
    StandInWavFuzz::WavParts parts;
    parts.samples.assign(size_t(seconds * 22050.0f), 0);
    for (size_t i = 0; i < parts.samples.size(); ++i)
        parts.samples[i] = int16_t((i % 50) * 600 - 15000);
    const StandInWavFuzz::Bytes bytes = StandInWavFuzz::MakeWav(parts);
    return std::string(bytes.begin(), bytes.end());
}

SoundSystem& Sound() { return *SoundSystem::Get(); }

// The middleware's virtual clock in milliseconds (48,000 frames a second).
uint64_t AudioClockMilliseconds() {
    return AudioStandIn::FramesMixed(Sound().GetAudioThreadContext().mpLowLevelSystem) / 48;
}

// ---- What the Lua cases read of the engine ----

// sound_of(controller): {pitch, seek, stopping, scene, bus, voice, settings
// (the name of the set its "Sound Data: ..." keys come from)} of the sound
// playing under it, or nil.
int SoundOf(lua_State* L) {
    ScriptCall call(L);
    PlaybackController* const controller = call.GetController(1);
    const SoundSystemRequests::ChannelHolder* const holder =
        SoundSystemRequests::FindControllerChannel(Sound(), controller);
    call.BeginResults();
    if (!holder) {
        call.PushNil();
        return call.Results();
    }
    const SoundSystem::Implementation::SharedState& state = holder->GetState();
    call.PushNewTable(0, 6);
    call.PushNumber(state.mBasePitch);
    call.SetField("pitch");
    call.PushNumber(state.mPendingSeekTime);
    call.SetField("seek");
    call.PushBool(holder->GetParams().mStopFlag != 0);
    call.SetField("stopping");
    if (const Scene* const scene = controller->GetScene()) {
        call.PushText(scene->GetName());
        call.SetField("scene");
    }
    if (!state.mBus.IsEmpty()) {
        call.PushSymbol(state.mBus);
        call.SetField("bus");
    }
    call.PushBool((controller->GetFlags() & PlaybackController::kFlagVoice) != 0);
    call.SetField("voice");
    call.PushSymbol(state.mhSoundProperties.GetObjectName());
    call.SetField("settings");
    return call.Results();
}

// stream_flag(name): the loaded sound data's stream flag.
int StreamFlag(lua_State* L) {
    ScriptCall call(L);
    const Handle<SoundData> sound = call.GetHandleOf<SoundData>(1);
    const SoundData* const data = sound.Get();
    return data ? call.ReturnBool(data->IsStream()) : call.ReturnNil();
}

int AudioClock(lua_State* L) {
    ScriptCall call(L);
    return call.ReturnNumber(float(AudioClockMilliseconds()));
}

// bus_levels(bus): its volume scale and reverb scale.
int BusLevels(lua_State* L) {
    ScriptCall call(L);
    const SoundSystem::BusRecord* const bus = Sound().FindBusRecord(call.GetSymbol(1));
    call.BeginResults();
    if (!bus) {
        call.PushNil();
        return call.Results();
    }
    call.PushNumber(bus->mVolumeScale);
    call.PushNumber(bus->mReverbScale);
    return call.Results();
}

int PauseThreshold(lua_State* L) {
    ScriptCall call(L);
    return call.ReturnNumber(float(Sound().GetAudioThreadContext().GetHeartbeatWatch().GetPauseThreshold()));
}

// music_drifts(scene name): the entry's drift request; nil without one.
int MusicDrifts(lua_State* L) {
    ScriptCall call(L);
    const MusicSystem::Entry* const entry =
        Sound().GetImplementation().GetMusicSystem().FindEntry(call.GetSymbol(1));
    return entry ? call.ReturnBool(entry->mbDriftRequested) : call.ReturnNil();
}

// chore_controller(): a playing controller as a chore makes it, which no
// sound has.
Ptr<PlaybackController> gChoreController;

int ChoreController(lua_State* L) {
    ScriptCall call(L);
    gChoreController = PlaybackController::Create();
    gChoreController->SetName(Symbol("walk.chore"));
    gChoreController->Play();
    return call.ReturnValue(gChoreController.Get(), GetMetaClassDescription<PlaybackController>());
}

class SoundScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The audio side ticks with the frames, and its state is read here.
        SoundSystem::SetEngineRunsAudioThread(false);
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ASSERT_TRUE(SoundSystem::Get());
        ASSERT_TRUE(Sound().GetImplementation().IsInitComplete());
        WriteContent();
        ASSERT_NE(OpenScene("harbour", 2), nullptr);
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        ScriptTest::RegisterSymbolMaker(L, "Sym");
        lua_register(L, "sound_of", &SoundOf);
        lua_register(L, "stream_flag", &StreamFlag);
        lua_register(L, "audio_clock_ms", &AudioClock);
        lua_register(L, "bus_levels", &BusLevels);
        lua_register(L, "pause_threshold", &PauseThreshold);
        lua_register(L, "music_drifts", &MusicDrifts);
        lua_register(L, "chore_controller", &ChoreController);
        ASSERT_TRUE(ScriptTest::RunLuaFile("sound_functions.lua"));
    }

    void TearDown() override {
        gChoreController = nullptr;
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        WriteFile("gulls.wav", Tone(0.5f));
        WriteFile("surf.wav", Tone(3.0f));
        WriteFile("fresh.wav", Tone(0.75f));
        WriteOwnSettings();
        for (const char* name : {"Master Bank.bank", "Master Bank.strings.bank"}) {
            std::ifstream bank(std::string(AUDIO_BANK_FIXTURES) + "/" + name, std::ios::binary);
            ASSERT_TRUE(bank.good()) << name;
            WriteFile(name, std::string(std::istreambuf_iterator<char>(bank), {}));
        }
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "themes.prop", [](PropertySet& set) {
            set.SetKeyValue(Symbol("Theme"), SoundEventName<0>(Symbol("{5eed0042-1042-2000-2a01-020304050607}")));
            set.SetKeyValue(Symbol("Empty Theme"), SoundEventName<1>());
            set.SetKeyValue(Symbol("Dialog Theme"),
                            SoundEventName<2>(Symbol("{5eed0042-1042-2000-2a01-0a0b0c0d0e0f}")));
            set.SetKeyValue(Symbol("Plain"), int32_t(42));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "mixer.prop", [](PropertySet& set) {
            set.SetKeyValue(Symbol("Audio Bus: sfx Volume"), 0.125f);
        }));
        SceneTest::SceneLayout harbour;
        harbour.mName = "harbour.scene";
        harbour.mAgents = {{"mixer", {"mixer.prop", "themes.prop"}, {}, {}, {}}};
        SceneTest::SceneLayout lighthouse;
        lighthouse.mName = "lighthouse.scene";
        for (const SceneTest::SceneLayout* layout : {&harbour, &lighthouse})
            ASSERT_TRUE(SceneTest::WriteSceneFile(folder, *layout)) << layout->mName;
    }

    // The sounds that bring their own settings, each a copy of gulls.wav
    // with a "<sound>.prop" over the module set of sound settings; the
    // stray's set does not inherit the module set, so it is not the sound's.
    void WriteOwnSettings() {
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, SoundKeys::FileText::kSoundData, &SoundData::BuildModuleProperties));
        const Handle<PropertySet> module{Symbol(SoundKeys::FileText::kSoundData)};
        const struct {
            const char* sound;
            bool bInherits;
            std::function<void(PropertySet&)> fill;
        } sounds[] = {
            {"softer.wav", true, [](PropertySet& set) { set.SetKeyValue(SoundKeys::kSoundDataVolumeDb, -20.0f); }},
            {"quiet.wav", true, [](PropertySet& set) { set.SetKeyValue(SoundKeys::kSoundDataVolumeDb, -60.0f); }},
            {"stray.wav", false, [](PropertySet& set) { set.SetKeyValue(SoundKeys::kSoundDataVolumeDb, -60.0f); }},
            {"high.wav", true, [](PropertySet& set) { set.SetKeyValue(SoundKeys::kSoundDataPitchCents, int32_t(1200)); }},
            {"muffled.wav", true,
             [](PropertySet& set) {
                 set.SetKeyValue(SoundKeys::kSoundDataEnableLowPass, true);
                 set.SetKeyValue(SoundKeys::kSoundDataLowPassCutoff, 200.0f);
             }},
            {"cutoff_only.wav", true,
             [](PropertySet& set) { set.SetKeyValue(SoundKeys::kSoundDataLowPassCutoff, 200.0f); }},
            {"thinned.wav", true,
             [](PropertySet& set) {
                 set.SetKeyValue(SoundKeys::kSoundDataEnableHighPass, true);
                 set.SetKeyValue(SoundKeys::kSoundDataHighPassCutoff, 5000.0f);
             }},
            {"streamed.wav", true, [](PropertySet& set) { set.SetKeyValue(SoundKeys::kSoundDataPlayAsStream, true); }},
        };
        // Inherited through a family set of its own.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "harbour_sounds.prop", [&](PropertySet& set) {
            set.AddParent(module);
        }));
        WriteFile("deep.wav", Tone(0.5f));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "deep.wav.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol("harbour_sounds.prop")));
        }));
        for (const auto& sound : sounds) {
            WriteFile(sound.sound, Tone(0.5f));
            ASSERT_TRUE(SceneTest::WritePropFile(folder, std::string(sound.sound) + ".prop", [&](PropertySet& set) {
                if (sound.bInherits)
                    set.AddParent(module);
                sound.fill(set);
            })) << sound.sound;
        }
    }

    // What the middleware mixed while the call's sound played alone for
    // `frames` frames of 20 ms: its loudest sample, its level (the root mean
    // square over the frames heard) and the stereo frames in which anything
    // was heard.
    struct Heard {
        int mPeak = 0;
        double mLevel = 0.0;
        size_t mFrames = 0;
    };
    static Heard HearAlone(const std::string& call, int frames) {
        FMOD::System* const middleware = Sound().GetAudioThreadContext().mpLowLevelSystem;
        const size_t before = AudioStandIn::CapturedSamples(middleware).size();
        AudioStandIn::StartCapture(middleware);
        EXPECT_TRUE(Lua(call)) << call;
        RunFrames(frames, 20);
        AudioStandIn::StopCapture(middleware);
        const std::vector<int16_t> mix = AudioStandIn::CapturedSamples(middleware);
        Heard heard;
        double squares = 0.0;
        for (size_t i = before; i + 1 < mix.size(); i += 2) {
            const int loudest = std::max(std::abs(int(mix[i])), std::abs(int(mix[i + 1])));
            heard.mPeak = std::max(heard.mPeak, loudest);
            heard.mFrames += loudest > 0 ? 1 : 0;
            squares += double(mix[i]) * mix[i] + double(mix[i + 1]) * mix[i + 1];
        }
        heard.mLevel = heard.mFrames ? std::sqrt(squares / (2.0 * double(heard.mFrames))) : 0.0;
        return heard;
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "sound_script_test.lua"); }
    static bool IsLuaNil(const char* global) {
        const std::vector<String> answer = ScriptManager::ExecuteText(String((std::string("return ") + global + " == nil").c_str()));
        return answer.size() == 1 && answer[0] == "true";
    }
};

// Every name answers from its collection, in the order defined, and none is
// left to the pending stand-ins.
TEST_F(SoundScripts, TheFourCollectionsHoldEveryFunctionInOrder) {
    for (const auto& expected : kCollections) {
        const ScriptCollection* found = nullptr;
        for (const ScriptCollection* collection : GetScriptCollections())
            if (std::strcmp(collection->mpCollectionName, expected.collection) == 0)
                found = collection;
        ASSERT_NE(found, nullptr) << expected.collection;
        EXPECT_EQ(found->mpLibraryName, nullptr) << expected.collection;
        ASSERT_EQ(found->mCount, expected.names.size()) << expected.collection;
        for (size_t i = 0; i < found->mCount; ++i) {
            EXPECT_STREQ(found->mpFunctions[i].mpName, expected.names[i]) << expected.collection << " " << i;
            EXPECT_TRUE(Lua(std::string("assert(type(") + expected.names[i] + ") == 'function')"));
        }
    }
}

TEST_F(SoundScripts, FixedAnswersNoOpsAndWhatCannotBeHad) { EXPECT_TRUE(Lua("check_fixed_answers()")); }

TEST_F(SoundScripts, PlaysIntoTheTopSceneOrTheGivenOne) {
    // Measured first: an unmeasured sound's controller runs 1000 s until the
    // audio side's answer arrives.
    for (const char* name : {"gulls.wav", "surf.wav"}) {
        SoundData* const data = Handle<SoundData>(Symbol(name)).Get();
        ASSERT_NE(data, nullptr) << name;
        EXPECT_GT(data->GetLengthSeconds(), 0.0f) << name;
    }
    EXPECT_TRUE(Lua("check_plays()"));
}

// A sound file plays by its own settings, "<sound>.prop", when that set
// inherits the module set of sound settings. In the middleware's mix, -20 dB
// brings its level down tenfold and -60 dB below the volume the holder
// sends as silence (1%); +1200 cents plays it in half the time; a low pass at
// 200 Hz and a high pass at 5000 Hz, enabled, each take most of the tone's
// 441 Hz sawtooth away; a stream plays as loud as the file. A cutoff without
// its filter enabled, and a set that does not inherit the module set,
// change nothing. Each sound plays alone over 40 frames of 20 ms.
TEST_F(SoundScripts, ASoundFilePlaysByItsOwnSettingsInTheMix) {
    EXPECT_TRUE(Lua("check_own_settings()"));
    RunFrames(40, 20);  // the sounds of the check end
    const Heard plain = HearAlone("SoundPlay('gulls.wav')", 40);
    ASSERT_GT(plain.mPeak, 8000) << "the plain gull is heard";
    // Half a second at 48 kHz, give or take a step of the mix.
    ASSERT_NEAR(double(plain.mFrames), 24000.0, 960.0);
    const struct {
        const char* sound;
        double levelRatio;      // of the plain gull's level
        double levelTolerance;  // absolute, on the ratio
        double framesRatio;     // of the plain gull's frames heard
    } rows[] = {
        {"softer.wav", 0.1, 0.005, 1.0},
        {"quiet.wav", 0.0, 0.0, 0.0},
        {"stray.wav", 1.0, 0.01, 1.0},
        {"high.wav", 1.0, 0.02, 0.5},
        {"muffled.wav", 0.3, 0.2, 1.0},
        {"cutoff_only.wav", 1.0, 0.01, 1.0},
        {"thinned.wav", 0.2, 0.15, 1.0},
        {"streamed.wav", 1.0, 0.01, 1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sound);
        const Heard heard = HearAlone(std::string("SoundPlay('") + row.sound + "')", 40);
        EXPECT_NEAR(heard.mLevel / plain.mLevel, row.levelRatio, row.levelTolerance) << heard.mLevel;
        EXPECT_NEAR(double(heard.mFrames) / double(plain.mFrames), row.framesRatio, 0.05) << heard.mFrames;
    }
}

// Arguments that are no numbers, sounds that do not play, controllers no
// sound has, and the fixed answers, one row each in lua/sound_functions.lua.
TEST_F(SoundScripts, EdgeCasesOfArgumentsAndSoundsThatDoNotPlay) {
    EXPECT_TRUE(Lua("check_edges()"));
}

// Controllers, scenes and pause thresholds that are refused, one row each
// in lua/sound_functions.lua.
TEST_F(SoundScripts, RefusedArgumentsAreReportedAndChangeNothing) { EXPECT_TRUE(Lua("check_refused()")); }

// Sound off as after a failed start: what plays, and what waits.
TEST_F(SoundScripts, WithSoundOffNothingPlaysAndAudioWaitsYieldOnce) {
    Sound().GetImplementation().MarkSoundUnavailable();
    ASSERT_TRUE(Lua("unavailable_request()"));
    RunFrames(1, 20);
    EXPECT_TRUE(Lua("unavailable_check()"));
}

// A waiting play resumes its thread once the sound has played its length
// on the middleware's clock (20 ms a frame, as the engine's frames here);
// one that cannot play returns at once.
TEST_F(SoundScripts, WaitsLastTheSoundsLengthOnTheAudioClock) {
    const struct {
        const char* call;
        bool bWaits;
    } cases[] = {
        {"SoundPlayAndWait('gulls.wav')", true},
        {"SoundPlayAndWait('gulls.wav', 0.5, 0, 'lighthouse.scene', true, 'sfx')", true},
        {"AudioPlayAndWait('gulls.wav', 0.5)", true},
        {"VoicePlayAndWait('gulls.wav', 1, true)", true},
        {"SoundPlayAndWait('missing.wav')", false},
        {"AudioPlayAndWait('missing.wav')", false},
        {"VoicePlayAndWait('missing.wav')", false},
        {"SoundPlayEventByNameAndWait('event:/nowhere')", false},
        {"SoundPlayEventByGuidAndWait('')", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Lua("waited = nil"));
        const bool bEnded =
            ScriptTest::RunLuaThread(std::string("local started = audio_clock_ms() ") + c.call +
                                         " waited = audio_clock_ms() - started",
                                     "sound_wait.lua");
        EXPECT_EQ(bEnded, !c.bWaits) << c.call;
        if (!c.bWaits)
            continue;
        int frames = 0;
        while (IsLuaNil("waited") && frames < 100) {
            RunFrames(1, 20);
            ++frames;
        }
        const std::vector<String> waited = ScriptManager::ExecuteText("return waited");
        ASSERT_EQ(waited.size(), 1u) << c.call;
        const float milliseconds = std::stof(waited[0].c_str());
        // The first play of a sound also asks the audio side its length,
        // and the middleware mixes while that answer is worked out (a few
        // steps of 20 ms): the wait may end a little later then.
        EXPECT_GE(milliseconds, 500.0f) << c.call;
        EXPECT_LE(milliseconds, 600.0f) << c.call;
    }
}

// Pitch, seek and stop reach the sound's holder; its time is asked of the
// audio side; a sound stopped with its coda goes within frames, and one
// whose holder let go of its state is passed over while the audio side
// still ends it.
TEST_F(SoundScripts, SteersAPlayingSoundThroughItsController) {
    ASSERT_TRUE(Lua("steer_request()"));
    RunFrames(4, 20);
    ASSERT_TRUE(Lua("steer_check()"));
    RunFrames(4, 20);
    EXPECT_TRUE(Lua("steer_gone()"));
    ASSERT_TRUE(Lua("release_request()"));
    RunFrames(2, 20);
    // The newest holder, let_go's, as the update leaves a stopped sound's
    // until the audio side reports its end.
    const SoundSystem::Implementation::HolderMap& holders = Sound().GetImplementation().GetHolders();
    ASSERT_FALSE(holders.empty());
    holders.rbegin()->second->Release(SoundSystem::Implementation::ChannelHolder::ReleaseForm::eContributions);
    EXPECT_TRUE(Lua("release_check()"));
}

// A seek moves a playing sound on the audio side, and its controller with
// it: the sound goes on from there and ends its length from its start.
TEST_F(SoundScripts, ASeekMovesAPlayingSound) {
    ASSERT_TRUE(Lua("seek_request()"));
    RunFrames(15, 20);
    ASSERT_TRUE(Lua("seek_move()"));
    RunFrames(10, 20);
    EXPECT_TRUE(Lua("seek_check(0.2)"));
    RunFrames(160, 20);  // every row's sound has ended

    // In the mix: 5 frames from the start, then the last half second.
    FMOD::System* const middleware = Sound().GetAudioThreadContext().mpLowLevelSystem;
    const size_t before = AudioStandIn::CapturedSamples(middleware).size();
    AudioStandIn::StartCapture(middleware);
    ASSERT_TRUE(Lua("surf = SoundPlay('surf.wav')"));
    RunFrames(5, 20);
    ASSERT_TRUE(Lua("SoundRawSetTime(surf, 2.5)"));
    RunFrames(60, 20);
    AudioStandIn::StopCapture(middleware);
    const std::vector<int16_t> mix = AudioStandIn::CapturedSamples(middleware);
    size_t heard = 0;
    for (size_t i = before; i + 1 < mix.size(); i += 2)
        heard += mix[i] != 0 || mix[i + 1] != 0 ? 1 : 0;
    // 0.6 s at 48 kHz, give or take two steps of the mix.
    EXPECT_NEAR(double(heard), 28800.0, 1920.0);
}

// The pause threshold, the bus keys and the music drift.
TEST_F(SoundScripts, DrivesTheSoundSystemsSwitches) {
    Sound().GetImplementation().GetMusicSystem().GetOrAddEntry(Symbol("harbour.scene"));
    ASSERT_TRUE(Lua("system_request()"));
    RunFrames(2, 20);
    EXPECT_TRUE(Lua("system_check()"));
}

// Banks a script holds load on the audio side at its next frame, and their
// events then play by display name; once let go of, the names find nothing.
// The audio side gets an event system of the middleware's stand-in here
// (the engine starts none yet), reading banks through the engine's files.
// A bank request answers whether it was asked: not without a name (nor for a
// bank no location holds, see the damaged-bank tests of the engine). A full
// queue refuses none; the update's flush sends what fits and keeps the rest.
TEST_F(SoundScripts, BankRequestsAnswerWhetherTheyWereAsked) {
    const std::string cases =
        "for _, c in ipairs({ {SoundLoadEventBank, 'Master Bank.bank'}, {SoundUnloadEventBank, 'Master Bank.bank'}, "
        "                     {SoundLoadEventBank, ''}, {SoundUnloadEventBank, ''} }) do "
        "  expect_eq(c[1](c[2]), c[2] ~= '', c[2]) "
        "end";
    EXPECT_TRUE(Lua(cases));
    // Letting go is asked whatever scripts hold, where no location holds it too.
    EXPECT_TRUE(Lua("expect_eq(SoundUnloadEventBank('nowhere.bank'), true)"));
    SoundTest::FillQueue(Sound().GetAudioThreadContext().GetFrameQueue());
    SoundTest::FillQueue(Sound().GetAudioThreadContext().GetImmediateQueue());
    EXPECT_TRUE(Lua(cases)) << "full queues refuse nothing";
    RunFrames(1);
    EXPECT_TRUE(Lua(cases));
}

TEST_F(SoundScripts, HeldBanksGiveTheirEventsByName) {
    FMOD::Studio::System* studio = nullptr;
    FMOD::System* lowLevel = nullptr;
    ASSERT_EQ(FMOD::Studio::System::create(&studio), FMOD_OK);
    ASSERT_EQ(studio->getLowLevelSystem(&lowLevel), FMOD_OK);
    ASSERT_EQ(InstallFileSystem(lowLevel), FMOD_OK);
    ASSERT_EQ(studio->initialize(32, FMOD_STUDIO_INIT_NORMAL, 0, nullptr), FMOD_OK);
    AudioThreadContext& audio = Sound().GetAudioThreadContext();
    audio.mpStudioSystem = studio;
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            RunFrames(1, 20);
            studio->update();
        }
    };

    // The strings bank names the events of the other.
    EXPECT_TRUE(Lua("expect_eq(SoundPlayEventByName('event:/Sfx/Chime'), nil, 'before the banks') "
                    "SoundLoadEventBank('Master Bank.bank') SoundLoadEventBank('Master Bank.strings.bank')"));
    frames(1);
    EXPECT_EQ(AudioStandIn::CallsOf("Studio::System::loadBankFile").size(), 2u);
    EXPECT_TRUE(Lua("local chime = SoundPlayEventByName('event:/Sfx/Chime', 0.5) "
                    "assert(chime ~= nil, 'the banks name their events') "
                    "if chime then expect_near(ControllerGetContribution(chime), 0.5, 0.0001) "
                    "expect_eq(sound_of(chime).scene, 'harbour.scene') end "
                    "assert(SoundPlayEventByName('/Sfx/Chime') ~= nil, 'the path without its kind') "
                    "assert(SoundPlayEventByName('EVENT:/Sfx/Chime') ~= nil, 'the kind in capitals') "
                    "assert(SoundPlayEventByName('Event:/SFX/chime') ~= nil, 'the kind and path in any case') "
                    "expect_eq(SoundPlayEventByName('event:/Sfx/Not There'), nil) "
                    "expect_eq(SoundPlayEventByName('event:'), nil) "
                    "SoundUnloadEventBank('Master Bank.bank') SoundUnloadEventBank('Master Bank.strings.bank')"));
    // The chime (100 ms) ends, and the banks go.
    frames(10);
    EXPECT_EQ(AudioStandIn::CallsOf("Studio::Bank::unload").size(), 2u);
    EXPECT_TRUE(Lua("expect_eq(SoundPlayEventByName('event:/Sfx/Chime'), nil, 'after the banks')"));
    frames(2);

    // Channels and banks let their objects go before the middleware does.
    audio.mpStudioSystem = nullptr;
    EXPECT_EQ(studio->release(), FMOD_OK);
}

} // namespace
