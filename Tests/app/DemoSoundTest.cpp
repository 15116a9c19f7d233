// The demo's sounds: the sound files write_demo_content synthesizes, read
// back from the bytes of the written files, and the harbour's sounds
// (demo_harbour.lua) as the harbour opens in a whole engine: the stand-in
// opens each file through the file bridge, and the gull plays on the SFX
// bus while the waves play through the ambient bus's group. And the
// keeper's footsteps as he walks the lighthouse's floor to the steps: his
// feet rise and land with his walk, and each landing plays the floor's
// sound, wood first, stone once he is past x = 2.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/app/content/DemoMeshContent.h"
#include "GameEngine/app/content/DemoSoundContent.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/MusicSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/VoiceSpeaker.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/SoundMusicModules.h"
#include "GameEngine/scene/SoundPlaybackModules.h"
#include "GameEngine/scene/SoundVoiceModules.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/StudioBankFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t Word(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
    return value;
}

std::string ReadDemoFile(const char* name) {
    std::ifstream file(std::string(DEMO_GAME_FOLDER) + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each sound file is a plain 44-byte-headed RIFF WAVE of 16-bit PCM mono at
// 48 kHz whose samples are what the synthesis gives, sound of a length
// fitting what it is, and never clipped or silent.
TEST(DemoSoundFiles, EachFileIsMonoSixteenBitPcmOfItsSynthesizedSamples) {
    const struct {
        const char* mName;
        double mMinSeconds, mMaxSeconds;
    } cases[] = {
        {DemoSound::kGullName, 0.5, 2.0},
        {DemoSound::kWavesName, 2.0, 8.0},
        {DemoSound::kWoodStepName, 0.05, 0.3},
        {DemoSound::kStoneStepName, 0.05, 0.3},
        {DemoSound::kRiggingName, 1.0, 2.0},
        {DemoSound::kGreetingVoiceName, 1.39, 1.41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string bytes = ReadDemoFile(c.mName);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(Word(bytes, 4, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(Word(bytes, 16, 4), 16u);
        EXPECT_EQ(Word(bytes, 20, 2), 1u) << "PCM";
        EXPECT_EQ(Word(bytes, 22, 2), 1u) << "mono";
        EXPECT_EQ(Word(bytes, 24, 4), 48000u);
        EXPECT_EQ(Word(bytes, 28, 4), 96000u);
        EXPECT_EQ(Word(bytes, 32, 2), 2u);
        EXPECT_EQ(Word(bytes, 34, 2), 16u);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        const uint32_t dataBytes = Word(bytes, 40, 4);
        ASSERT_EQ(dataBytes, bytes.size() - 44);
        const double seconds = dataBytes / 2 / 48000.0;
        EXPECT_GE(seconds, c.mMinSeconds);
        EXPECT_LE(seconds, c.mMaxSeconds);

        std::vector<int16_t> samples(dataBytes / 2);
        int peak = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = int16_t(uint16_t(Word(bytes, 44 + 2 * i, 2)));
            peak = std::max(peak, std::abs(int(samples[i])));
        }
        EXPECT_EQ(samples, DemoSound::SynthesizeSamples(c.mName)) << "the same samples on every run";
        EXPECT_GT(peak, 8000) << "heard";
        EXPECT_LT(peak, 32767) << "never clipped";
    }
}

class DemoHarbourSounds : public EngineTest::EngineFixture {
protected:
    static FMOD::System* Middleware() { return SoundSystem::Get()->GetAudioThreadContext().mpLowLevelSystem; }

    // The group named `name` at or below `group`, or null.
    static FMOD::ChannelGroup* FindGroup(FMOD::ChannelGroup* group, const std::string& name) {
        char text[64] = {};
        if (group->getName(text, sizeof text) == FMOD_OK && name == text)
            return group;
        int count = 0;
        group->getNumGroups(&count);
        for (int i = 0; i < count; ++i) {
            FMOD::ChannelGroup* child = nullptr;
            if (group->getGroup(i, &child) == FMOD_OK && child)
                if (FMOD::ChannelGroup* found = FindGroup(child, name))
                    return found;
        }
        return nullptr;
    }

    // The names of the sounds playing, not paused, on the channels of
    // `group` and the groups below it.
    static void CollectPlaying(FMOD::ChannelGroup* group, std::vector<std::string>& names) {
        int count = 0;
        group->getNumChannels(&count);
        for (int i = 0; i < count; ++i) {
            FMOD::Channel* channel = nullptr;
            FMOD::Sound* sound = nullptr;
            bool bPlaying = false, bPaused = true;
            if (group->getChannel(i, &channel) != FMOD_OK || channel->getCurrentSound(&sound) != FMOD_OK ||
                channel->isPlaying(&bPlaying) != FMOD_OK || channel->getPaused(&bPaused) != FMOD_OK)
                continue;
            char text[64] = {};
            if (bPlaying && !bPaused && sound->getName(text, sizeof text) == FMOD_OK)
                names.push_back(text);
        }
        group->getNumGroups(&count);
        for (int i = 0; i < count; ++i) {
            FMOD::ChannelGroup* child = nullptr;
            if (group->getGroup(i, &child) == FMOD_OK && child)
                CollectPlaying(child, names);
        }
    }

    // The sounds playing through the group of the bus `bus`.
    static std::vector<std::string> PlayingOn(const std::string& bus) {
        FMOD::ChannelGroup* master = nullptr;
        if (Middleware()->getMasterChannelGroup(&master) != FMOD_OK)
            return {"no master group"};
        FMOD::ChannelGroup* const group = FindGroup(master, bus);
        if (!group)
            return {"no group " + bus};
        std::vector<std::string> names;
        CollectPlaying(group, names);
        return names;
    }

    // The name the file bridge gives the loaded sound file `name`.
    static std::string BridgeName(const char* name) {
        const Handle<SoundData> sound{Symbol(name)};
        const Ptr<ResourceConcreteLocation> location = sound.GetLocation();
        return location ? FormatSoundFileName(location->GetName(), Symbol(name)).c_str() : "not loaded";
    }

    static bool Opened(const std::string& file) {
        for (const std::string& call : AudioStandIn::CallsOf("System::createSound"))
            if (call.rfind("System::createSound " + file + " ", 0) == 0)
                return true;
        return false;
    }
};

// The harbour opens as the demo opens it, its entry call starting the
// harbour's sounds: the stand-in opened both files under the bridge's names,
// the gull cries on the SFX bus (its controller marks nothing) beside the
// boat's creaking rigging, and the waves wash in through the ambient bus's
// group, nothing else on it.
TEST_F(DemoHarbourSounds, TheGullCriesAndTheWavesWashInOnTheAmbientBus) {
    EngineTest::CopyDemoPlaces(GameFolder());
    EngineTest::CopyDemoScripts(GameFolder(), {"demo_harbour.lua"});
    ASSERT_TRUE(StartEngine());
    AudioStandIn::ClearCallLog();
    ScriptManager::ExecuteText(String("function HarbourOpened() require(\"demo_harbour.lua\").PlaySounds() end\n"
                                      "SceneOpen(\"harbour\", \"HarbourOpened\")"));
    RunFrames(10);

    const std::string gull = BridgeName(DemoSound::kGullName);
    const std::string waves = BridgeName(DemoSound::kWavesName);
    EXPECT_TRUE(Opened(gull)) << gull;
    EXPECT_TRUE(Opened(waves)) << waves;
    EXPECT_EQ(PlayingOn("ambient"), std::vector<std::string>{waves});
    // Beside the gull, the boat's rigging creaks, its 3D sound.
    std::vector<std::string> effects = PlayingOn("sfx");
    std::sort(effects.begin(), effects.end());
    std::vector<std::string> expected = {gull, BridgeName(DemoSound::kRiggingName)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(effects, expected);
    StopEngine();
    AudioStandIn::ResetMemory();
}

// The keeper walks from (1, 0, 1) to the steps at (4, 0, 1.5) as the input
// chapter sends him, around the square it switches off. His feet, bones of
// his skeleton moved by his walk, rise over the footstep module's upper
// height and land again; the landings play the floor's files in the order
// he crosses it: the wood's, then from x = 2 on only the stone's, each
// opened by the stand-in under its bridge name.
TEST_F(DemoHarbourSounds, TheKeepersFootstepsGoFromWoodToStone) {
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(OpenScene("lighthouse", 2), nullptr);
    Agent* const keeper = Agent::FindAgent(Symbol("keeper")).Get();
    ASSERT_NE(keeper, nullptr);
    AudioStandIn::ClearCallLog();
    ScriptManager::ExecuteText(String("WalkBoxesDisableTri('lighthouse.wbox', 206)\n"
                                      "WalkBoxesDisableTri('lighthouse.wbox', 207)\n"
                                      "PathAgentTo('keeper', Vector(4, 0, 1.5))"));
    float highest[2] = {0.0f, 0.0f};
    const char* const feet[2] = {DemoMesh::kKeeperLeftFoot, DemoMesh::kKeeperRightFoot};
    for (int frame = 0; frame < 300; ++frame) {
        RunFrames(1);
        for (int foot = 0; foot < 2; ++foot) {
            const Ptr<Node> bone = keeper->FindBoneNode(Symbol(feet[foot]));
            ASSERT_TRUE(bone) << feet[foot];
            bone->UpdateGlobalTransform();
            const float height = bone->GetGlobalTransform().mTrans.y - keeper->GetWorldPosition().y;
            highest[foot] = std::max(highest[foot], height);
        }
        const std::vector<String> pathing =
            ScriptManager::ExecuteText(String("return tostring(PathAgentIsPathing('keeper'))"));
        if (!pathing.empty() && pathing.front() == String("false"))
            break;
    }
    RunFrames(2);
    EXPECT_NEAR(keeper->GetWorldPosition().x, 4.0f, 0.05f);
    for (int foot = 0; foot < 2; ++foot)
        EXPECT_GT(highest[foot], 0.075f) << feet[foot];

    const std::string wood = BridgeName(DemoSound::kWoodStepName);
    const std::string stone = BridgeName(DemoSound::kStoneStepName);
    EXPECT_TRUE(Opened(wood)) << wood;
    EXPECT_TRUE(Opened(stone)) << stone;
    // The steps heard, runs of one floor folded into one.
    std::vector<std::string> heard;
    int steps = 0;
    for (const std::string& call : AudioStandIn::CallsOf("System::playSound")) {
        for (const std::string* file : {&wood, &stone}) {
            if (call.rfind("System::playSound " + *file + " ", 0) != 0)
                continue;
            ++steps;
            if (heard.empty() || heard.back() != *file)
                heard.push_back(*file);
        }
    }
    EXPECT_EQ(heard, (std::vector<std::string>{wood, stone}));
    // About 3.1 along the path at his walk's pace of two steps a second.
    EXPECT_GE(steps, 4);
    StopEngine();
    AudioStandIn::ResetMemory();
}

} // namespace

namespace {

// ---- The banks and the scenes' sound agents ----

const StudioBank::Contents& MasterStrings() {
    static const StudioBank::Contents strings = [] {
        StudioBank::Contents contents;
        const std::string bytes = ReadDemoFile("Master Bank.strings.bank");
        std::string error;
        EXPECT_TRUE(StudioBank::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents, error))
            << error;
        return contents;
    }();
    return strings;
}

std::string PathOf(const StudioBank::Guid& id) {
    for (const StudioBank::Path& path : MasterStrings().paths)
        if (StudioBank::SameGuid(path.id, id))
            return path.path;
    return "unnamed " + StudioBank::GuidText(id);
}

// Each bank is one the sound device reads, holding its events on their
// buses, each event's GUID the text the agents name it by and its path in
// the master strings bank; an event of samples lasts as long as they do.
TEST(DemoSoundBanks, EachBankHoldsItsEventsOnTheirBusesNamedByTheStringsBank) {
    struct Event {
        const DemoSound::DemoEvent& mEvent;
        const char* mBus;
        uint8_t mFlags;
        uint32_t mLengthMs;  // 0: a programmer sound
    };
    const struct {
        const char* mBank;
        std::vector<Event> mEvents;
    } cases[] = {
        {DemoSound::kLighthouseBankName,
         {{DemoSound::kThemeEvent, "bus:/Music", 0, DemoSound::kThemeMilliseconds},
          {DemoSound::kLampHumEvent, "bus:/SFX", StudioBank::kEvent3D, 1000},
          {DemoSound::kSurfEvent, "bus:/Ambience", 0, 4000}}},
        {DemoSound::kBellBankName, {{DemoSound::kBellEvent, "bus:/SFX", StudioBank::kEventOneShot, 1500}}},
        {DemoSound::kKeeperVoiceBankName,
         {{DemoSound::kKeeperVoiceEvent, "bus:/Voice", StudioBank::kEventOneShot, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mBank);
        const std::string bytes = ReadDemoFile(c.mBank);
        StudioBank::Contents bank;
        std::string error;
        ASSERT_TRUE(StudioBank::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bank, error))
            << error;
        ASSERT_EQ(bank.events.size(), c.mEvents.size());
        for (size_t i = 0; i < c.mEvents.size(); ++i) {
            const Event& expected = c.mEvents[i];
            const StudioBank::Event& event = bank.events[i];
            SCOPED_TRACE(expected.mEvent.mPath);
            EXPECT_EQ(event.path, expected.mEvent.mPath);
            EXPECT_EQ(PathOf(event.id), expected.mEvent.mPath);
            EXPECT_EQ(StudioBank::GuidText(event.id), DemoSound::EventGuidText(expected.mEvent));
            EXPECT_EQ(PathOf(event.bus), expected.mBus);
            EXPECT_EQ(event.flags, expected.mFlags);
            EXPECT_EQ(event.lengthMs, expected.mLengthMs);
            ASSERT_EQ(event.sounds.size(), 1u);
            const StudioBank::Sound& sound = event.sounds[0];
            EXPECT_EQ(sound.startMs, 0u);
            if (expected.mLengthMs == 0) {
                EXPECT_EQ(sound.kind, StudioBank::SoundKind::Programmer);
                continue;
            }
            EXPECT_EQ(sound.kind, StudioBank::SoundKind::Samples);
            EXPECT_EQ(sound.rate, DemoSound::kSampleRate);
            EXPECT_EQ(sound.channels, 1u);
            EXPECT_EQ(sound.samples.size(), size_t(expected.mLengthMs) * DemoSound::kSampleRate / 1000);
            const int16_t loudest = *std::max_element(sound.samples.begin(), sound.samples.end());
            EXPECT_GT(loudest, 4000) << "heard";
        }
    }
}

class DemoSceneSounds : public EngineTest::EngineFixture {
protected:
    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)).Get(); }
};

// The scenes' agents get their sound modules from the classes the tool
// wrote: both places' music names the tune and lets it drift, the harbour's
// ambience plays its surf definition, the lamp emits its hum, the boat's
// rigging is its 3D sound and the keeper's voice speaker holds his bank.
TEST_F(DemoSceneSounds, TheAgentsCarryTheirSoundModules) {
    EngineTest::CopyDemoPlaces(GameFolder());
    EngineTest::CopyDemoSoundBanks(GameFolder());
    ASSERT_TRUE(StartEngine());
    const Symbol theme(DemoSound::EventGuidText(DemoSound::kThemeEvent).c_str());
    const struct {
        const char* mScene;
        const char* mAgent;
        std::function<void(Agent&)> mCheck;
    } cases[] = {
        {"harbour", "harbour_music",
         [&](Agent& agent) {
             const SoundMusicInterface* const music = SoundMusicInterface::FindForAgent(agent);
             ASSERT_NE(music, nullptr);
             EXPECT_EQ(music->GetCurrentTarget().GetEventName().mEventGuid, theme);
             EXPECT_FALSE(music->IsDontDrift());
             EXPECT_TRUE(music->IsLooping());
         }},
        {"harbour", "harbour_surf",
         [](Agent& agent) {
             const SoundAmbienceInterface* const ambience = SoundAmbienceInterface::FindForAgent(agent);
             ASSERT_NE(ambience, nullptr);
             const SoundReference target = ambience->GetCurrentTarget();
             EXPECT_EQ(target.GetKind(), SoundReference::eKind_Ambience);
             const SoundAmbience::AmbienceDefinition* const surf =
                 Handle<SoundAmbience::AmbienceDefinition>(Symbol(DemoSound::kHarbourAmbienceName)).Get();
             ASSERT_NE(surf, nullptr);
             ASSERT_EQ(surf->mEvents.GetSize(), 1);
             EXPECT_EQ(surf->mEvents[0].mEventname.mEventGuid,
                       Symbol(DemoSound::EventGuidText(DemoSound::kSurfEvent).c_str()));
         }},
        {"harbour", "boat",
         [](Agent& agent) {
             const Sound3dInstance* const rigging = Sound3dInstance::FindForAgent(agent);
             ASSERT_NE(rigging, nullptr);
             EXPECT_EQ(rigging->GetCurrentTarget().GetSoundData(),
                       Handle<SoundData>(Symbol(DemoSound::kRiggingName)).Get());
         }},
        {"lighthouse", "lighthouse_music",
         [&](Agent& agent) {
             const SoundMusicInterface* const music = SoundMusicInterface::FindForAgent(agent);
             ASSERT_NE(music, nullptr);
             EXPECT_EQ(music->GetCurrentTarget().GetEventName().mEventGuid, theme);
         }},
        {"lighthouse", "lamp",
         [](Agent& agent) {
             const SoundEventEmitterInstance* const hum = SoundEventEmitterInstance::FindForAgent(agent);
             ASSERT_NE(hum, nullptr);
             const Symbol event(DemoSound::EventGuidText(DemoSound::kLampHumEvent).c_str());
             EXPECT_EQ(hum->GetCurrentTarget().GetSoundEventData(), GetSoundEventDataHandle(event).Get());
         }},
        {"lighthouse", "keeper",
         [](Agent& agent) {
             const VoiceSpeaker* const voice = FindVoiceSpeaker(agent);
             ASSERT_NE(voice, nullptr);
             ASSERT_EQ(voice->GetSoundBanks().size(), 1u);
             EXPECT_EQ(voice->GetSoundBanks().begin()->mFileName, Symbol(DemoSound::kKeeperVoiceBankName));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mAgent);
        ASSERT_NE(OpenScene(c.mScene, 2), nullptr);
        Agent* const agent = Find(c.mAgent);
        ASSERT_NE(agent, nullptr);
        c.mCheck(*agent);
    }
    StopEngine();
    AudioStandIn::ResetMemory();
}

// ---- The sound chapter ----

class DemoSoundChapter : public EngineTest::ChapterFixture {
protected:
    void SetUp() override {
        ChapterFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        EngineTest::CopyDemoSoundBanks(GameFolder());
        EngineTest::CopyDemoScripts(GameFolder(), {"demo_sound.lua", "demo_helpers.lua"});
        ASSERT_TRUE(StartEngine());
    }
    void TearDown() override {
        StopEngine();
        AudioStandIn::ResetMemory();
        ChapterFixture::TearDown();
    }

    // The seconds a line tells, after `before`, up to the next space.
    static float SecondsAfter(const std::string& line, const std::string& before) {
        const size_t at = line.find(before);
        return at == std::string::npos ? -1.0f : std::stof(line.substr(at + before.size()));
    }
};

// The keeper loads the bell's bank himself and rings the bell by its
// event's name: before the bank is in no event has that name; the bell's
// time, asked of the sound device, runs on (a bell whose controller had no
// length ended as it started) and is how long it has rung, short of its
// 1.5 seconds.
TEST_F(DemoSoundChapter, TheKeeperRingsTheBellOfTheBankTheScriptsLoad) {
    ASSERT_NE(OpenScene("lighthouse", 2), nullptr);
    EXPECT_EQ(Global("SoundPlayEventByName('event:/Sfx/Bell')"), "nil") << "not before its bank";
    const int frames = PlayChapter("demo_sound.lua");
    ASSERT_LT(frames, kMaxFrames);
    const std::vector<std::string> lines = LoggedLines();
    ASSERT_EQ(lines.size(), 1u);
    const float rung = SecondsAfter(lines[0], "it has rung for ");
    EXPECT_GE(rung, 0.2f) << lines[0];
    EXPECT_LT(rung, 1.5f) << lines[0];
}

} // namespace

namespace {

// The harbour's tune plays once the sea bank is in; asked to drift, it goes
// on into the lighthouse as the lighthouse replaces the harbour, on its own
// channel and controller, the lighthouse starting no tune of its own.
TEST_F(DemoSoundChapter, TheHarboursTuneDriftsIntoTheLighthouse) {
    ScriptManager::ExecuteText(String("demoLines = {}\n"
                                      "function DemoLog(line) demoLines[#demoLines + 1] = line end\n"
                                      "SceneOpen('harbour')\n"
                                      "ThreadStart(function() local sound = require('demo_sound.lua')\n"
                                      "  heard = sound.HearHarbour() sound.LetTuneDrift() SceneOpen('lighthouse')\n"
                                      "  for i = 1, 4 do WaitForNextFrame() end\n"
                                      "  sound.HearDrift() demoDone = true end)"));
    MusicSystem& music = SoundSystem::Get()->GetImplementation().GetMusicSystem();
    int32_t harbourChannel = -1;
    for (int frame = 0; frame < kMaxFrames && Global("demoDone") == "nil"; ++frame) {
        RunFrames(1, kFrameMilliseconds);
        if (const MusicSystem::Entry* const entry = music.FindEntry(Symbol("harbour.scene")))
            harbourChannel = entry->mChannelId;
    }
    ASSERT_EQ(Global("heard"), "true");
    const MusicSystem::Entry* const lighthouse = music.FindEntry(Symbol("lighthouse.scene"));
    ASSERT_NE(lighthouse, nullptr);
    EXPECT_GE(harbourChannel, 0);
    EXPECT_EQ(lighthouse->mChannelId, harbourChannel) << "the harbour's channel goes on";
    ASSERT_TRUE(lighthouse->mpController);
    EXPECT_EQ(lighthouse->mpController->GetName(), Symbol("harbour.scene - Music"));
    const std::vector<std::string> lines = LoggedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "The lighthouse's tune plays over the harbour.");
    EXPECT_EQ(lines[1], "The tune drifts up from the harbour into the lighthouse, playing on in its loop.");
}

} // namespace
