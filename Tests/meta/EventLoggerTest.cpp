// The event logger: which events and values reach the logs, how ids are
// handed out, how values merge through the add calls, blocks and
// suspension, and ids from several threads at once.

#include "../support/RecordingEventLog.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/EventLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using EventLogTest::Event;
using EventLogTest::RecordingEventLog;

// The values of an event as "key type payload severity" lines, newest key
// first, the frame stamp left out.
std::vector<std::string> Lines(const Event& event) {
    std::vector<std::string> lines;
    for (const EventLogTest::Value& value : event.mValues) {
        if (value.mKey == Symbol("EventFrame"))
            continue;
        std::string line;
        for (const char* key : {"A", "B", "Agent", "Resource", "Controller"}) {
            if (value.mKey == Symbol(key))
                line = key;
        }
        switch (value.mValue.mType) {
        case EventValue::eType_Symbol:
            line += value.mValue.GetSymbol() == Symbol("x") ? " text x" : " text other";
            break;
        case EventValue::eType_Int64:
            line += " int " + std::to_string(value.mValue.GetInt64());
            break;
        default:
            line += " double " + std::to_string(value.mValue.GetDouble());
            break;
        }
        lines.push_back(line + " " + std::to_string(value.mValue.mSeverity));
    }
    return lines;
}

class EventLoggerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(EventLogger::Exists()); }
    void TearDown() override { EXPECT_FALSE(EventLogger::HasCurrentEvent()); }
};

// One event with the values added through the calls: what the log holds
// when the event ends (nothing when the event does not reach it).
TEST_F(EventLoggerTest, ValuesReachTheLogAsAddedAndMerged) {
    const Symbol a("A");
    const Symbol b("B");
    const struct {
        const char* what;
        std::function<void()> add;
        std::vector<std::string> lines;
        bool bHanded;
    } cases[] = {
        {"only severity 0: not handed", [&] { EventLogger::AddIntValue(a, 1, 0, 0); }, {}, false},
        {"no values: not handed", [] {}, {}, false},
        {"a text twice in mode 0 is one value",
         [&] {
             EventLogger::AddStringValue(a, "x", 10, 0);
             EventLogger::AddStringValue(a, Symbol("x"), 0, 0);
         },
         {"A text x 10"}, true},
        {"a number twice in mode 0 is two",
         [&] {
             EventLogger::AddIntValue(a, 5, 10, 0);
             EventLogger::AddIntValue(a, 5, 10, 0);
         },
         {"A int 5 10", "A int 5 10"}, true},
        {"mode 2 adds to the first value",
         [&] {
             EventLogger::AddIntValue(a, 5, 10, 0);
             EventLogger::AddIntValue(a, 7, 10, 0);
             EventLogger::AddIntValue(a, 30, 0, 2);
         },
         {"A int 35 10", "A int 7 10"}, true},
        {"mode 2 on another type raises only the severity",
         [&] {
             EventLogger::AddIntValue(a, 5, 0, 0);
             EventLogger::AddDoubleValue(a, 2.5, 10, 2);
         },
         {"A int 5 10"}, true},
        {"mode 3 keeps the maximum",
         [&] {
             EventLogger::AddDoubleValue(a, 2.5, 10, 0);
             EventLogger::AddDoubleValue(a, 1.5, 10, 3);
             EventLogger::AddDoubleValue(a, 4.5, 10, 3);
         },
         {"A double 4.500000 10"}, true},
        {"mode 1 replaces",
         [&] {
             EventLogger::AddStringValue(a, "other", 10, 0);
             EventLogger::AddStringValue(a, String("x"), 10, 1);
         },
         {"A text x 10"}, true},
        {"newest key first, 32-bit values sign-extended",
         [&] {
             EventLogger::AddIntValue(a, int32_t(-4), 10, 0);
             EventLogger::AddIntValue(b, int64_t(1) << 40, 0, 0);
         },
         {"B int 1099511627776 0", "A int -4 10"}, true},
        {"agent, resource and controller keys",
         [] {
             EventLogger::AddAgentValue(Symbol("x"), 10);
             EventLogger::AddResourceValue(Symbol("x"), 0);
             EventLogger::AddControllerValue(Symbol("x"), 0);
             EventLogger::AddAgentValue(Symbol("x"), 0);
         },
         {"Controller text x 0", "Resource text x 0", "Agent text x 10"}, true},
        {"a severity past a byte is held at the largest", [&] { EventLogger::AddIntValue(a, 1, 300, 0); },
         {"A int 1 127"}, true},
        {"a null text is the empty Symbol",
         [&] { EventLogger::AddStringValue(a, static_cast<const char*>(nullptr), 10, 0); }, {"A text other 10"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEventLog log;
        FrameTimer::AdvanceFrameCounter();
        EventLogger::BeginEvent(__FILE__, __LINE__);
        c.add();
        EventLoggerEvent* const event = EventLogger::GetCurrentEvent();
        ASSERT_NE(nullptr, event);
        EXPECT_EQ(1, EventLogger::EndEvent());
        const std::vector<Event> events = log.Events();
        ASSERT_EQ(c.bHanded ? 1u : 0u, events.size());
        if (!c.bHanded)
            continue;
        EXPECT_NE(0u, events[0].mEventID);
        EXPECT_EQ(c.lines, Lines(events[0]));
        const std::vector<EventValue> stamp = events[0].Find("EventFrame");
        ASSERT_EQ(1u, stamp.size());
        EXPECT_EQ(FrameTimer::GetFrameCounter(), stamp[0].GetInt64());
        EXPECT_EQ(0, stamp[0].mSeverity);
    }
}

// Nesting and ids: what each event of a tree gets, and which ancestors are
// numbered when a descendant reaches the log.
TEST_F(EventLoggerTest, AChildNumbersItsAncestorsFirst) {
    RecordingEventLog log;
    EventLogger::BeginEvent(__FILE__, __LINE__);   // outer, severity 0 only
    EventLogger::AddIntValue(Symbol("A"), 1, 0, 0);
    EventLoggerEvent* const outer = EventLogger::GetCurrentEvent();
    EventLogger::BeginEvent(__FILE__, __LINE__);   // middle, nothing
    EventLoggerEvent* const middle = EventLogger::GetCurrentEvent();
    EXPECT_EQ(outer, middle->GetParent());
    EventLogger::BeginEvent(__FILE__, __LINE__);   // inner, reaches the log
    EventLogger::AddIntValue(Symbol("A"), 2, 10, 0);
    EXPECT_EQ(10, EventLogger::GetCurrentMaxSeverity());
    EventLogger::EndEvent();
    ASSERT_EQ(1u, log.Events().size());
    const Event inner = log.Events()[0];
    EXPECT_NE(0u, outer->mEventID);
    EXPECT_EQ(outer->mEventID + 1, middle->mEventID);
    EXPECT_EQ(middle->mEventID + 1, inner.mEventID);
    EXPECT_EQ(middle->mEventID, inner.mParentID);

    EventLogger::BeginEvent(__FILE__, __LINE__);   // a second child keeps the parents' ids
    EventLogger::AddIntValue(Symbol("A"), 3, 10, 0);
    EventLogger::EndEvent();
    EXPECT_EQ(inner.mEventID + 1, log.Events().at(1).mEventID);
    EXPECT_EQ(middle->mEventID, log.Events().at(1).mParentID);

    const uint32_t middleID = middle->mEventID;
    EventLogger::EndEvent();   // the middle one has no value of its own: not handed
    EXPECT_EQ(0, EventLogger::GetCurrentMaxSeverity());
    EventLogger::EndEvent();
    EXPECT_EQ(EventLogger::kNoEventSeverity, EventLogger::GetCurrentMaxSeverity());
    EXPECT_EQ(2u, log.Events().size());
    EXPECT_LT(0u, middleID);
}

// What the logs answer goes back to the caller, at least 1; values of
// severity 20 or more reach the logs at once, and the event still ends.
TEST_F(EventLoggerTest, UrgentValuesReachTheLogAtOnce) {
    const struct {
        const char* what;
        int severity;
        int answer;
        int expectedAdd;
        size_t urgent;
    } cases[] = {
        {"severity 19 waits", 19, 5, 1, 0},
        {"severity 20 at once", 20, 5, 5, 1},
        {"an answer below 1 gives 1", 30, -4, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEventLog log;
        log.SetAnswer(c.answer);
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EXPECT_EQ(c.expectedAdd, EventLogger::AddIntValue(Symbol("A"), 9, c.severity, 0));
        ASSERT_EQ(c.urgent, log.UrgentValues().size());
        EXPECT_TRUE(log.Events().empty());
        if (c.urgent) {
            EXPECT_EQ(0u, log.UrgentValues()[0].mEventID);
            EXPECT_EQ((std::vector<std::string>{"A int 9 " + std::to_string(c.severity)}), Lines(log.UrgentValues()[0]));
        }
        EXPECT_EQ(std::max(1, c.answer), EventLogger::EndEvent());
        EXPECT_EQ(1u, log.Events().size());
    }
}

// Numbers appended to one event, its first value under another key: every
// one is kept in order with its severity, past the end of a heap page too,
// and only the urgent one goes to the logs at once.
TEST_F(EventLoggerTest, AppendedNumbersAreKeptInOrder) {
    const struct {
        const char* what;
        int count;
        int severity;
        int storedSeverity;
        size_t urgent;
    } cases[] = {
        {"a few", 3, 10, 10, 0},
        {"more than a heap page holds", int(EventLogger::kThreadHeapPageSize / 32) * 2 + 5, 10, 10, 0},
        {"the lowest severity", 2, -128, -128, 0},
        {"below the lowest, held at it", 2, -129, -128, 0},
        {"severity 19 waits", 2, 19, 19, 0},
        {"severity 20 each at once", 2, 20, 20, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEventLog log;
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EventLogger::AddIntValue(Symbol("B"), 1, 10, 0);
        for (int i = 0; i < c.count; ++i)
            EventLogger::AddIntValue(Symbol("A"), int64_t(i) * 3, c.severity, 0);
        EventLogger::EndEvent();
        EXPECT_EQ(c.urgent, log.UrgentValues().size());
        ASSERT_EQ(1u, log.Events().size());
        std::vector<std::string> expected;
        for (int i = 0; i < c.count; ++i)
            expected.push_back("A int " + std::to_string(i * 3) + " " + std::to_string(c.storedSeverity));
        expected.push_back("B int 1 10");
        EXPECT_EQ(expected, Lines(log.Events()[0]));
    }
}

// No log: no id, no frame stamp, and the event is gone with the heap.
TEST_F(EventLoggerTest, WithoutALogNoIdIsGiven) {
    EventLogger::Initialize();
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLoggerEvent* const inner = EventLogger::GetCurrentEvent();
    EventLogger::AddIntValue(Symbol("A"), 1, 10, 0);
    EXPECT_EQ(1, EventLogger::EndEvent());
    EXPECT_EQ(0u, inner->mEventID);   // readable until the outermost event ends
    EXPECT_EQ(nullptr, inner->FindGroup(Symbol("EventFrame")));
    EXPECT_EQ(0u, inner->GetParent()->mEventID);
    EventLogger::EndEvent();
    EventLogger::Shutdown();
}

// Values added while blocked or suspended are lost; after the block ends
// or the thread resumes they are kept. Logging from inside a log is
// ignored. Without a logger or an open event the calls give 1.
TEST_F(EventLoggerTest, BlockedAndSuspendedValuesAreLost) {
    class LoggingLog final : public EventLog {
    public:
        LoggingLog() { Register(); }
        ~LoggingLog() override { Unregister(); }
        int OnEvent(EventLoggerEvent* event) override {
            EXPECT_TRUE(EventLogger::IsSuspended());
            EventLoggerEvent* const before = EventLogger::GetCurrentEvent();
            EventLogger::BeginEvent(__FILE__, __LINE__);
            mbOpened = EventLogger::GetCurrentEvent() != before;
            EventLogger::AddIntValue(Symbol("B"), 1, 10, 0);
            EventLogger::EndEvent();
            mbAdded = event->FindGroup(Symbol("B")) != nullptr;
            return 1;
        }
        bool mbOpened = true;
        bool mbAdded = true;
    };
    const struct {
        const char* what;
        std::function<void()> add;
        std::vector<std::string> lines;
    } cases[] = {
        {"in a block",
         [] {
             EventLogger::AddIntValue(Symbol("A"), 1, 10, 0);
             {
                 const EventValueBlock block;
                 EXPECT_EQ(1, EventLogger::GetCurrentEvent()->GetValueBlockCount());
                 EventLogger::AddIntValue(Symbol("A"), 2, 10, 0);
             }
             EventLogger::AddIntValue(Symbol("A"), 3, 10, 0);
         },
         {"A int 1 10", "A int 3 10"}},
        {"a nested event inside a block keeps its values",
         [] {
             const EventValueBlock block;
             EventLogger::BeginEvent(__FILE__, __LINE__);
             EventLogger::AddIntValue(Symbol("B"), 4, 10, 0);
             EventLogger::EndEvent();
             EventLogger::AddIntValue(Symbol("A"), 2, 10, 0);
         },
         {"B int 4 10"}},   // the outer event, blocked, holds nothing
        {"suspended",
         [] {
             EventLogger::Suspend();
             EventLogger::Suspend();
             EventLogger::AddIntValue(Symbol("A"), 1, 10, 0);
             EventLogger::BeginEvent(__FILE__, __LINE__);
             EventLogger::Resume();
             EXPECT_TRUE(EventLogger::IsSuspended());
             EXPECT_EQ(1, EventLogger::EndEvent());
             EventLogger::Resume();
             EXPECT_FALSE(EventLogger::IsSuspended());
             EventLogger::Resume();   // not below 0
             EXPECT_FALSE(EventLogger::IsSuspended());
             EventLogger::AddIntValue(Symbol("A"), 2, 10, 0);
         },
         {"A int 2 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEventLog log;
        EventLogger::BeginEvent(__FILE__, __LINE__);
        c.add();
        EventLogger::EndEvent();
        const std::vector<Event> events = log.Events();
        ASSERT_EQ(c.lines.empty() ? 0u : 1u, events.size());
        if (!c.lines.empty())
            EXPECT_EQ(c.lines, Lines(events[0]));
    }

    {
        RecordingEventLog recorder;
        LoggingLog logging;
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EventLogger::AddIntValue(Symbol("A"), 1, 10, 0);
        EventLogger::EndEvent();
        EXPECT_FALSE(logging.mbOpened);
        EXPECT_FALSE(logging.mbAdded);
        EXPECT_EQ(1u, recorder.Events().size());
        EXPECT_FALSE(EventLogger::IsSuspended());
        EXPECT_EQ(1, EventLogger::EndEvent());   // nothing open: nothing changes
        EXPECT_EQ(1u, recorder.Events().size());
        EXPECT_EQ(1, EventLogger::AddIntValue(Symbol("A"), 1, 30, 0));
        EXPECT_TRUE(recorder.UrgentValues().empty());
    }
    EXPECT_FALSE(EventLogger::Exists());
    EXPECT_EQ(1, EventLogger::EndEvent());
    EXPECT_EQ(1, EventLogger::AddIntValue(Symbol("A"), 1, 30, 0));
    EXPECT_FALSE(EventLogger::RegisterLog(nullptr));
}

// A log is held once, by the logger, from registration to unregistration.
TEST_F(EventLoggerTest, ALogIsHeldOnceByTheLogger) {
    EventLogger::Initialize();
    {
        RecordingEventLog log;
        EXPECT_EQ(1, log.GetRefCount());
        EventLogger::Shutdown();   // releases the logger's reference
        EXPECT_EQ(0, log.GetRefCount());
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EXPECT_EQ(nullptr, EventLogger::GetCurrentEvent());
        EXPECT_EQ(1, EventLogger::EndEvent());
    }
    EXPECT_FALSE(EventLogger::Exists());
}

// The number calls keep a cursor to the innermost open event, aimed when an
// event opens or an inner one ends, and to the key they last appended to;
// the general add (AddValue) finds the event and the key every time. Random
// scripts of nested events, keys, severities, merge modes, value blocks,
// suspensions, logger restarts, runs that fill a heap page, runs that
// switch keys, texts added between the numbers, events closed and opened
// again between appends to one key, a child's appends between its parent's
// and another thread logging at the same time must give the logs the same events and urgent values
// whichever way the numbers are added, through any of the number calls.
class ScriptLog final : public EventLog {
public:
    ScriptLog() { Register(); }
    ~ScriptLog() override { Unregister(); }
    void Reattach() { Register(); }
    int OnEvent(EventLoggerEvent* event) override {
        mLines.push_back("event " + Describe(EventLogTest::CopyEvent(*event)));
        return 1;
    }
    int OnEventValue(EventLoggerEvent* event, EventValue* value) override {
        mLines.push_back("urgent " + std::to_string(int(value->mType)) + " " + std::to_string(value->mPayload) + " " +
                         std::to_string(value->mSeverity) + " in " + Describe(EventLogTest::CopyEvent(*event)));
        return 1;
    }
    std::vector<std::string> mLines;

private:
    // Ids as the order they were first seen in: both runs number alike.
    std::string Id(uint32_t id) {
        if (id == 0)
            return "0";
        return std::to_string(mIds.emplace(id, mIds.size() + 1).first->second);
    }
    std::string Describe(const Event& event) {
        std::string text = Id(event.mEventID) + "<" + Id(event.mParentID) + " max " + std::to_string(event.mMaxSeverity);
        for (const EventLogTest::Value& value : event.mValues) {
            if (value.mKey == Symbol("EventFrame"))
                continue;
            text += " " + std::to_string(value.mKey.GetCRC() % 1000) + ":" + std::to_string(int(value.mValue.mType)) +
                    ":" + std::to_string(value.mValue.mPayload) + ":" + std::to_string(value.mValue.mSeverity);
        }
        return text;
    }
    std::map<uint32_t, size_t> mIds;
};

struct ScriptStep {
    enum Kind { kBegin, kEnd, kAdd, kRun, kBlock, kUnblock, kSuspend, kResume, kRestart, kSwitch, kText, kThread, kFill, kReopen } kind;
    int key = 0;
    bool bDouble = false;
    int call = 0;   // the integer call: 0 int64_t, 1 int32_t, 2 uint64_t
    int64_t value = 0;
    int severity = 0;
    int mode = 0;
};

std::vector<ScriptStep> RandomScript(uint32_t seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](int n) { return int(random() % uint32_t(n)); };
    std::vector<ScriptStep> steps;
    for (int i = 0; i < 400; ++i) {
        const int roll = pick(100);
        ScriptStep step{ScriptStep::kAdd};
        if (roll < 12)
            step.kind = ScriptStep::kBegin;
        else if (roll < 22)
            step.kind = ScriptStep::kEnd;
        else if (roll < 23)
            step.kind = ScriptStep::kRun;
        else if (roll < 27)
            step.kind = ScriptStep::kBlock;
        else if (roll < 30)
            step.kind = ScriptStep::kUnblock;
        else if (roll < 32)
            step.kind = ScriptStep::kSuspend;
        else if (roll < 34)
            step.kind = ScriptStep::kResume;
        else if (roll < 35)
            step.kind = ScriptStep::kRestart;
        else if (roll < 38)
            step.kind = ScriptStep::kSwitch;
        else if (roll < 42)
            step.kind = ScriptStep::kText;
        else if (roll < 43)
            step.kind = ScriptStep::kThread;
        else if (roll < 46)
            step.kind = ScriptStep::kFill;
        else if (roll < 49)
            step.kind = ScriptStep::kReopen;
        static constexpr int kSeverities[] = {-128, -3, 0, 5, 10, 19, 20, 40, 127};
        step.key = pick(4);
        step.bDouble = pick(3) == 0;
        step.call = pick(3);
        step.value = int64_t(random()) - int64_t(1u << 31);
        step.severity = kSeverities[pick(int(std::size(kSeverities)))];
        step.mode = pick(5) == 0 ? 1 + pick(3) : 0;
        steps.push_back(step);
    }
    return steps;
}

// bLongWay: every step starts with the logger's thread caches out of date,
// so each call takes the way that finds everything again.
std::vector<std::string> RunScript(const std::vector<ScriptStep>& steps, bool bNumberCalls, bool bLongWay = false) {
    static const Symbol kKeys[] = {Symbol("A"), Symbol("B"), Symbol("Agent"), Symbol("Frame")};
    EventLogger::Initialize();
    ScriptLog log;
    int open = 0;
    int suspended = 0;
    std::vector<std::pair<int, std::unique_ptr<EventValueBlock>>> blocks;   // the depth each was made at
    const auto add = [bNumberCalls](const ScriptStep& step, int64_t value) {
        const Symbol key = kKeys[step.key];
        if (bNumberCalls && step.bDouble)
            EventLogger::AddDoubleValue(key, double(value) / 8.0, step.severity, step.mode);
        else if (bNumberCalls && step.call == 1 && value == int32_t(value))
            EventLogger::AddIntValue(key, int32_t(value), step.severity, step.mode);
        else if (bNumberCalls && step.call == 2)
            EventLogger::AddIntValue(key, uint64_t(value), step.severity, step.mode);
        else if (bNumberCalls)
            EventLogger::AddIntValue(key, value, step.severity, step.mode);
        else if (step.bDouble)
            EventLogger::AddValue(key, EventValue::MakeDouble(double(value) / 8.0, step.severity), step.mode);
        else
            EventLogger::AddValue(key, EventValue::MakeInt64(value, step.severity), step.mode);
    };
    for (const ScriptStep& step : steps) {
        if (bLongWay)
            gEventLoggerGeneration.fetch_add(1);
        switch (step.kind) {
        case ScriptStep::kBegin: {
            // A suspended thread opens nothing.
            const EventLoggerEvent* const before = EventLogger::GetCurrentEvent();
            EventLogger::BeginEvent(__FILE__, __LINE__);
            if (EventLogger::GetCurrentEvent() != before)
                ++open;
            break;
        }
        case ScriptStep::kEnd:
            if (suspended > 0)
                EventLogger::EndEvent();   // ends nothing
            else if (open > 0 && (blocks.empty() || blocks.back().first < open)) {
                EventLogger::EndEvent();
                --open;
            }
            break;
        case ScriptStep::kAdd:
            add(step, step.value);
            break;
        case ScriptStep::kRun:
            // More than one heap page of appends to one key.
            for (int64_t i = 0; i < int64_t(EventLogger::kThreadHeapPageSize / 12); ++i)
                add(ScriptStep{ScriptStep::kAdd, step.key, false, 0, 0, 1, 0}, i);
            break;
        case ScriptStep::kSwitch:
            // Back and forth between two keys.
            for (int64_t i = 0; i < 6; ++i)
                add(ScriptStep{ScriptStep::kAdd, (step.key + int(i % 2)) % 4, step.bDouble, step.call, 0, step.severity, 0},
                    i);
            break;
        case ScriptStep::kFill: {
            // Appends until the heap's page has less than a few records'
            // room left, so what comes next meets the page's end.
            const uint32_t below = uint32_t(step.value) % 128;
            for (uint32_t remaining = 0;;) {
                const EventLoggerEvent* const event = EventLogger::GetCurrentEvent();
                const uint32_t now = event && event->GetHeap() ? event->GetHeap()->GetRemaining() : 0;
                if (now < below || now == remaining)
                    break;
                remaining = now;
                add(ScriptStep{ScriptStep::kAdd, step.key, false, step.call, 0, 0, 0}, int64_t(now));
            }
            break;
        }
        case ScriptStep::kReopen: {
            // Appends to one key around the end of the innermost event and
            // the start of the next, or around a child of it.
            const bool bEndable = suspended == 0 && open > 0 && (blocks.empty() || blocks.back().first < open);
            const ScriptStep append{ScriptStep::kAdd, step.key, false, step.call, 0, std::min(step.severity, 19), 0};
            add(append, step.value);
            if (step.bDouble || !bEndable) {
                EventLogger::BeginEvent(__FILE__, __LINE__);
                add(append, step.value + 1);
                if (suspended == 0)
                    EventLogger::EndEvent();
            } else {
                EventLogger::EndEvent();
                EventLogger::BeginEvent(__FILE__, __LINE__);
            }
            add(append, step.value + 2);
            add(append, step.value + 3);
            // A fresh event's first values of the last key take their
            // highest severity as the general add gives it.
            log.mLines.push_back("max " + std::to_string(EventLogger::GetCurrentMaxSeverity()));
            break;
        }
        case ScriptStep::kText:
            // The same in both runs: a text in a number key's group.
            EventLogger::AddStringValue(kKeys[step.key], step.bDouble ? "x" : "y", step.severity, step.mode);
            break;
        case ScriptStep::kThread: {
            // Another thread logs an event, its appends taking turns with
            // this thread's below the urgent severity, so the other's event
            // is the only line logged meanwhile.
            std::atomic<int> turn{-1};   // 0: this thread's, 1: the other's
            const auto wait = [&turn](int mine) {
                while (turn.load() != mine)
                    std::this_thread::yield();
            };
            std::thread other([&] {
                EventLogger::BeginEvent(__FILE__, __LINE__);
                turn = 0;
                for (int64_t i = 0; i < 40; ++i) {
                    wait(1);
                    add(ScriptStep{ScriptStep::kAdd, step.key, step.bDouble, step.call, 0, 10, 0}, step.value + i);
                    turn = 0;
                }
                EventLogger::EndEvent();
            });
            const int severity = std::min(step.severity, EventLogger::kUrgentSeverity - 1);
            for (int64_t i = 0; i < 40; ++i) {
                wait(0);
                add(ScriptStep{ScriptStep::kAdd, (step.key + 1) % 4, step.bDouble, step.call, 0, severity, 0}, i);
                turn = 1;
            }
            other.join();
            break;
        }
        case ScriptStep::kBlock:
            blocks.emplace_back(open, std::make_unique<EventValueBlock>());
            break;
        case ScriptStep::kUnblock:
            if (!blocks.empty())
                blocks.pop_back();
            break;
        case ScriptStep::kSuspend:
            EventLogger::Suspend();
            ++suspended;
            break;
        case ScriptStep::kResume:
            EventLogger::Resume();
            suspended = std::max(0, suspended - 1);
            break;
        case ScriptStep::kRestart:
            EventLogger::Shutdown();
            add(step, step.value);   // no logger: dropped
            EventLogger::Initialize();
            log.Reattach();
            break;
        }
    }
    blocks.clear();
    for (; suspended > 0; --suspended)
        EventLogger::Resume();
    for (; open > 0; --open)
        EventLogger::EndEvent();
    EXPECT_FALSE(EventLogger::HasCurrentEvent());
    std::vector<std::string> lines = std::move(log.mLines);
    EventLogger::Shutdown();
    return lines;
}

TEST_F(EventLoggerTest, NumberCallsLogAsTheGeneralAddOnRandomScripts) {
    size_t logged = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<ScriptStep> steps = RandomScript(seed);
        const std::vector<std::string> general = RunScript(steps, false);
        const std::vector<std::string> numbers = RunScript(steps, true);
        const std::vector<std::string> longWay = RunScript(steps, true, true);
        logged += general.size();
        for (const std::vector<std::string>* other : {&numbers, &longWay}) {
            const auto differs = std::mismatch(general.begin(), general.end(), other->begin(), other->end());
            EXPECT_TRUE(differs.first == general.end() && differs.second == other->end())
                << "line " << (differs.first - general.begin()) << ":\n"
                << (differs.first != general.end() ? *differs.first : "(none)") << "\n"
                << (differs.second != other->end() ? *differs.second : "(none)");
        }
    }
    EXPECT_NE(0u, logged);
}

// Four threads log nested events at once; every id is unique and each
// child's parent is numbered before it.
TEST(EventLoggerThreads, IdsAreUniqueAcrossThreads) {
    RecordingEventLog log;
    constexpr int kThreads = 4;
    constexpr int kEventsEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEventsEach; ++i) {
                EventLogger::BeginEvent(__FILE__, __LINE__);
                EventLogger::BeginEvent(__FILE__, __LINE__);
                EventLogger::AddIntValue(Symbol("A"), t, 10, 0);
                EventLogger::EndEvent();
                EventLogger::EndEvent();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<Event> events = log.Events();
    ASSERT_EQ(size_t(kThreads * kEventsEach), events.size());
    std::set<uint32_t> ids;
    for (const Event& event : events) {
        EXPECT_NE(0u, event.mParentID);
        EXPECT_LT(event.mParentID, event.mEventID);
        ids.insert(event.mEventID);
        ids.insert(event.mParentID);
    }
    EXPECT_EQ(size_t(2 * kThreads * kEventsEach), ids.size());
    EXPECT_EQ(0u, ids.count(0));
}

} // namespace
