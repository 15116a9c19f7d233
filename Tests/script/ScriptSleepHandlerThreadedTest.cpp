// A threaded sleep handler is done exactly when its work has run: never
// before, always after, and never without a start.

#include "../support/HangGuard.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/script/ScriptThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts how often the work ran. The counter is atomic because a pool thread may raise it while
// the test thread reads it.
class CountedWork : public ScriptSleepHandlerThreaded {
public:
    std::atomic<int> mRuns{0};

protected:
    void DoWork() override { ++mRuns; }
};

// Polls until done or the hang guard passes.
bool PollUntilDone(CountedWork& work) {
    // The deadline makes a job that never finishes fail the test instead of hanging it.
    const auto deadline = HangGuardDeadline();
    while (!work.IsDone() && std::chrono::steady_clock::now() < deadline) {
        work.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return work.IsDone();
}

// Every case rebuilds the pool, starts the handler the given number of times, and checks it twice:
// before a held pool may run anything, and after the work has settled.
TEST(ScriptSleepHandlerThreaded, DoneExactlyWhenTheWorkHasRun) {
    enum class Pool { eNone, eHeld, eRunning };
    struct Case {
        const char* name;
        Pool pool;
        int starts;
        bool bDoneAtOnce;   // after the starts, before the pool runs anything
        int runs;           // when everything has settled
    };
    const Case cases[] = {
        {"never started", Pool::eRunning, 0, false, 0},
        {"never started, no pool", Pool::eNone, 0, false, 0},
        {"polled before the job ran", Pool::eHeld, 1, false, 1},
        {"started twice runs once", Pool::eHeld, 2, false, 1},
        {"no pool: the work runs in the start", Pool::eNone, 1, true, 1},
    };
    Thread::Initialize();
    for (const Case& c : cases) {
        // Dropping the pools first keeps a paused or running pool of the previous case from
        // affecting this one.
        ThreadPool::ShutdownPools();
        if (c.pool != Pool::eNone)
            ThreadPool::InitializeHttpPool();
        ThreadPool* const pool = ThreadPool::GetPool(ThreadPool::kHttpPool);
        if (c.pool == Pool::eHeld)
            pool->Pause();

        CountedWork work;
        // Only the first start answers true. With two starts the second is refused, and the run
        // count stays at 1.
        for (int i = 0; i < c.starts; ++i)
            EXPECT_EQ(work.Start(), i == 0) << c.name;
        // Polling must not make the handler done by itself while the job is still held.
        for (int poll = 0; poll < 3; ++poll)
            work.Poll();
        EXPECT_EQ(work.IsDone(), c.bDoneAtOnce) << c.name;

        if (c.pool == Pool::eHeld)
            pool->Resume();
        // Waiting for completion comes before reading the counter, and before the work object goes
        // out of scope at the end of the iteration.
        if (c.starts > 0) {
            EXPECT_TRUE(PollUntilDone(work)) << c.name;
            for (int poll = 0; poll < 3; ++poll) {
                work.Poll();
                EXPECT_TRUE(work.IsDone()) << c.name << ": once done, always done";
            }
        } else {
            work.Poll();
            EXPECT_FALSE(work.IsDone()) << c.name;
        }
        EXPECT_EQ(work.mRuns.load(), c.runs) << c.name;
    }
    ThreadPool::ShutdownPools();
}

} // namespace
