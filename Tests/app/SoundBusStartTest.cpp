// The engine's start brings up the sound side's buses on the middleware's
// stand-in: without Studio banks or a bus description, the five standard
// buses reported back as "CreateBus"; shutdown frees them, the middleware's
// objects and its pool, and a restart builds them again. The demo game starts
// the same way, and each of its frames mixes one step of the middleware.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundSystem.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Types.h"

#include <gtest/gtest.h>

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

} // namespace
