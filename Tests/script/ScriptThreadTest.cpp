/*
 * Tests how script threads start, wait, pause, wake, die and hand over values. A typical test runs
 * a Lua chunk whose threads write to global tables, steps some frames, then runs a second chunk
 * that compares what the threads left behind. C functions registered by the fixture let Lua wait
 * on things the test controls: a wake, a polled handler, a playback controller or a dialog run.
 * They reach the controller and the handler counts through two globals that the fixture renews for
 * each test. Its teardown also checks that no abandoned handler and no thread is left.
 */
#include "ScriptTestSupport.h"

#include "../support/HangGuard.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;
using ScriptTest::RunLuaThread;
using ScriptTest::StepFrames;

// What a test sleep handler went through.
struct HandlerProbe {
    // The counts live outside the handler, because the handler is deleted by the engine and the
    // test reads them afterwards.
    int mPolls = 0;
    int mCancels = 0;
    int mDeletes = 0;
    int mPollsUntilDone = 0;   // done after this many polls
};

// A sleep handler that finishes after a chosen number of polls and counts what is done to it. The
// count is read in the constructor too, so a test must set mPollsUntilDone before the Lua code
// creates the handler.
class ProbeHandler : public ScriptSleepHandler {
public:
    explicit ProbeHandler(HandlerProbe& probe) : mProbe(probe) {
        // Zero means done before any poll, the case of a handler that has finished when its thread
        // is killed.
        if (probe.mPollsUntilDone == 0)
            SetDone();
    }
    ~ProbeHandler() override { ++mProbe.mDeletes; }
    void Poll() override {
        // With mPollsUntilDone at 3, polls 1 and 2 leave the handler waiting and poll 3 sets it
        // done; PushResults then gives "handled" and 3.
        if (++mProbe.mPolls >= mProbe.mPollsUntilDone)
            SetDone();
    }
    void Cancel() override { ++mProbe.mCancels; }
    // The two values pushed here become the results of wait_on_probe in the Lua code.
    void PushResults(lua_State* L) override {
        lua_pushstring(L, "handled");
        lua_pushinteger(L, mProbe.mPolls);
    }

private:
    // Must outlive the handler. The tests reset gProbe by assignment, which keeps this reference
    // valid.
    HandlerProbe& mProbe;
};

// Work on the pool that waits for the test's release, then leaves a result.
class ReleasedWork : public ScriptSleepHandlerThreaded {
public:
    ReleasedWork(std::atomic<bool>& release, int& deletes) : mRelease(release), mDeletes(deletes) {}
    ~ReleasedWork() override { ++mDeletes; }
    void PushResults(lua_State* L) override { lua_pushinteger(L, mResult); }

protected:
    void DoWork() override {
        // Only the release ends this loop, so a test has to set it before it waits for the work,
        // and before the work runs on the test's own thread.
        while (!mRelease.load())
            std::this_thread::yield();
        // Written by the work and read by PushResults, which is for a handler that is done; 0 in
        // Lua would mean it was read too early.
        mResult = 42;
    }

private:
    // Atomic, because the test sets it while a pool thread reads it.
    std::atomic<bool>& mRelease;
    int& mDeletes;
    int mResult = 0;
};

// A controller of one second that the test holds; finishing plays it to its end.
class HeldController {
public:
    HeldController() : mController(PlaybackController::Create()) { mController->SetLength(1.0f); }
    PlaybackController* Get() const { return mController.Get(); }
    // The references other than the test's own.
    int32_t Waiters() const { return mController->GetRefCount() - 1; }
    // Starts from time 0 again, so one controller can be finished several times in a test. Each
    // pass advances by 2 seconds, more than the length of 1 second, so one step is enough to run
    // past the end.
    void Finish() {
        mController->SetTime(0.0f);
        mController->Play();
        // The pass after Play, the step past the end, the end.
        for (int pass = 0; pass < 3; ++pass)
            PlaybackController::UpdateAll(2.0f, 2.0f);
    }

private:
    // This pointer accounts for the one reference that Waiters subtracts: with one waiting thread
    // the count is 2 and Waiters gives 1.
    Ptr<PlaybackController> mController;
};

// Global because the C functions given to Lua have no other way to reach the test's objects.
std::unique_ptr<HeldController> gpController;
HandlerProbe gProbe;

// Blocking test functions: they register a wait and yield as the engine's
// blocking script functions do.
int YieldIfThread(lua_State* L) {
    lua_settop(L, 0);
    // The wait must be registered before this call, as lua_yieldk does not return. With no
    // continuation, the values passed to the resume become the results of the blocking function in
    // Lua. On the main state or in a plain coroutine there is no script thread, so the function
    // returns at once with nothing.
    return ScriptThread::FromLuaState(L) ? lua_yieldk(L, 0, 0, nullptr) : 0;
}

int WaitForWake(lua_State* L) {
    // Without this flag a Wake would be ignored, as the sleeper at the end of the wake test shows.
    if (ScriptThread* const thread = ScriptThread::FromLuaState(L))
        thread->SetFlags(ScriptThread::eFlag_WaitWake);
    return YieldIfThread(L);
}

int WaitOnProbe(lua_State* L) {
    // The handler is handed over even when no script thread runs; SleepOnHandler then cancels it
    // and the engine still deletes it once it is done.
    ScriptManager::SleepOnHandler(L, new ProbeHandler(gProbe));
    return YieldIfThread(L);
}

int WaitOnController(lua_State* L) {
    // Only a plain pointer is passed. The wait takes its own reference, which is what the Waiters
    // checks count.
    ScriptManager::WaitOnController(L, gpController->Get());
    return YieldIfThread(L);
}

int WaitOnDlg(lua_State* L) {
    // The arguments are read here because YieldIfThread clears the stack. The first one chooses
    // the dialog-tree service when true and the legacy one otherwise.
    const int32_t id = int32_t(lua_tointegerx(L, 2, nullptr));
    if (lua_toboolean(L, 1))
        ScriptManager::WaitOnDlg(L, id);
    else
        ScriptManager::WaitOnDialog(L, id);
    return YieldIfThread(L);
}

// Works in a check chunk as well as in a thread, so a stored frame can be compared with the frame
// of the check.
int CurrentFrame(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, FrameTimer::GetFrameCounter());
    return 1;
}

class ScriptThreadTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        // The base comes first, since it creates the state in L that the functions are registered
        // in.
        ScriptFixture::SetUp();
        gpController = std::make_unique<HeldController>();
        gProbe = HandlerProbe();
        lua_register(L, "wait_for_wake", &WaitForWake);
        lua_register(L, "wait_on_probe", &WaitOnProbe);
        lua_register(L, "wait_on_controller", &WaitOnController);
        lua_register(L, "wait_on_dialog", &WaitOnDlg);
        lua_register(L, "frame", &CurrentFrame);
    }
    void TearDown() override {
        // Checked before the shutdown, so that a handler left behind by the test itself is seen.
        EXPECT_EQ(ScriptThread::GetAbandonedHandlerCount(), 0u) << "a handler outlives the test";
        ScriptFixture::TearDown();
        // Released after the base teardown, which ends the threads and with them any wait that
        // still refers to the controller. The thread count is read last, when nothing should be
        // left.
        gpController.reset();
        PlaybackController::DestroyUnreferenced();
        EXPECT_EQ(ScriptThread::GetCount(), 0u) << "teardown destroys every thread";
    }

    // The record behind the thread object in global `name`.
    ScriptThread* ThreadOf(const char* name) {
        // A thread object is a table with the coroutine at 1 and the record pointer at 2. The
        // result is null when the global is no table or, after the thread was destroyed, when
        // field 2 is nil. The stack ends as it began, so callers may have values on it. The
        // pointer is good only until the thread is destroyed.
        lua_getglobal(L, name);
        ScriptThread* thread = nullptr;
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, 2);
            thread = static_cast<ScriptThread*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return thread;
    }

    // Counts from the start of the capture or its last Clear, so within a test the number adds up
    // over the chunks run so far.
    int ErrorReports() const { return CountReports(*mpConsole, "ScriptError"); }
};

TEST_F(ScriptThreadTest, StartingAndQueryingThreads) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("thread/start.lua"));
    EXPECT_EQ(ErrorReports(), 0) << mpConsole->Text();
}

TEST_F(ScriptThreadTest, BadArgumentsAreReportedAndGiveNoThread) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("thread/bad_arguments.lua"));
    // The number belongs to the cases in the Lua file: a case added there that reports has to be
    // counted here too.
    EXPECT_EQ(ErrorReports(), 8) << "each reporting case reports once\n" << mpConsole->Text();
}

// A frame is about 0.033 s. Sleeps of 0, -1 and "soon" still give up one pass. 0.05 ends in pass
// 2, at 0.067 s; 0.19 is not reached after 5 passes, at 0.167 s, and ends in pass 6, at 0.2 s.
TEST_F(ScriptThreadTest, TimedSleepsResumeAfterTheirTime) {
    // frames of 1/30 s
    EXPECT_TRUE(RunLua(R"(
        resumed = {}
        local sleeps = {0, -1, "soon", 0.05, 0.19}
        for i, seconds in ipairs(sleeps) do
            ThreadStart(function() Sleep(seconds); resumed[i] = frame() end)
        end
        start = frame()
    )", "sleep.lua"));
    StepFrames(10);
    EXPECT_TRUE(RunLua(R"(
        local passes = {1, 1, 1, 2, 6}
        for i, expected in ipairs(passes) do
            expect_eq(resumed[i] and resumed[i] - start, expected, "sleep case " .. i)
        end
    )", "sleep_check.lua"));
}

TEST_F(ScriptThreadTest, TimedSleepsFollowTheScaledFrameTime) {
    EXPECT_TRUE(RunLua(R"(
        SetTimeScale(0)
        t = ThreadStart(function() Sleep(0.01) end)
    )", "frozen.lua"));
    // At scale 0 five frames add no time to the sleep. After the scale is set back to 1, one frame
    // of 0.033 s covers the 0.01 s.
    StepFrames(5);
    EXPECT_TRUE(RunLua("expect_eq(ThreadIsRunning(t), true, 'no time passes at scale 0')", "frozen_check.lua"));
    EXPECT_TRUE(RunLua("SetTimeScale(1)", "thaw.lua"));
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(ThreadIsRunning(t), false)", "thaw_check.lua"));
}

TEST_F(ScriptThreadTest, FrameAndCallbackWaitsEndWithTheirCounters) {
    EXPECT_TRUE(RunLua(R"(
        steps = {}
        next_frame = ThreadStart(function() WaitForNextFrame(); steps.frame = frame() end)
        callbacks = ThreadStart(function() WaitForCallbacks(); steps.callbacks = frame() end)
        start = frame()
    )", "waits.lua"));
    StepFrames(3);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(steps.frame, start + 1, "the first pass of a new frame resumes it")
        expect_eq(steps.callbacks, nil, "no flush yet")
        expect_eq(ThreadIsSleeping(callbacks), true)
    )", "waits_check.lua"));
    // Three frames have passed without a flush, so the thread still waits. The flush comes between
    // frames, and the fourth step resumes the thread: start + 4.
    PropertySet::ProcessPendingCallbacks();
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(steps.callbacks, start + 4, 'resumed after the flush')", "flush_check.lua"));
}

TEST_F(ScriptThreadTest, PausesCountAndWaitsOutliveThem) {
    EXPECT_TRUE(RunLua(R"(
        log = {}
        yielder = ThreadStart(function() Yield(); log.yielder = true end)
        sleeper = ThreadStart(function() Sleep(0.05); log.sleeper = true end)
        ThreadSleep(yielder); ThreadSleep(yielder)
        ThreadSleep(sleeper)
    )", "pause.lua"));
    // Four frames are 0.133 s, so the sleep of 0.05 s is long over and only the pause holds the
    // sleeper. The yielder was paused twice and needs two wakes.
    StepFrames(4);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(log.yielder, nil, "paused threads stay suspended")
        expect_eq(log.sleeper, nil, "its sleep ended, the pause holds it")
        expect_eq(ThreadIsSleeping(yielder), true)
        ThreadWake(yielder)
        expect_eq(log.yielder, nil, "one wake of two pauses")
        ThreadWake(yielder)
        expect_eq(log.yielder, true, "the last wake resumes at once")
        ThreadWake(sleeper)
        expect_eq(log.sleeper, true)
        ThreadWake(sleeper)

        -- a pause that ends while the thread still waits: it keeps waiting
        waiter = ThreadStart(function() Sleep(0.05); log.waiter = frame() end)
        ThreadSleep(waiter); ThreadWake(waiter)
        expect_eq(log.waiter, nil)
        start = frame()
    )", "wake.lua"));
    // The sleep of 0.05 s takes two passes. A pause that began and ended before the first step
    // neither shortens nor restarts it, hence start + 2.
    StepFrames(3);
    EXPECT_TRUE(RunLua("expect_eq(log.waiter, start + 2)", "wait_check.lua"));
}

// An error ends its thread only, reported by the file and line that raised it.
TEST_F(ScriptThreadTest, ErrorsEndThreadsWithAReportOfTheirLine) {
    // RunLua succeeds although a thread fails at once, because an error in a thread is reported
    // and not passed on to the code that started it.
    EXPECT_TRUE(RunLua(R"(
        at_once = ThreadStart(function() local t = nil; t.x = 1 end)
        later = ThreadStart(function() Yield(); local t = nil; t.x = 1; reached = true end)
        expect_eq(ThreadIsRunning(at_once), false)
        expect_eq(ThreadIsRunning(later), true)
    )", "errors.lua"));
    // The first thread has failed inside ThreadStart and the second has only yielded; both records
    // exist until a pass.
    EXPECT_EQ(ScriptThread::GetCount(), 2u) << "ended threads stay until the next pass";
    // In this one pass the second thread resumes, fails and is destroyed together with the first.
    StepFrames(1);
    EXPECT_EQ(ScriptThread::GetCount(), 0u);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(reached, nil)
        expect_eq(ThreadIsRunning(later), false)
        expect_eq(at_once[2], nil, "a destroyed thread's object names nothing")
    )", "errors_check.lua"));
    EXPECT_EQ(ErrorReports(), 2) << mpConsole->Text();
    EXPECT_NE(mpConsole->Text().find("errors.lua:2: attempt to index local 't' (a nil value)"), std::string::npos)
        << mpConsole->Text();
    EXPECT_NE(mpConsole->Text().find("errors.lua:3: attempt to index local 't' (a nil value)"), std::string::npos)
        << mpConsole->Text();
}

TEST_F(ScriptThreadTest, KilledThreadsNeverResume) {
    EXPECT_TRUE(RunLua(R"(
        log = {}
        sleeper = ThreadStart(function() Sleep(0.01); log.sleeper = true end)
        ThreadKill(sleeper, true)
        expect_eq(ThreadIsRunning(sleeper), false)
        expect_eq(ThreadIsSleeping(sleeper), false, "its wait is undone")
        suicide = ThreadStart(function() ThreadKill(GetCurrentThread()); log.after_kill = true; Yield(); log.resumed = true end)
        expect_eq(log.after_kill, true, "killing itself does not stop the running code")
    )", "kill.lua"));
    // Three frames are 0.1 s, far beyond the sleep of 0.01 s, and would also resume the second
    // thread's Yield if the kill had not held.
    StepFrames(3);
    EXPECT_TRUE(RunLua("expect_eq(log.sleeper, nil); expect_eq(log.resumed, nil)", "kill_check.lua"));
    EXPECT_EQ(ScriptThread::GetCount(), 0u);
}

TEST_F(ScriptThreadTest, ObjectsOfOtherTablesNameNoThread) {
    // A thread object is recognised by the table itself and not by its contents. The copy takes
    // the hidden metatable through the debug library and holds the same coroutine and record
    // pointer, yet it must name no thread.
    EXPECT_TRUE(RunLua(R"(
        local real = ThreadStart(function() Yield() end)
        -- the marker is not handed out, nor replaced
        expect_eq(getmetatable(real), false)
        expect_eq(pcall(setmetatable, real, {}), false)
        -- a copy with the same metatable and record is not the thread
        local forged = setmetatable({real[1], real[2]}, debug.getmetatable(real))
        expect_eq(ThreadIsRunning(forged), false)
        ThreadKill(forged)
        expect_eq(ThreadIsRunning(real), true, "the real thread is untouched")
        forgery = forged
        ThreadKill(real)
    )", "forged.lua"));
    // The real thread is destroyed in this pass, but the copy still holds the old record pointer.
    // The next chunk shows that the copy is refused without that pointer being followed.
    StepFrames(1);
    EXPECT_TRUE(RunLua("ThreadSleep(forgery); expect_eq(ThreadIsSleeping(forgery), false)", "forged_late.lua"));
}

TEST_F(ScriptThreadTest, YieldReportsWhenSleepIsNotAllowed) {
    EXPECT_TRUE(RunLua(R"(
        count = 0
        t = ThreadStart(function()
            ThreadAllowSleep(GetCurrentThread(), false)
            Yield(); count = count + 1
            ThreadAllowSleep(GetCurrentThread(), true)
            Yield(); count = count + 1
        end)
    )", "allow.lua"));
    // The first Yield runs inside ThreadStart, so its report is already there before any frame is
    // stepped.
    EXPECT_EQ(ErrorReports(), 1) << "the first Yield reports and still yields";
    // Step 1 resumes the first Yield, allows sleep again and yields without a report; step 2
    // resumes the second, so the count is 2 and there is still one report.
    StepFrames(2);
    EXPECT_TRUE(RunLua("expect_eq(count, 2)", "allow_check.lua"));
    EXPECT_EQ(ErrorReports(), 1);
}

TEST_F(ScriptThreadTest, ThreadsStartedDuringAPassBehindTheLastOneWaitForTheNext) {
    EXPECT_TRUE(RunLua(R"(
        log = {}
        ThreadStart(function()
            Yield()
            ThreadStart(function() Yield(); log.child = frame() end)
            log.parent = frame()
        end)
        start = frame()
    )", "append.lua"));
    // The parent resumes in this pass and starts the child, which runs at once up to its Yield.
    // The child joins the threads during the pass but must not be resumed by it, so its frame is
    // start + 2.
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(log.parent, start + 1); expect_eq(log.child, nil)", "append_1.lua"));
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(log.child, start + 2)", "append_2.lua"));
}

TEST_F(ScriptThreadTest, WakeHandsValuesOverNowOrAfterThePause) {
    EXPECT_TRUE(RunLua(R"(
        got = {}
        direct = ThreadStart(function() got.direct = {wait_for_wake()} end)
        paused = ThreadStart(function() got.paused = {wait_for_wake()} end)
        ThreadSleep(paused)
    )", "wake.lua"));
    ScriptThread* const direct = ThreadOf("direct");
    ScriptThread* const paused = ThreadOf("paused");
    // Both threads must still be waiting here, since an ended and destroyed one would give null
    // and could not be woken.
    ASSERT_TRUE(direct && paused);

    lua_pushstring(L, "now");
    lua_pushinteger(L, 5);
    // Wake takes the top two values off this stack and resumes the thread before it returns, so
    // the check right after needs no frame.
    direct->Wake(L, 2);
    EXPECT_EQ(lua_gettop(L), 0) << "the values move to the thread";
    EXPECT_TRUE(RunLua("expect_eq(got.direct[1], 'now'); expect_eq(got.direct[2], 5)", "direct.lua"));

    lua_pushstring(L, "later");
    lua_pushboolean(L, false);
    lua_pushnil(L);
    paused->Wake(L, 3);
    EXPECT_EQ(lua_gettop(L), 0);
    // The paused thread has been woken with values, yet no pass resumes it. The values have to be
    // kept, false and nil included, until the pause ends.
    StepFrames(2);
    EXPECT_TRUE(RunLua("expect_eq(got.paused, nil, 'held while paused'); ThreadWake(paused)", "paused.lua"));
    StepFrames(1);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(got.paused[1], "later")
        expect_eq(got.paused[2], false)
        expect_eq(select("#", table.unpack(got.paused, 1, 3)), 3)
    )", "paused_check.lua"));

    // a thread that does not wait for a wake ignores it and its values
    EXPECT_TRUE(RunLua("sleeper = ThreadStart(function() Sleep(100) end)", "sleeper.lua"));
    lua_pushstring(L, "ignored");
    // ThreadOf leaves the stack as it was, so the string pushed before is still on top. Wake
    // removes it even though the thread is in a timed sleep and takes no values.
    ThreadOf("sleeper")->Wake(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(RunLua("expect_eq(ThreadIsSleeping(sleeper), true); ThreadKill(sleeper)", "sleeper_check.lua"));
}

TEST_F(ScriptThreadTest, SleepHandlersArePolledAndPushTheResults) {
    // Set before the chunk runs, because the handler reads it when Lua creates it. ThreadStart
    // itself does not poll; the three steps do, once each.
    gProbe.mPollsUntilDone = 3;
    EXPECT_TRUE(RunLua("t = ThreadStart(function() result = {wait_on_probe()} end)", "handler.lua"));
    StepFrames(2);
    EXPECT_EQ(gProbe.mPolls, 2);
    EXPECT_TRUE(RunLua("expect_eq(result, nil); expect_eq(ThreadIsSleeping(t), true)", "handler_wait.lua"));
    StepFrames(1);
    EXPECT_EQ(gProbe.mDeletes, 1);
    EXPECT_EQ(gProbe.mCancels, 0);
    EXPECT_TRUE(RunLua("expect_eq(result[1], 'handled'); expect_eq(result[2], 3)", "handler_done.lua"));

    // outside a thread the handler is not kept
    gProbe = HandlerProbe();
    // Not 0, so that the handler is still unfinished when the wait is refused and both the cancel
    // and the later poll can be seen.
    gProbe.mPollsUntilDone = 1;
    // Runs on the main state, so wait_on_probe returns at once instead of yielding and the chunk
    // ends normally.
    EXPECT_TRUE(RunLua("wait_on_probe()", "handler_outside.lua"));
    StepFrames(2);
    EXPECT_EQ(gProbe.mCancels, 1) << "cancelled as the wait of no thread";
    EXPECT_EQ(gProbe.mDeletes, 1) << "and deleted once done";
}

TEST_F(ScriptThreadTest, KillingAWaitingThreadLetsItsHandlerFinish) {
    struct Case {
        const char* mName;
        int mPollsUntilDone;   // 0: done from the start
        int mCancels;
    };
    // A handler that is done when the thread is killed is deleted with it and not cancelled. One
    // that still works is cancelled once and lives on.
    const Case cases[] = {{"handler done when killed", 0, 0}, {"handler still working", 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        gProbe = HandlerProbe();
        gProbe.mPollsUntilDone = c.mPollsUntilDone;
        EXPECT_TRUE(RunLua("t = ThreadStart(function() wait_on_probe(); reached = true end); ThreadKill(t)", "kill.lua"));
        EXPECT_EQ(gProbe.mCancels, c.mCancels);
        EXPECT_EQ(gProbe.mDeletes, c.mCancels ? 0 : 1) << "a working handler outlives its thread";
        // One step more than the handler needs: 5 frames for 4 polls. The poll count below then
        // proves that polling stops when the handler is done.
        StepFrames(c.mPollsUntilDone + 1);
        EXPECT_EQ(gProbe.mDeletes, 1);
        EXPECT_EQ(gProbe.mPolls, c.mPollsUntilDone);
        EXPECT_EQ(ScriptThread::GetAbandonedHandlerCount(), 0u);
        EXPECT_TRUE(RunLua("expect_eq(reached, nil)", "kill_check.lua"));
    }
}

// Steps frames until `done` holds, up to the hang guard.
template <class Condition>
bool StepUntil(Condition done) {
    // The guard uses real time, because the work runs on another thread and cannot be counted in
    // frames.
    const auto deadline = HangGuardDeadline();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        StepFrames(1);
        // Gives the pool's thread a chance to run between the steps.
        std::this_thread::yield();
    }
    // Asked once more, so a condition that came true as the time ran out still counts. The
    // condition must therefore bear being called again.
    return done();
}

TEST_F(ScriptThreadTest, ThreadedHandlersWorkOnThePoolAndOutliveAKilledThread) {
    ThreadPool::InitializeHttpPool();
    std::atomic<bool> release{false};
    int deletes = 0;

    // a thread resumes with what the work left
    lua_pushlightuserdata(L, new ReleasedWork(release, deletes));
    lua_pushcclosure(L, [](lua_State* L) {
        auto* const work = static_cast<ReleasedWork*>(lua_touserdata(L, lua_upvalueindex(1)));
        work->Start();
        ScriptManager::SleepOnHandler(L, work);
        return YieldIfThread(L);
    }, 1);
    lua_setglobal(L, "wait_on_work");
    EXPECT_TRUE(RunLua("t = ThreadStart(function() result = wait_on_work() end)", "work.lua"));
    StepFrames(3);
    EXPECT_TRUE(RunLua("expect_eq(result, nil, 'the work is held')", "work_held.lua"));
    release.store(true);
    // The deletion is the sign that the wait is over; the result can be read afterwards without
    // another frame.
    EXPECT_TRUE(StepUntil([&] { return deletes == 1; }));
    EXPECT_TRUE(RunLua("expect_eq(result, 42)", "work_done.lua"));

    // killed while the work runs: the handler waits in the abandoned list
    release.store(false);
    deletes = 0;
    lua_settop(L, 0);
    // Created without a function to run, so that the handler is the only thing the kill has to
    // deal with.
    ScriptThread* const thread = ScriptThread::Create(L);
    ASSERT_NE(thread, nullptr);
    ReleasedWork* const work = new ReleasedWork(release, deletes);
    work->Start();
    thread->SetSleepHandler(work);
    thread->Kill(L);
    StepFrames(3);
    EXPECT_EQ(deletes, 0) << "not deleted while its work runs";
    EXPECT_EQ(ScriptThread::GetAbandonedHandlerCount(), 1u);
    // Set before the pools are shut down, since the work in the pool cannot end without it.
    release.store(true);
    EXPECT_TRUE(StepUntil([&] { return deletes == 1; })) << "deleted once its work was done";
    ThreadPool::ShutdownPools();

    // without a pool the work runs as it starts
    release.store(true);
    deletes = 0;
    // A local object, which is never handed to the engine: the engine would delete it, and it is
    // destroyed at the end of this scope.
    ReleasedWork inline_work(release, deletes);
    EXPECT_TRUE(inline_work.Start());
    // The work is over after Start, and this poll lets the handler notice it and report that it is
    // done.
    inline_work.Poll();
    EXPECT_TRUE(inline_work.IsDone());
    EXPECT_FALSE(inline_work.Start()) << "starts once";
}

TEST_F(ScriptThreadTest, ControllerWaitsHoldTheControllerUntilItFinishes) {
    HeldController& controller = *gpController;
    EXPECT_TRUE(RunLua("t = ThreadStart(function() wait_on_controller(); finished = frame() end)", "ctl.lua"));
    EXPECT_EQ(controller.Waiters(), 1);
    StepFrames(2);
    EXPECT_TRUE(RunLua("expect_eq(finished, nil); expect_eq(ThreadIsSleeping(t), true)", "ctl_wait.lua"));
    // The end of the controller only marks the wait as over. The thread resumes in the next pass,
    // so Lua code does not run in the middle of the controller update.
    controller.Finish();
    EXPECT_TRUE(RunLua("expect_eq(finished, nil, 'not inside the end of the controller')", "ctl_ending.lua"));
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(finished, frame(), 'the next pass over the threads resumes it')", "ctl_done.lua"));
    EXPECT_EQ(controller.Waiters(), 0);

    // killed while waiting: the completion goes and the controller is dropped
    EXPECT_TRUE(RunLua("k = ThreadStart(function() wait_on_controller(); resumed = true end); ThreadKill(k)", "ctl_kill.lua"));
    EXPECT_EQ(controller.Waiters(), 0);
    controller.Finish();
    EXPECT_TRUE(RunLua("expect_eq(resumed, nil)", "ctl_killed.lua"));

    // paused when it finishes: resumes with the last wake
    EXPECT_TRUE(RunLua("p = ThreadStart(function() wait_on_controller(); resumed = true end); ThreadSleep(p)", "ctl_pause.lua"));
    controller.Finish();
    // The pause holds the thread through this pass although its controller has finished; the last
    // wake then resumes it inside ThreadWake.
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(resumed, nil); ThreadWake(p); expect_eq(resumed, true)", "ctl_wake.lua"));
    EXPECT_EQ(controller.Waiters(), 0);
    EXPECT_EQ(ErrorReports(), 0) << mpConsole->Text();
}

TEST_F(ScriptThreadTest, TeardownDropsTheControllerOfAWait) {
    EXPECT_TRUE(RunLua("t = ThreadStart(function() wait_on_controller() end)", "held_ctl.lua"));
    EXPECT_EQ(gpController->Waiters(), 1);
    // Calls the base version and not this fixture's own, which would also release gpController
    // before it could be checked.
    ScriptFixture::TearDown();
    EXPECT_EQ(gpController->Waiters(), 0) << "teardown drops the controller";
    // Builds everything again, because the regular TearDown still follows and expects something to
    // take down.
    ScriptFixture::SetUp();
}

// Dialog runs as a dialog layer keeps them: the ids that run, each with the
// list its end calls.
template <class Interface>
class RunningDialogs final : public Interface {
public:
    // False for an id that does not run, which tells the wait that there is nothing to hold the
    // thread.
    bool AddEndCallback(int32_t runID, FunctionBase* callback) override {
        const auto found = mRunning.find(runID);
        return found != mRunning.end() && found->second->Add(callback);
    }
    // Drops the callbacks of one waiter only, so other threads waiting on the same run keep
    // theirs. An id that has ended is ignored.
    void RemoveEndCallbacks(int32_t runID, const ScriptThread* waiter) override {
        const auto found = mRunning.find(runID);
        if (found != mRunning.end())
            found->second->RemoveAllForTarget(waiter);
    }

    void Start(int32_t id) { mRunning[id] = std::make_unique<CallbackList>(); }
    // The id must be running, since the lookup would otherwise add an empty pointer and call
    // through it. The callbacks run before the run is erased, while their list still exists.
    void End(int32_t id) {
        int32_t value = id;
        mRunning[id]->Call(&value, GetMetaClassDescription<int32_t>());
        mRunning.erase(id);
    }
    // The id is looked for first, because indexing the map would add an entry for a run that does
    // not exist.
    uint32_t Waiters(int32_t id) { return mRunning.count(id) ? mRunning[id]->Count() : 0u; }

private:
    std::map<int32_t, std::unique_ptr<CallbackList>> mRunning;
};

// A wait on a dialog-tree execution or a legacy dialog run holds the thread
// until that run's end callbacks run; an id that runs nothing in the
// system waited on holds nothing, even when the other system runs that id.
TEST_F(ScriptThreadTest, DialogWaitsLastUntilTheRunEnds) {
    RunningDialogs<ScriptDlgWaitService> trees;
    RunningDialogs<ScriptLegacyDialogWaitService> legacy;
    // Declared after the dialog objects and so destroyed before them, which keeps the installed
    // services from referring to dead objects.
    const ScopedService<ScriptDlgWaitService> treesInstalled(trees);
    const ScopedService<ScriptLegacyDialogWaitService> legacyInstalled(legacy);
    // wait_on_dialog(true, id) waits on a tree, (false, id) on a legacy run.
    const auto check = [this](auto& own, auto& other, const std::string& system) {
        SCOPED_TRACE(system);
        // Ids 7 and 8 run in the system under test and 3 in the other one only, so a wait on 3
        // shows whether the two are kept apart. The id -1 runs in neither.
        own.Start(7);
        own.Start(8);
        other.Start(3);
        const std::string wait = "wait_on_dialog(" + system + ", ";
        // Both rounds share one Lua state, so the globals of the first are cleared here; otherwise
        // its values would pass for results of the second.
        EXPECT_TRUE(RunLua("went_on_waiting, went_on_killed, went_on_idle, went_on_none, resumed = nil\n"
                           "waiting = ThreadStart(function() " + wait + "7); went_on_waiting = frame() end)\n"
                           "killed = ThreadStart(function() " + wait + "8); went_on_killed = true end)\n"
                           "idle = ThreadStart(function() " + wait + "3); went_on_idle = true end)\n"
                           "none = ThreadStart(function() " + wait + "-1); went_on_none = true end)",
                           "dlg.lua"));
        EXPECT_EQ(own.Waiters(7), 1u);
        EXPECT_EQ(other.Waiters(3), 0u);
        ScriptThread* const waiting = ThreadOf("waiting");
        ASSERT_NE(waiting, nullptr);
        // Both kinds of wait set the same flag, so the check holds for either system.
        EXPECT_NE(waiting->GetFlags() & ScriptThread::eFlag_WaitDialog, 0u);
        EXPECT_TRUE(RunLua("ThreadKill(killed)", "dlg_kill.lua"));
        EXPECT_EQ(own.Waiters(8), 0u) << "a killed thread leaves the list";
        StepFrames(3);
        EXPECT_TRUE(RunLua(R"(
            expect_eq(went_on_waiting, nil, "the run still goes on")
            expect_eq(went_on_idle, true, "nothing runs under that id")
            expect_eq(went_on_none, true)
        )", "dlg_frames.lua"));
        other.End(3);
        // No frame is stepped between this and the check. Unlike a controller's end, the end of a
        // dialog resumes the thread within the call, so the recorded frame is the current one.
        own.End(7);
        EXPECT_TRUE(RunLua("expect_eq(went_on_waiting, frame(), 'the end resumes it at once')", "dlg_end.lua"));
        // Nobody waits on 8 any more, so its end must not reach the killed thread.
        own.End(8);
        EXPECT_TRUE(RunLua("expect_eq(went_on_killed, nil)", "dlg_killed.lua"));
        EXPECT_EQ(ErrorReports(), 0) << mpConsole->Text();

        // Paused when the run ends: goes on once woken.
        own.Start(9);
        EXPECT_TRUE(RunLua("p = ThreadStart(function() " + wait + "9); resumed = true end); ThreadSleep(p)",
                           "dlg_pause.lua"));
        own.End(9);
        StepFrames(1);
        EXPECT_TRUE(RunLua("expect_eq(resumed, nil); ThreadWake(p); expect_eq(resumed, true)", "dlg_wake.lua"));
    };
    // Run once with each system as the one waited on; the string must match the first argument, as
    // it chooses the service in Lua.
    check(trees, legacy, "true");
    check(legacy, trees, "false");
}

TEST_F(ScriptThreadTest, CompletionsForDestroyedThreadsFindNothing) {
    EXPECT_TRUE(RunLua("t = ThreadStart(function() wait_on_controller() end)", "gone.lua"));
    // Destroys the threads at once: the references are gone and the object's record field is nil
    // without a frame being stepped.
    ScriptManager::KillAllThreads(L);
    EXPECT_EQ(gpController->Waiters(), 0);
    gpController->Finish();   // no completion is left to tell
    EXPECT_TRUE(RunLua("expect_eq(ThreadIsRunning(t), false); expect_eq(t[2], nil)", "gone_check.lua"));
}

TEST_F(ScriptThreadTest, ThreadRecordsMapBothWays) {
    lua_settop(L, 0);
    ScriptThread* const thread = ScriptThread::Create(L);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(lua_gettop(L), 0) << "creating leaves the stack as it was";
    EXPECT_EQ(ScriptThread::FromLuaState(thread->GetCoroutine()), thread);
    EXPECT_EQ(ScriptThread::FromLuaState(L), nullptr) << "the main state is no thread";
    thread->PushObject(L);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(lua_tothread(L, -1), thread->GetCoroutine());
    // The coroutine pushed just before lies on top, so the table is now at -2.
    lua_rawgeti(L, -2, 2);
    EXPECT_EQ(lua_touserdata(L, -1), thread);
    lua_settop(L, 0);

    // a plain coroutine inside a script thread is not a script thread
    EXPECT_TRUE(RunLuaThread(R"(
        local co = coroutine.create(function() return GetCurrentThread() end)
        local ok, current = coroutine.resume(co)
        expect_eq(current, nil)
    )", "plain.lua"));
    ScriptManager::KillAllThreads(L);
}

TEST_F(ScriptThreadTest, ResumeMovesArgumentsAndResults) {
    // a function returning values through StartThread with every result kept
    ASSERT_EQ(luaL_loadstring(L, "local a, b = ... ; return a + b, a * b, 'end'"), LUA_OK);
    lua_pushinteger(L, 3);
    lua_pushinteger(L, 4);
    // The function is at index 1 with 3 and 4 above it, and -1 keeps every result. They replace
    // the function and its arguments: 3 + 4 = 7, 3 * 4 = 12 and "end".
    ScriptThread* const thread = ScriptManager::StartThread(L, 1, -1);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tointeger(L, 1), 7);
    EXPECT_EQ(lua_tointeger(L, 2), 12);
    EXPECT_STREQ(lua_tostring(L, 3), "end");
    EXPECT_TRUE(thread->HasEnded());
    lua_settop(L, 0);

    // a fixed count is padded with nil
    ASSERT_EQ(luaL_loadstring(L, "return 1"), LUA_OK);
    // One value is returned and three are asked for, so the stack holds 1, nil and nil.
    ScriptManager::StartThread(L, 1, 3);
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_TRUE(lua_isnil(L, 3));
    lua_settop(L, 0);

    // CallFunctionAt keeps nothing and leaves the values below the function
    lua_pushstring(L, "below");
    ASSERT_EQ(luaL_loadstring(L, "Yield()"), LUA_OK);
    // The function is at index 2, above "below". Once it yields, the single value left is the one
    // beneath it.
    ScriptThread* const yielded = ScriptManager::CallFunctionAt(L, 2);
    EXPECT_EQ(lua_gettop(L), 1);
    // The pointer can still be used, as no pass has run since the thread was started.
    EXPECT_FALSE(yielded->HasEnded());
    lua_settop(L, 0);
    StepFrames(1);
    EXPECT_EQ(ScriptThread::GetCount(), 0u);
}

TEST_F(ScriptThreadTest, TeardownDestroysThreadsOfTheOldState) {
    EXPECT_TRUE(RunLua("for i = 1, 3 do ThreadStart(function() Sleep(10) end) end", "many.lua"));
    EXPECT_EQ(ScriptThread::GetCount(), 3u);
    EXPECT_EQ(ScriptManager::CountLiveThreads(), 3);
    // Initialises over a live state without a shutdown first. The old L is invalid from here on,
    // so the new state has to be fetched and given the test functions again.
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    EXPECT_EQ(ScriptThread::GetCount(), 0u);
    EXPECT_TRUE(RunLua("expect_eq(GetNumExecutingThreads(), 0)", "fresh.lua"));
}

// Calls that nest through ThreadStart, DoString and a wake, each level set
// off before the one above returns, are refused by name at the bound; the
// woken thread goes on at the next frame and the refused threads end.
TEST_F(ScriptThreadTest, NestedCallsAreRefusedAtTheBound) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("thread/nesting.lua"));
    StepFrames(2);
    EXPECT_TRUE(RunLua("nesting_after()", "nesting_after.lua"));
    StepFrames(1);
    EXPECT_EQ(ScriptThread::GetCount(), 0u) << "every refused thread is destroyed";
}

// With the nesting held at its bound, each entry refuses its call: nothing
// runs, the function and its arguments leave the stack, a report names the
// function, and a waiting thread keeps the values it was woken with.
TEST_F(ScriptThreadTest, RefusedCallsLeaveTheStackAsItWas) {
    // Counted and the __tostring function both write to `ran`, so an empty table later proves that
    // neither was called.
    ASSERT_TRUE(RunLua(R"(
        ran = {}
        function Counted(name) ran[#ran + 1] = name; return name end
        shown = setmetatable({}, {__tostring = function() ran[#ran + 1] = "tostring"; return "shown" end})
        woken = ThreadStart(function() woken_with = {wait_for_wake()} end)
    )", "refused.lua"));
    ScriptThread* const woken = ThreadOf("woken");
    ASSERT_NE(woken, nullptr);
    // Leaves four values: "below" at 1, the function at 2 and its arguments at 3 and 4. A refused
    // call must take away the upper three and no more.
    const auto pushCall = [this](const char* argument) {
        lua_pushstring(L, "below");
        lua_getglobal(L, "Counted");
        lua_pushstring(L, argument);
        lua_pushinteger(L, 7);
    };
    // Each entry is called with "below", the function Counted and two
    // arguments on the stack, or with nothing when it pushes its own value.
    struct Entry {
        const char* mpName;
        bool mbTakesCall;
        std::function<void()> mCall;
        const char* mpReported;
    };
    const std::vector<Entry> entries = {
        {"protected call", true, [&] { EXPECT_FALSE(ScriptManager::PCallN(L, 2, 1)); }, "Counted not run"},
        {"thread", true, [&] { EXPECT_TRUE(ScriptManager::StartThread(L, 2, 1)->HasEnded()); }, "Counted not run"},
        {"__tostring", false, [&] {
             lua_getglobal(L, "shown");
             EXPECT_STREQ(ScriptManager::ToString(L, -1).c_str(), "");
             lua_pop(L, 1);
         }, "__tostring not run"},
    };
    {
        // Each object counts as one level of nesting while it lives. Filling the vector up to the
        // bound makes the next call one too many, and the end of this block frees the levels
        // before the closing checks run Lua again.
        std::vector<std::unique_ptr<ScriptInternal::CallNesting>> held;
        for (int32_t level = 0; level < ScriptInternal::kMaxCallNesting; ++level)
            held.push_back(std::make_unique<ScriptInternal::CallNesting>());
        for (const Entry& entry : entries) {
            lua_settop(L, 0);
            if (entry.mbTakesCall)
                pushCall(entry.mpName);
            // Cleared for each entry, so the count of 1 below belongs to this entry alone.
            mpConsole->Clear();
            entry.mCall();
            EXPECT_EQ(lua_gettop(L), entry.mbTakesCall ? 1 : 0) << entry.mpName << ": the call leaves the stack";
            if (entry.mbTakesCall)
                EXPECT_STREQ(lua_tostring(L, 1), "below") << entry.mpName;
            EXPECT_EQ(mpConsole->CountCategory("ScriptError"), 1) << entry.mpName << "\n" << mpConsole->Text();
            EXPECT_NE(mpConsole->Text().find(entry.mpReported), std::string::npos) << entry.mpName;
        }
        lua_settop(L, 0);
        lua_pushstring(L, "held");
        lua_pushinteger(L, 5);
        // At the bound the thread cannot be resumed, so the values leave this stack and wait with
        // the thread for the pass stepped further down.
        woken->Wake(L, 2);
        EXPECT_EQ(lua_gettop(L), 0) << "the values stay with the thread";
    }
    EXPECT_TRUE(RunLua("expect_eq(#ran, 0, 'nothing ran'); expect_eq(woken_with, nil, 'not resumed at the bound')",
                       "refused_check.lua"));
    // The levels are free again, and this pass delivers the two values kept since the wake.
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(woken_with[1], 'held'); expect_eq(woken_with[2], 5)", "woken_check.lua"));
    EXPECT_TRUE(RunLua("expect_eq(Counted('free'), 'free', 'calls run once the nesting is over')", "free.lua"));
}

TEST_F(ScriptThreadTest, TableAdditions) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("thread/table_additions.lua"));
}

}  // namespace
