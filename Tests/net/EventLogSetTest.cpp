#include "GameEngine/net/EventLogSet.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/EventLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class EventLogSetTest : public testing::Test {
protected:
    void SetUp() override { EventLogSet::Initialize(); }
    void TearDown() override { EventLogSet::Shutdown(); }

    static std::vector<EventLogFrame> Frames() { return EventLogSet::Get()->GetRecentFrames(); }
};

TEST_F(EventLogSetTest, KeepsEachValueWithItsKindSeverityAndMergeMode) {
    EventLogger::BeginEvent("GameLoop", 130);
    EventLogger::AddDoubleValue(Symbol("Frame Time"), 0.75, 10, 1);
    EventLogger::AddIntValue(Symbol("Frame"), 0x1'0000'0002ull, 0, 1);
    EventLogger::AddStringValue(Symbol("Scene Open"), Symbol("adv_forest"), 10, 2);
    EventLogger::EndEvent();

    const std::vector<EventLogFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ("GameLoop", frames[0].mFile.ToStdString());
    EXPECT_EQ(130, frames[0].mLine);
    const std::vector<EventLogValue>& values = frames[0].mValues;
    ASSERT_EQ(3u, values.size());

    EXPECT_EQ(Symbol("Frame Time"), values[0].mKey);
    EXPECT_EQ(EventLogValue::eDouble, values[0].mKind);
    EXPECT_EQ(0.75, values[0].mDouble);
    EXPECT_EQ(10, values[0].mSeverity);
    EXPECT_EQ(1, values[0].mMergeMode);

    EXPECT_EQ(EventLogValue::eInt, values[1].mKind);
    EXPECT_EQ(0x1'0000'0002ull, values[1].mInt);
    EXPECT_EQ(0, values[1].mSeverity);

    EXPECT_EQ(EventLogValue::eString, values[2].mKind);
    EXPECT_EQ(Symbol("adv_forest"), values[2].mString);
    EXPECT_EQ(2, values[2].mMergeMode);
}

// Which frames reach the log: empty frames do not, values outside a frame
// do not unless urgent, urgent values do at once (before their frame ends),
// and a nested frame ends before the frame around it.
TEST_F(EventLogSetTest, KeepsFramesThatHoldValuesAndUrgentValuesAtOnce) {
    EventLogger::BeginEvent("Empty", 1);
    EventLogger::EndEvent();
    EventLogger::AddIntValue(Symbol("Stray"), 1, 10, 1);
    EventLogger::EndEvent();   // no frame open: ignored
    EXPECT_TRUE(Frames().empty());

    EventLogger::BeginEvent("Outer", 2);
    EventLogger::AddIntValue(Symbol("Outer Value"), 2, 10, 1);
    EventLogger::AddIntValue(Symbol("Urgent"), 3, EventLogSet::kUrgentSeverity, 1);
    std::vector<EventLogFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ("Outer", frames[0].mFile.ToStdString());
    ASSERT_EQ(1u, frames[0].mValues.size());
    EXPECT_EQ(Symbol("Urgent"), frames[0].mValues[0].mKey);

    EventLogger::BeginEvent("Inner", 3);
    EventLogger::AddIntValue(Symbol("Inner Value"), 4, 10, 1);
    EventLogger::EndEvent();
    EventLogger::AddIntValue(Symbol("Outer Again"), 5, 10, 1);
    EventLogger::EndEvent();
    EventLogger::AddIntValue(Symbol("Urgent Alone"), 6, 30, 1);

    frames = Frames();
    ASSERT_EQ(4u, frames.size());
    EXPECT_EQ("Inner", frames[1].mFile.ToStdString());
    ASSERT_EQ(1u, frames[1].mValues.size());
    EXPECT_EQ("Outer", frames[2].mFile.ToStdString());
    ASSERT_EQ(2u, frames[2].mValues.size());
    EXPECT_EQ(Symbol("Outer Value"), frames[2].mValues[0].mKey);
    EXPECT_EQ(Symbol("Outer Again"), frames[2].mValues[1].mKey);
    EXPECT_EQ("", frames[3].mFile.ToStdString());
    EXPECT_EQ(Symbol("Urgent Alone"), frames[3].mValues[0].mKey);
}

TEST_F(EventLogSetTest, KeepsOnlyTheNewestFramesAndClearEmptiesThem) {
    const uint32_t logged = EventLogSet::kRecentFrameCount + 44;
    for (uint32_t i = 0; i < logged; ++i) {
        EventLogger::BeginEvent("Ring", int(i));
        EventLogger::AddIntValue(Symbol("Index"), i, 10, 1);
        EventLogger::EndEvent();
    }
    std::vector<EventLogFrame> frames = Frames();
    ASSERT_EQ(EventLogSet::kRecentFrameCount, frames.size());
    EXPECT_EQ(44, frames.front().mLine);
    EXPECT_EQ(int(logged - 1), frames.back().mLine);

    EventLogSet::Get()->Clear();
    EXPECT_TRUE(Frames().empty());
}

class OtherBackend final : public EventLogBackend {
public:
    void BeginEvent(const char*, int) override {}
    void EndEvent() override {}
    void AddStringValue(Symbol, Symbol, int, int) override {}
    void AddDoubleValue(Symbol, double, int, int) override {}
    void AddIntValue(Symbol, uint64_t, int, int) override {}
};

TEST(EventLogSetLife, ShutdownTakesOnlyItsOwnBackendAway) {
    EXPECT_EQ(nullptr, EventLogSet::Get());
    EventLogSet::Initialize();
    EventLogSet* const set = EventLogSet::Get();
    ASSERT_NE(nullptr, set);
    EXPECT_TRUE(Service<EventLogBackend>::IsInstalled());
    EventLogSet::Initialize();
    EXPECT_EQ(set, EventLogSet::Get());
    EventLogSet::Shutdown();
    EXPECT_EQ(nullptr, EventLogSet::Get());
    EXPECT_FALSE(Service<EventLogBackend>::IsInstalled());
    // Logging with no set does nothing (and does not crash).
    EventLogger::BeginEvent("After", 1);
    EventLogger::AddIntValue(Symbol("Value"), 1, 30, 1);
    EventLogger::EndEvent();

    EventLogSet::Initialize();
    OtherBackend other;
    Service<EventLogBackend>::Install(other);
    EventLogSet::Shutdown();
    EXPECT_EQ(&other, Service<EventLogBackend>::Get());
    Service<EventLogBackend>::Remove(other);
}

// Each thread builds its own frames, so frames logged at the same time from
// several threads never mix their values.
TEST(EventLogSetThreads, FramesOfConcurrentThreadsStayWhole) {
    EventLogSet::Initialize();
    constexpr int kThreads = 4;
    constexpr int kFramesEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kFramesEach; ++i) {
                EventLogger::BeginEvent("Worker", t);
                EventLogger::AddIntValue(Symbol("Thread"), uint64_t(t), 10, 1);
                EventLogger::AddIntValue(Symbol("Thread Again"), uint64_t(t), 10, 1);
                EventLogger::EndEvent();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<EventLogFrame> frames = EventLogSet::Get()->GetRecentFrames();
    EXPECT_EQ(size_t(kThreads * kFramesEach), frames.size());
    for (const EventLogFrame& frame : frames) {
        ASSERT_EQ(2u, frame.mValues.size());
        EXPECT_EQ(uint64_t(frame.mLine), frame.mValues[0].mInt);
        EXPECT_EQ(uint64_t(frame.mLine), frame.mValues[1].mInt);
    }
    EventLogSet::Shutdown();
}

} // namespace
