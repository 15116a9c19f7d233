/*
 * Checks the stopwatch, the registry it records into, the counter list and the per-frame time
 * slots. The fixture puts a hand-driven millisecond clock under the stopwatch, so its intervals
 * are exact. Stopping a recording watch feeds the registry, which outlives a single test and is
 * therefore cleared before and after each fixture test. The frame slot tests run without the
 * fixture, and the one for the scope compares against real time.
 */
#include "GameEngine/core/Profiling.h"

#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// FakeMilliseconds is installed as a plain function without arguments, so the time it returns has
// to live outside the fixture.
uint32_t gNowMilliseconds = 0;
uint32_t FakeMilliseconds() { return gNowMilliseconds; }

class ProfilingTest : public ::testing::Test {
protected:
    void SetUp() override {
        gNowMilliseconds = 1000;
        Win32::SetTimeGetTimeSource(&FakeMilliseconds);
        ProfileRegistry::Get().Clear();
    }
    void TearDown() override {
        // Takes the fake clock out again, so that it does not stay installed for tests outside
        // this fixture.
        Win32::SetTimeGetTimeSource(nullptr);
        ProfileRegistry::Get().Clear();
        // Recording is a static switch that one test turns on. Clearing it here also covers the
        // case where a failed ASSERT leaves that test early.
        PerfCounter::SetRecording(false);
    }

    // One interval of the given length in milliseconds.
    static void Time(ProfileStopwatch& watch, uint32_t milliseconds) {
        watch.Start();
        // The clock moves only here, between Start and Stop, so the interval is exactly
        // milliseconds / 1000 in seconds.
        gNowMilliseconds += milliseconds;
        watch.Stop();
    }
};

TEST_F(ProfilingTest, StoppingTwiceRecordsOnce) {
    ProfileStopwatch watch("load", "io", true);
    Time(watch, 250);
    // One more second passes before the repeated Stop. If that call took a new reading, the
    // elapsed time would become 1.25 instead of 0.25.
    gNowMilliseconds += 1000;
    watch.Stop();
    EXPECT_DOUBLE_EQ(watch.GetElapsed(), 0.25);
    EXPECT_DOUBLE_EQ(ProfileRegistry::Get().GetProfile("load", "io"), 0.25);
    EXPECT_DOUBLE_EQ(ProfileRegistry::Get().GetCategoryTotal("io"), 0.25);
}

TEST_F(ProfilingTest, DuplicateProfileKeepsTheFirstAndWarnsButTheCategorySumsBoth) {
    ProfileStopwatch first("load", "io", true);
    ProfileStopwatch second("load", "io", true);
    Time(first, 100);
    ::testing::internal::CaptureStderr();
    // Only this Stop runs under the capture, so the warning is known to come from it. The profile
    // keeps the first 0.1, while the category grows to 0.1 + 0.3 = 0.4.
    Time(second, 300);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning, "Warning: Duplicate profile found! load:io \n");
    EXPECT_DOUBLE_EQ(ProfileRegistry::Get().GetProfile("load", "io"), 0.1);
    EXPECT_DOUBLE_EQ(ProfileRegistry::Get().GetCategoryTotal("io"), 0.4);
}

struct RecordCase {
    const char* name;
    const char* category;
    bool record;
    double profile;      // -1: absent
    double category_total;
};

TEST_F(ProfilingTest, WhatAStopRecordsFollowsTheNameCategoryAndFlag) {
    const RecordCase cases[] = {
        {"load", "io", true, 0.5, 0.5},
        {"", "io", true, -1.0, 0.5},          // category only
        {"load", "", true, 0.5, -1.0},        // key "load:" and no category total
        {"load", "io", false, -1.0, -1.0},    // not recording
    };
    for (const RecordCase& c : cases) {
        // Three rows share the name "load" and category "io" appears in three as well. Without
        // clearing, the last row would find the 0.5 left by the first instead of -1.
        ProfileRegistry::Get().Clear();
        {
            // The watch is destroyed before the registry is read, so the expected 0.5 also shows
            // that destroying a stopped watch adds nothing.
            ProfileStopwatch watch(c.name, c.category, c.record);
            Time(watch, 500);
        }
        EXPECT_DOUBLE_EQ(ProfileRegistry::Get().GetProfile(c.name, c.category), c.profile) << c.name << ":" << c.category;
        EXPECT_DOUBLE_EQ(ProfileRegistry::Get().GetCategoryTotal(c.category), c.category_total) << c.name << ":" << c.category;
    }
    EXPECT_DOUBLE_EQ(ProfileRegistry::Get().GetProfile("never", "recorded"), -1.0);
}

TEST_F(ProfilingTest, ElapsedSurvivesAClockWrapAndFollowsTheRunningState) {
    ProfileStopwatch watch("wrap", "", false);
    // This is 256 ms before the 32-bit wrap and the next value is 256 ms after it. Unsigned
    // subtraction gives 0x100 - 0xFFFFFF00 = 512, where a signed or wider difference would go far
    // negative.
    gNowMilliseconds = 0xFFFFFF00u;
    watch.Start();
    gNowMilliseconds = 0x00000100u;    // 512 ms later, past the wrap
    EXPECT_DOUBLE_EQ(watch.GetElapsed(), 0.512);
    watch.Stop();
    gNowMilliseconds += 1000;
    // Stopping froze the elapsed time, while the time since the start still follows the clock: 512
    // + 1000 ms = 1.512 s.
    EXPECT_DOUBLE_EQ(watch.GetElapsed(), 0.512);
    EXPECT_DOUBLE_EQ(watch.GetElapsedSinceStart(), 1.512);
    String printed;
    watch.Print(printed);
    EXPECT_EQ(printed.ToStdString(), "wrap -  Elapsed: 0.512000\n");
    // A restart begins from zero. The earlier 0.512 is dropped, not carried into the new interval.
    watch.Start();
    EXPECT_DOUBLE_EQ(watch.GetElapsed(), 0.0);
}

TEST_F(ProfilingTest, ReportListsCategoriesAndStripsTheirCharactersFromKeys) {
    ProfileRegistry& registry = ProfileRegistry::Get();
    // The registry is filled directly, with keys and category totals given separately. "io" goes
    // in first but "gpu" is expected first in the report, so the order is not that of insertion.
    registry.AddProfile("load", "io", 0.25);
    registry.AddProfile("draw", "gpu", 0.5);
    registry.AddToCategory("io", 0.25);
    registry.AddToCategory("gpu", 0.5);
    String report;
    registry.Report(report);
    // "draw:gpu" loses g, p and u; "load:io" loses i and o.
    EXPECT_EQ(report.ToStdString(),
              "gpu : 0.500000\n"
              "\tdraw: : 0.500000\n"
              "io : 0.250000\n"
              "\tlad: : 0.250000\n");
}

TEST_F(ProfilingTest, CountersJoinAndLeaveTheProcessList) {
    // Other counters, such as the top one, may already be listed, so only the difference from this
    // count is checked.
    const uint32_t before = PerfCounter::GetCount();
    {
        PerfCounter a("ProfilingTest.a");
        PerfCounter b("ProfilingTest.b");
        EXPECT_EQ(PerfCounter::GetCount(), before + 2);
        EXPECT_EQ(PerfCounter::Find("ProfilingTest.b"), &b);
    }
    EXPECT_EQ(PerfCounter::GetCount(), before);
    // A destroyed counter must no longer be found, or the list would hand out a dangling pointer.
    EXPECT_EQ(PerfCounter::Find("ProfilingTest.a"), nullptr);
    EXPECT_EQ(PerfCounter::Top().GetName(), String("top"));
}

TEST_F(ProfilingTest, ChildCallsAreCountedOnlyWhileRecordingAndDumpEndsOnCycles) {
    PerfCounter parent("parent");
    PerfCounter child("child");
    // Recording is still off here, so these 7 ticks must be dropped without even creating a child
    // entry.
    parent.RecordChildCall(child, 7);
    EXPECT_TRUE(parent.GetChildren().empty());

    PerfCounter::SetRecording(true);
    parent.RecordChildCall(child, 7);
    parent.RecordChildCall(child, 5);
    child.RecordChildCall(parent, 1);    // a cycle
    // Stops the test if the entry is absent, since at() below would throw.
    ASSERT_EQ(parent.GetChildren().size(), 1u);
    EXPECT_EQ(parent.GetChildren().at(&child).mCalls, 2u);
    // The two calls made while recording give 7 + 5 = 12. Counting the earlier one as well would
    // give 19 ticks and 3 calls.
    EXPECT_EQ(parent.GetChildren().at(&child).mTicks, 12u);
    EXPECT_EQ(child.GetCalls(), 2u);
    // parent -> child, child -> parent (not entered again).
    EXPECT_EQ(parent.Dump(0.0), 2u);
}

// Each row adds to a frame's slot (or only reads when the amount is 0) and
// reads the slot of the frame given back.
TEST(FrameProfileTest, SlotsSumWithinAFrameAndStartAgainForAnother) {
    constexpr auto kSlot = FrameProfile::eSlot_SkeletonUpdate;
    const struct {
        const char* mpCase;
        int32_t mAddFrame;
        double mMilliseconds;
        int32_t mReadFrame;
        double mExpected;
    } steps[] = {
        {"a first amount", 9001, 1.5, 9001, 1.5},
        {"a second one in the same frame adds", 9001, 2.0, 9001, 3.5},
        {"another frame is not the one kept", 9001, 0.0, 9000, 0.0},
        {"the next frame starts at 0", 9002, 0.25, 9002, 0.25},
        {"the older frame is gone", 9002, 0.0, 9001, 0.0},
        {"an older frame number starts over too", 8999, 1.0, 8999, 1.0},
    };
    // The rows form one sequence over a slot that keeps its value between them, so their order
    // matters. Frame 9001 collects 1.5 + 2.0 = 3.5, then adding to 9002 replaces it. The last row
    // shows that a lower frame number also replaces the kept one.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mpCase);
        // A read-only row must not call the add at all, so that the read is checked against the
        // frame kept by the rows before.
        if (step.mMilliseconds > 0.0)
            FrameProfile::AddMilliseconds(step.mAddFrame, kSlot, step.mMilliseconds);
        EXPECT_DOUBLE_EQ(FrameProfile::GetMilliseconds(step.mReadFrame, kSlot), step.mExpected);
    }
}

TEST(FrameProfileTest, AScopeAddsItsLifetimeInMilliseconds) {
    constexpr auto kSlot = FrameProfile::eSlot_SkeletonUpdate;
    // The scope lies inside the time measured around it.
    const auto outerStart = std::chrono::steady_clock::now();
    {
        // No other test here uses frame 9100, so the slot starts at 0 and the first reading is
        // this scope alone.
        const FrameProfile::Scope timing(9100, kSlot);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const std::chrono::duration<double, std::milli> outer = std::chrono::steady_clock::now() - outerStart;
    const double first = FrameProfile::GetMilliseconds(9100, kSlot);
    // The sleep lasts at least 3 ms, which gives the lower bound. The clock readings around the
    // scope give the upper one, so a slow machine does not fail the test.
    EXPECT_GE(first, 3.0);
    EXPECT_LE(first, outer.count());
    { const FrameProfile::Scope timing(9100, kSlot); }
    // An empty scope may last too short a time to register, so the sum is only required not to
    // shrink.
    EXPECT_GE(FrameProfile::GetMilliseconds(9100, kSlot), first);
}

} // namespace
