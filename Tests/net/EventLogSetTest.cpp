/*
 * Logs events through EventLogger and checks the frames that EventLogSet, one of its listeners,
 * hands back. The logger gathers values between BeginEvent and EndEvent on the calling thread and
 * passes the finished event on; the set turns it into an EventLogFrame, and the frames are read
 * back oldest first. Both are global state, so each test brings the logger up before the set and
 * takes the set down first. The fixture does this for the first tests, while the last two do it
 * themselves.
 */
#include "GameEngine/net/EventLogSet.h"

#include "GameEngine/meta/EventLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class EventLogSetTest : public testing::Test {
protected:
    void SetUp() override {
        EventLogger::Initialize();
        EventLogSet::Initialize();
    }
    void TearDown() override {
        // The reverse of SetUp: the logger holds the reference to the set, so the set goes while
        // the logger is still there.
        EventLogSet::Shutdown();
        EventLogger::Shutdown();
    }

    static std::vector<EventLogFrame> Frames() { return EventLogSet::Get()->GetRecentFrames(); }
};

// Values newest key first, in order within a key, with kind and severity;
// the event's id and the frame stamp the logger added.
TEST_F(EventLogSetTest, KeepsEachValueWithItsKindAndSeverity) {
    EventLogger::BeginEvent("GameLoop", 130);
    EventLogger::AddDoubleValue(Symbol("Frame Time"), 0.75, 10, 1);
    // Needs more than 32 bits: cut to 32 it would read back as 2.
    EventLogger::AddIntValue(Symbol("Frame"), int64_t(0x1'0000'0002), 0, 0);
    EventLogger::AddIntValue(Symbol("Frame"), -3, 0, 0);
    EventLogger::AddStringValue(Symbol("Scene Open"), Symbol("adv_forest"), 10, 2);
    EventLogger::EndEvent();

    const std::vector<EventLogFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_NE(0u, frames[0].mEventID);
    EXPECT_EQ(0u, frames[0].mParentID);
    EXPECT_EQ(10, frames[0].mMaxSeverity);
    // A row fills the column that fits its kind; the other columns are placeholders.
    const struct {
        const char* key;
        EventLogValue::Kind kind;
        double real;
        int64_t integer;
        const char* text;
        int32_t severity;
    } expected[] = {
        {"EventFrame", EventLogValue::eInt, 0.0, -1, nullptr, 0},
        {"Scene Open", EventLogValue::eString, 0.0, 0, "adv_forest", 10},
        {"Frame", EventLogValue::eInt, 0.0, 0x1'0000'0002, nullptr, 0},
        {"Frame", EventLogValue::eInt, 0.0, -3, nullptr, 0},
        {"Frame Time", EventLogValue::eDouble, 0.75, 0, nullptr, 10},
    };
    const std::vector<EventLogValue>& values = frames[0].mValues;
    // Must stop the test on a mismatch, since the loop below indexes values by the length of
    // expected.
    ASSERT_EQ(std::size(expected), values.size());
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(Symbol(expected[i].key), values[i].mKey);
        EXPECT_EQ(expected[i].kind, values[i].mKind);
        EXPECT_EQ(expected[i].severity, values[i].mSeverity);
        if (expected[i].kind == EventLogValue::eDouble)
            EXPECT_EQ(expected[i].real, values[i].mDouble);
        else if (expected[i].kind == EventLogValue::eString)
            EXPECT_EQ(Symbol(expected[i].text), values[i].mString);
        else if (expected[i].integer >= 0)
            EXPECT_EQ(expected[i].integer, values[i].mInt);
    }
}

// Which events reach the set: not empty ones nor ones of severity 0 only;
// urgent values at once; a nested event before the one around it, which
// took its id first.
TEST_F(EventLogSetTest, KeepsEventsThatMatterAndUrgentValuesAtOnce) {
    EventLogger::BeginEvent("Empty", 1);
    EventLogger::EndEvent();
    EventLogger::BeginEvent("Quiet", 1);
    EventLogger::AddIntValue(Symbol("Quiet"), 1, 0, 0);
    EventLogger::EndEvent();
    // Its severity is not 0, so what keeps this value out is that no event is open.
    EventLogger::AddIntValue(Symbol("Stray"), 1, 30, 1);
    EventLogger::EndEvent();   // no event open: ignored
    EXPECT_TRUE(Frames().empty());

    EventLogger::BeginEvent("Outer", 2);
    EventLogger::AddIntValue(Symbol("Outer Value"), 2, 10, 1);
    // Makes a frame of its own while Outer is still open, and also stays in Outer, where it turns
    // up again below.
    EventLogger::AddIntValue(Symbol("Urgent"), 3, EventLogger::kUrgentSeverity, 1);
    std::vector<EventLogFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(0u, frames[0].mEventID);   // not numbered before it ends
    // Just the urgent value: neither Outer Value, logged before it, nor the frame stamp is in this
    // early frame.
    ASSERT_EQ(1u, frames[0].mValues.size());
    EXPECT_EQ(Symbol("Urgent"), frames[0].mValues[0].mKey);

    EventLogger::BeginEvent("Inner", 3);
    EventLogger::AddIntValue(Symbol("Inner Value"), 4, 10, 1);
    EventLogger::EndEvent();
    EventLogger::AddIntValue(Symbol("Outer Again"), 5, 10, 1);
    EventLogger::EndEvent();

    frames = Frames();
    ASSERT_EQ(3u, frames.size());
    // Index 0 is still the urgent frame. Inner ended before Outer, so it comes second although its
    // id is the higher one.
    const EventLogFrame& inner = frames[1];
    const EventLogFrame& outer = frames[2];
    EXPECT_EQ(Symbol("Inner Value"), inner.mValues.at(1).mKey);
    EXPECT_EQ(outer.mEventID, inner.mParentID);
    EXPECT_LT(outer.mEventID, inner.mEventID);
    ASSERT_EQ(4u, outer.mValues.size());   // the frame stamp, then newest key first
    EXPECT_EQ(Symbol("Outer Again"), outer.mValues[1].mKey);
    EXPECT_EQ(Symbol("Urgent"), outer.mValues[2].mKey);
    EXPECT_EQ(Symbol("Outer Value"), outer.mValues[3].mKey);
}

TEST_F(EventLogSetTest, KeepsOnlyTheNewestFramesAndClearEmptiesThem) {
    // 44 more than the set holds, so the events with Index 0 to 43 must be pushed out.
    const uint32_t logged = EventLogSet::kRecentFrameCount + 44;
    for (uint32_t i = 0; i < logged; ++i) {
        EventLogger::BeginEvent("Ring", int(i));
        EventLogger::AddIntValue(Symbol("Index"), int64_t(i), 10, 1);
        EventLogger::EndEvent();
    }
    std::vector<EventLogFrame> frames = Frames();
    ASSERT_EQ(EventLogSet::kRecentFrameCount, frames.size());
    // The oldest frame left has Index 44 and the newest logged - 1. Index is the last value of its
    // frame because the frame stamp comes first.
    EXPECT_EQ(44, frames.front().mValues.back().mInt);
    EXPECT_EQ(int64_t(logged - 1), frames.back().mValues.back().mInt);

    EventLogSet::Get()->Clear();
    EXPECT_TRUE(Frames().empty());
}

// An event log that counts what it is handed.
class CountingLog final : public EventLog {
public:
    // Registration lasts as long as the object, so declaring one is enough to start listening.
    CountingLog() { Register(); }
    ~CountingLog() override { Unregister(); }
    // The comma operator counts the event, then returns 1 whatever the count is.
    int OnEvent(EventLoggerEvent*) override { return ++mEvents, 1; }
    int mEvents = 0;
};

// Shutdown takes only the set away: another log still hears events.
TEST(EventLogSetLife, ShutdownTakesOnlyItsOwnLogAway) {
    // Uses no fixture, because Get must be seen returning null before the set is first
    // initialized.
    EventLogger::Initialize();
    EXPECT_EQ(nullptr, EventLogSet::Get());
    EventLogSet::Initialize();
    EventLogSet* const set = EventLogSet::Get();
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(1, set->GetRefCount());   // held once, by the logger
    // A second Initialize keeps the existing set: the pointer stays the same.
    EventLogSet::Initialize();
    EXPECT_EQ(set, EventLogSet::Get());
    CountingLog other;
    EventLogSet::Shutdown();
    EXPECT_EQ(nullptr, EventLogSet::Get());

    EventLogger::BeginEvent("After", 1);
    EventLogger::AddIntValue(Symbol("Value"), 1, 10, 1);
    EventLogger::EndEvent();
    EXPECT_EQ(1, other.mEvents);
    EventLogger::Shutdown();
}

// Each thread builds its own events, so events logged at the same time from
// several threads never mix their values.
TEST(EventLogSetThreads, FramesOfConcurrentThreadsStayWhole) {
    EventLogger::Initialize();
    EventLogSet::Initialize();
    constexpr int kThreads = 4;
    constexpr int kFramesEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Captures t by value, so each thread keeps its own number while the loop goes on changing
        // t.
        threads.emplace_back([t] {
            for (int i = 0; i < kFramesEach; ++i) {
                EventLogger::BeginEvent("Worker", t);
                EventLogger::AddIntValue(Symbol("Thread"), t, 10, 1);
                EventLogger::AddIntValue(Symbol("Thread Again"), t, 10, 1);
                EventLogger::EndEvent();
            }
        });
    }
    // All threads must have finished before the frames are read, or the count below could come up
    // short.
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<EventLogFrame> frames = EventLogSet::Get()->GetRecentFrames();
    // 4 threads with 50 events each give 200 frames. This holds as long as kRecentFrameCount is at
    // least 200; with a smaller one the oldest would be dropped.
    EXPECT_EQ(size_t(kThreads * kFramesEach), frames.size());
    for (const EventLogFrame& frame : frames) {
        // The frame stamp at index 0 and the two values the thread added; a value strayed from
        // another thread would change the count.
        ASSERT_EQ(3u, frame.mValues.size());
        // Both hold the number of the thread that logged them, so they differ if two threads'
        // values were mixed.
        EXPECT_EQ(frame.mValues[1].mInt, frame.mValues[2].mInt);
    }
    EventLogSet::Shutdown();
    EventLogger::Shutdown();
}

} // namespace
