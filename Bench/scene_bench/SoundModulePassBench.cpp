// The sound update's agent module passes and its music pass over one open
// scene: 32 event emitters playing a looping event, each agent holding 200
// keys (mostly floats, which reach the event as its parameters), and a
// music agent of as many keys playing the theme. Each frame one parameter
// of every emitter changes, so every emitter updates its event. The floor,
// timed in the same frames, reads the same float keys' values from the
// same property sets.

#include "CrowdGame.h"

#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/MusicSystem.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/scene/SoundMusicModules.h"
#include "GameEngine/scene/SoundPlaybackModules.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using CrowdBench::CrowdGame;

constexpr int kEmitterCount = 32;
constexpr int kKeysPerAgent = 200;
// Of each agent's keys, these many are bools and as many strings; the rest
// (less the module keys the agent sets) are floats.
constexpr int kBoolKeys = 15;
constexpr int kStringKeys = 15;
const char* const kSceneName = "emitters.scene";
const char* const kEmitterFile = "module_soundevent_emitter.prop";
const char* const kMusicFile = "module_sound_music_interface.prop";
const char* const kMusicAgent = "band";

std::string EmitterName(int i) { return "emitter_" + std::to_string(i); }
Symbol FloatKey(int i) { return Symbol(("Param " + std::to_string(i)).c_str()); }

SoundEventName<0> Event(const char* path) {
    return SoundEventName<0>(
        SoundSystem::Get()->GetAudioThreadContext().GetGuidTables().FindGuidKeyByPath(Symbol(path)));
}

// Fills an agent's keys up to kKeysPerAgent after the `moduleKeys` it set.
void AddFillerKeys(PropertySet& set, int moduleKeys) {
    int key = 0;
    for (int i = 0; i < kBoolKeys; ++i, ++key)
        set.SetKeyBool(Symbol(("Flag " + std::to_string(i)).c_str()), (i & 1) != 0);
    for (int i = 0; i < kStringKeys; ++i, ++key)
        set.SetKeyValue(Symbol(("Label " + std::to_string(i)).c_str()), String(("label " + std::to_string(i)).c_str()));
    for (int i = 0; key < kKeysPerAgent - moduleKeys; ++i, ++key)
        set.SetKeyValue(FloatKey(i), float(i) * 0.5f);
}

bool CopyStudioBanks(const std::string& game) {
    std::error_code error;
    for (const char* name : {"Master Bank.bank", "Master Bank.strings.bank"})
        std::filesystem::copy_file(std::string(AUDIO_BANK_FIXTURES) + "/" + name, game + name,
                                   std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

// Before the engine starts: the banks it loads, and the audio side stepped
// by the frames.
bool PrepareSound(const std::string& game) {
    SoundSystem::SetEngineRunsAudioThread(false);
    return CopyStudioBanks(game);
}

bool WriteEmitterScene(const std::string& game) {
    const SoundEventName<0> wind = Event("/Ambience/Wind");
    const SoundEventName<0> theme = Event("/Music/Theme");
    if (wind.IsEmpty() || theme.IsEmpty())
        return false;
    // A play takes the event's length as its data last measured it, and a
    // controller of no length ends at its first step: measure it first.
    SoundEventData* const windData = GetSoundEventDataHandle(wind.mEventGuid).Get();
    if (!windData || !(windData->GetLength(true) > 0.0f))
        return false;
    bool bWritten = CrowdBench::WritePropFile(game + kEmitterFile, &SoundEventEmitterInstance::BuildModuleProperties);
    bWritten = CrowdBench::WritePropFile(game + kMusicFile, &SoundMusicInterface::BuildModuleProperties) && bWritten;

    const std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    scene->SetName(String(kSceneName));
    scene->AddAgentInfo(String(kSceneName));
    for (int i = 0; i < kEmitterCount; ++i) {
        Scene::AgentInfo* const record = scene->AddAgentInfo(String(EmitterName(i).c_str()));
        if (!record)
            return false;
        PropertySet& set = record->mAgentSceneProps;
        set.AddParent(Handle<PropertySet>(Symbol(kEmitterFile)));
        set.SetKeyValue(SoundKeys::kEmitterEventName, wind);
        set.SetKeyValue(SoundKeys::kEmitterEventIsLooping, true);
        set.SetKeyValue(SoundKeys::kEmitterPlay, true);
        AddFillerKeys(set, 3);
    }
    Scene::AgentInfo* const band = scene->AddAgentInfo(String(kMusicAgent));
    if (!band)
        return false;
    band->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(kMusicFile)));
    band->mAgentSceneProps.SetKeyValue(SoundKeys::kMusicEventName, theme);
    band->mAgentSceneProps.SetKeyValue(SoundKeys::kMusicPlay, true);
    band->mAgentSceneProps.SetKeyValue(SoundKeys::kMusicEventIsLooping, true);
    AddFillerKeys(band->mAgentSceneProps, 3);
    return CrowdBench::WriteObjectFile(game + kSceneName, scene.get(), GetMetaClassDescription<Scene>()) && bWritten;
}

// The engine started with the Studio banks, the scene open, and every
// emitter and the music playing after a few frames.
class EmitterGame {
public:
    EmitterGame() : mGame(kSceneName, WriteEmitterScene, PrepareSound) {}
    ~EmitterGame() { SoundSystem::SetEngineRunsAudioThread(true); }

    bool IsReady(benchmark::State& state) {
        if (!mGame.IsReady(state, true))
            return false;
        for (int frame = 0; frame < 4; ++frame)
            CrowdGame::Frame();
        for (int i = 0; i < kEmitterCount; ++i) {
            Agent* const agent = Agent::FindAgent(Symbol(EmitterName(i).c_str())).Get();
            SoundEventEmitterInstance* const emitter = agent ? SoundEventEmitterInstance::FindForAgent(*agent) : nullptr;
            if (!emitter || emitter->GetPlaying().size() != 1) {
                state.SkipWithError("an emitter is not playing");
                return false;
            }
            mSets.push_back(agent->GetAgentProperties());
        }
        Agent* const band = Agent::FindAgent(Symbol(kMusicAgent)).Get();
        const MusicSystem::Entry* const music =
            SoundSystem::Get()->GetImplementation().GetMusicSystem().FindEntry(Symbol(kSceneName));
        if (!band || !music || music->mChannelId < 0) {
            state.SkipWithError("the music is not playing");
            return false;
        }
        mSets.push_back(band->GetAgentProperties());
        return true;
    }

    // Every emitter's agent, then the music agent.
    const std::vector<PropertySet*>& Sets() const { return mSets; }

    // One parameter of every emitter changes, as a game's play would.
    void ChangeParameters(int frame) const {
        for (int i = 0; i < kEmitterCount; ++i)
            mSets[size_t(i)]->SetKeyValue(FloatKey(0), float(frame & 63));
        PropertySet::ProcessPendingCallbacks();
    }

private:
    CrowdGame mGame;
    std::vector<PropertySet*> mSets;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each frame times the module passes and the music pass as
// SoundSystem::Update runs them (its scene service's pass call, then the
// music system; the ambience pass beside the music has no ambience agent
// here and is left out), then the floor in the same frame: the same agents'
// float keys, listed beforehand, read from their property sets.
void BM_SoundModulePassFrame(benchmark::State& state) {
    EmitterGame game;
    if (!game.IsReady(state))
        return;
    SoundSystem& sounds = *SoundSystem::Get();
    MusicSystem& music = sounds.GetImplementation().GetMusicSystem();
    std::vector<Symbol> keys;
    for (int i = 0; i < kKeysPerAgent - kBoolKeys - kStringKeys - 3; ++i)
        keys.push_back(FloatKey(i));
    double passSeconds = 0.0;
    double referenceSeconds = 0.0;
    int frame = 0;
    for (auto _ : state) {
        game.ChangeParameters(++frame);
        const auto passStart = std::chrono::steady_clock::now();
        RunSoundPlaybackModulePasses(sounds);
        music.Update(sounds);
        const double pass = SecondsSince(passStart);

        const auto referenceStart = std::chrono::steady_clock::now();
        float sum = 0.0f;
        for (PropertySet* set : game.Sets())
            for (const Symbol& key : keys)
                if (const float* const value = set->FindKeyValueAs<float>(key))
                    sum += *value;
        benchmark::DoNotOptimize(sum);
        referenceSeconds += SecondsSince(referenceStart);
        passSeconds += pass;
        state.SetIterationTime(pass);
    }
    const double frames = double(state.iterations());
    state.counters["pass ms"] = passSeconds * 1000.0 / frames;
    state.counters["reference ms"] = referenceSeconds * 1000.0 / frames;
    state.counters["ratio"] = referenceSeconds > 0.0 ? passSeconds / referenceSeconds : 0.0;
    state.SetLabel("32 emitters and a music agent of 200 keys each, against reading their float keys");
}
BENCHMARK(BM_SoundModulePassFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
