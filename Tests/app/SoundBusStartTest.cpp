// The engine's start brings up the sound side's buses on the middleware's
// stand-in: without Studio banks or a bus description, the five standard
// buses reported back as "CreateBus"; shutdown frees them, the middleware's
// objects and its pool, and a restart builds them again. The demo game starts
// the same way, and each of its frames mixes one step of the middleware.
// With the demo's master banks beside its places, the start loads them and
// takes the standard buses from them.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/app/content/DemoSoundContent.h"
#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundBusSystem.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Types.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

class SoundBusStart : public EngineTest::EngineFixture {};

std::set<std::string> ReportedBuses() {
    std::set<std::string> names;
    for (const auto& [key, record] : SoundSystem::Get()->GetBusRecords())
        names.insert(record.mName.c_str());
    return names;
}

int MiddlewareBytes() {
    int current = -1;
    FMOD_Memory_GetStats(&current, nullptr);
    return current;
}

TEST_F(SoundBusStart, StartReportsTheFiveStandardBusesAndShutdownFreesThem) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(SoundSystem::Get(), nullptr);
        EXPECT_EQ(ReportedBuses(), (std::set<std::string>{"master", "music", "voice", "ambient", "sfx"}));
        const char* const slots[] = {"master", "music", "voice", "ambient", "sfx"};
        for (int32_t slot = 0; slot < 5; ++slot) {
            const Symbol key = SoundSystem::Get()->GetStandardBus(slot);
            EXPECT_EQ(key, Symbol(slots[slot])) << slot;
            const SoundSystem::BusRecord& record = SoundSystem::Get()->GetBusRecords().at(key);
            EXPECT_EQ(record.mParentKey, slot == 0 ? Symbol() : Symbol("master")) << slot;
        }
        EXPECT_GT(MiddlewareBytes(), 0);

        // Frames keep them as they are.
        RunFrames(2);
        EXPECT_EQ(SoundSystem::Get()->GetBusRecords().size(), 5u);

        StopEngine();
        EXPECT_EQ(SoundSystem::Get(), nullptr);
        EXPECT_EQ(MiddlewareBytes(), 0) << "the middleware's objects outlived the shutdown";
    }
    // The engine freed the pool it gave the middleware.
    AudioStandIn::ResetMemory();
}

TEST_F(SoundBusStart, TheDemoReportsFiveBusesAndEachFrameMixesOneStep) {
    // Each frame ticks the audio side itself.
    SoundSystem::SetEngineRunsAudioThread(false);
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(SoundSystem::Get(), nullptr);
    // One record per "CreateBus" report, keyed by name: five names, five reports.
    EXPECT_EQ(ReportedBuses(), (std::set<std::string>{"master", "music", "voice", "ambient", "sfx"}));
    EXPECT_EQ(SoundSystem::Get()->GetBusRecords().size(), 5u);

    FMOD::System* const middleware = SoundSystem::Get()->GetAudioThreadContext().mpLowLevelSystem;
    ASSERT_NE(middleware, nullptr);
    const uint64_t before = AudioStandIn::FramesMixed(middleware);
    RunFrames(3);
    EXPECT_EQ(AudioStandIn::FramesMixed(middleware) - before, 3u * AudioStandIn::UpdateStep(middleware));

    StopEngine();
    EXPECT_EQ(MiddlewareBytes(), 0);
    AudioStandIn::ResetMemory();
}

// The start finds "Master Bank.bank" and its strings bank in the demo's
// folder and loads both: Studio mode, the bus table holding exactly the
// banks' five buses under their GUIDs' text with the paths the strings bank
// gives, and each standard slot on the bus of its path.
TEST_F(SoundBusStart, TheDemosMasterBanksLoadAndFillTheGuidTables) {
    EngineTest::CopyDemoPlaces(GameFolder());
    EngineTest::CopyDemoScripts(GameFolder(), {"Master Bank.bank", "Master Bank.strings.bank"});
    AudioStandIn::ClearCallLog();
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(SoundSystem::Get(), nullptr);
    const AudioThreadContext& context = SoundSystem::Get()->GetAudioThreadContext();
    EXPECT_TRUE(context.mbStudioMode);

    // The GUIDs as the banks' bytes hold them, {0b5e55ed-dec0-000N-0000-00000000000N}.
    const auto key = [](int number) {
        char text[48];
        std::snprintf(text, sizeof text, "{0b5e55ed-dec0-%04x-0000-%012x}", number, number);
        return std::string(text);
    };
    const char* const paths[] = {"/", "/Music", "/Voice", "/Ambience", "/SFX"};
    const AudioGuidTable& buses = context.GetGuidTables().GetBuses();
    EXPECT_EQ(buses.size(), 5u);
    for (int number = 1; number <= 5; ++number) {
        const auto found = buses.find(Symbol(key(number).c_str()));
        ASSERT_NE(found, buses.end()) << key(number);
        EXPECT_EQ(std::string(found->second.mPath.c_str()), paths[number - 1]) << key(number);
        EXPECT_EQ(found->second.mPathKey, Symbol(paths[number - 1])) << key(number);
    }
    EXPECT_TRUE(context.GetGuidTables().GetEvents().empty());
    for (int32_t slot = 0; slot < 5; ++slot)
        EXPECT_EQ(SoundSystem::Get()->GetStandardBus(slot), Symbol(key(slot + 1).c_str())) << slot;
    EXPECT_EQ(AudioStandIn::CallsOf("Studio::System::loadBankFile").size(), 2u);

    StopEngine();
    EXPECT_EQ(MiddlewareBytes(), 0);
    AudioStandIn::ResetMemory();
}

// With "master.audiobus" (the tree our script writes: music and world
// under the master, ambient and voice under world) the audio side builds
// its buses from the tree and says so; each sound of the asset map is on
// its bus.
TEST_F(SoundBusStart, TheMasterBusTreeBuildsTheBuses) {
    std::ifstream file(std::string(BUS_TREE_FIXTURES) + "/audiobus_master.rec", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string tagged((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GT(tagged.size(), 1u);
    WriteFile("master.audiobus", tagged.substr(1));  // without the fuzzer's record byte
    ASSERT_TRUE(StartEngine());
    SoundSystem& sound = *SoundSystem::Get();
    EXPECT_TRUE(sound.GetImplementation().IsBusDescriptionInUse());
    const std::set<std::string> buses = ReportedBuses();
    for (const char* name : {"master", "music", "world", "ambient", "voice"})
        EXPECT_EQ(buses.count(name), 1u) << name;
    EXPECT_EQ(sound.GetBusRecords().at(Symbol("ambient")).mParentKey, Symbol("world"));
    EXPECT_TRUE(sound.GetBusRecords().at(Symbol("ambient")).mbHasLowPass);
    const auto& described = sound.GetAudioThreadContext().mLoadedBusDescription;
    ASSERT_TRUE(described.has_value());
    EXPECT_EQ(described->soundBusMap.at(Symbol("gulls.wav")), String("ambient"));
    EXPECT_EQ(described->soundBusMap.at(Symbol("theme.wav")), String("music"));
}

} // namespace
