#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 10000;
constexpr int kChain = 10000;

std::atomic<int> gSink{0};

void EmptyJob(void*, JobWorker*) {
    gSink.fetch_add(1, std::memory_order_relaxed);
}

// Processor count 0 asks the platform (all cores).
void StartScheduler(uint32_t processors) {
    if (!EventPool::IsInitialized()) EventPool::Initialize();
    JobScheduler::Shutdown();
    JobScheduler::Initialize(processors);
}

// Submit kBatch empty jobs in queue 1, then wait for all of them.
void BM_JobScheduler_EmptyJobs(benchmark::State& state) {
    StartScheduler(static_cast<uint32_t>(state.range(0)));
    JobScheduler* scheduler = JobScheduler::Get();
    std::vector<JobHandleBase> handles(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            handles[i] = scheduler->SubmitGenericJob(&EmptyJob, nullptr, 1, 0, 0.0f, i, 0);
        JobHandleBase all = JobHandleBase::Combine(handles.data(), kBatch);
        scheduler->Wait(all, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    JobScheduler::Shutdown();
}
BENCHMARK(BM_JobScheduler_EmptyJobs)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();

// A chain of kChain jobs, each submitted after the previous one.
void BM_JobScheduler_DependencyChain(benchmark::State& state) {
    StartScheduler(static_cast<uint32_t>(state.range(0)));
    JobScheduler* scheduler = JobScheduler::Get();
    for (auto _ : state) {
        JobHandleBase previous;
        for (int i = 0; i < kChain; ++i)
            previous = scheduler->SubmitGenericJobAfter(previous, &EmptyJob, nullptr, 1, 0, 0.0f, i, 0);
        scheduler->Wait(previous, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kChain);
    JobScheduler::Shutdown();
}
BENCHMARK(BM_JobScheduler_DependencyChain)->Arg(1)->Arg(0)->UseRealTime();

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A tiny job that shares no memory with the others.
void PrivateJob(void*, JobWorker*) {
    thread_local int count = 0;
    benchmark::DoNotOptimize(++count);
}

// Called when the whole batch completed: notes when, and wakes the waiter.
struct DrainEnd {
    Event done{false};
    std::atomic<int64_t> ns{0};
};

Job* DrainEndCallback(void* userData, int32_t) {
    DrainEnd* end = static_cast<DrainEnd*>(userData);
    end->ns.store(NowNs(), std::memory_order_relaxed);
    end->done.Set();
    return nullptr;
}

// Workers drain a full queue with nothing arriving: kBatch jobs submitted
// while queue 1 is paused, timed from the resume to the completion of the
// last job. Pausing, submitting and registering the wait are not timed.
void DrainQueued(benchmark::State& state, JobFunction function) {
    StartScheduler(static_cast<uint32_t>(state.range(0)));
    JobScheduler* scheduler = JobScheduler::Get();
    std::vector<JobHandleBase> handles(kBatch);
    DrainEnd end;
    for (auto _ : state) {
        scheduler->PauseQueue(1);
        for (int i = 0; i < kBatch; ++i)
            handles[i] = scheduler->SubmitGenericJob(function, nullptr, 1, 0, 0.0f, i, 0);
        end.done.Reset();
        const JobHandleBase all = JobHandleBase::Combine(handles.data(), kBatch);
        scheduler->AddCompletionCallback(all, &DrainEndCallback, &end);
        const int64_t start = NowNs();
        scheduler->ResumeQueue(1);
        end.done.Wait();
        state.SetIterationTime(static_cast<double>(end.ns.load(std::memory_order_relaxed) - start) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    JobScheduler::Shutdown();
}

// The jobs all add to one counter, as in the benchmarks above.
void BM_JobScheduler_DrainQueued(benchmark::State& state) {
    DrainQueued(state, &EmptyJob);
}
BENCHMARK(BM_JobScheduler_DrainQueued)->Arg(1)->Arg(2)->Arg(0)->UseManualTime();

// The jobs touch nothing shared: what is left is the scheduler's own.
void BM_JobScheduler_DrainQueuedPrivate(benchmark::State& state) {
    DrainQueued(state, &PrivateJob);
}
BENCHMARK(BM_JobScheduler_DrainQueuedPrivate)->Arg(1)->Arg(2)->Arg(0)->UseManualTime();

// The whole round of the drain above, all of it timed: pause, submit, resume
// and wait. submit_ns is the submitting alone per job; pause_us and
// resume_us are the pause and resume calls per round.
void BM_JobScheduler_PauseSubmitResumeWait(benchmark::State& state) {
    StartScheduler(static_cast<uint32_t>(state.range(0)));
    JobScheduler* scheduler = JobScheduler::Get();
    std::vector<JobHandleBase> handles(kBatch);
    int64_t submitNs = 0;
    int64_t pauseNs = 0;
    int64_t resumeNs = 0;
    for (auto _ : state) {
        const int64_t pauseStart = NowNs();
        scheduler->PauseQueue(1);
        const int64_t start = NowNs();
        for (int i = 0; i < kBatch; ++i)
            handles[i] = scheduler->SubmitGenericJob(&EmptyJob, nullptr, 1, 0, 0.0f, i, 0);
        const int64_t resumeStart = NowNs();
        scheduler->ResumeQueue(1);
        const int64_t resumeEnd = NowNs();
        JobHandleBase all = JobHandleBase::Combine(handles.data(), kBatch);
        scheduler->Wait(all, nullptr);
        pauseNs += start - pauseStart;
        submitNs += resumeStart - start;
        resumeNs += resumeEnd - resumeStart;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["submit_ns"] = static_cast<double>(submitNs) / (rounds * kBatch);
    state.counters["pause_us"] = static_cast<double>(pauseNs) * 1e-3 / rounds;
    state.counters["resume_us"] = static_cast<double>(resumeNs) * 1e-3 / rounds;
    state.SetItemsProcessed(state.iterations() * kBatch);
    JobScheduler::Shutdown();
}
BENCHMARK(BM_JobScheduler_PauseSubmitResumeWait)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();

// Reference: the same work as plain function calls.
void BM_FunctionCall_Loop(benchmark::State& state) {
    void (*volatile function)(void*, JobWorker*) = &EmptyJob;
    for (auto _ : state)
        for (int i = 0; i < kBatch; ++i) function(nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FunctionCall_Loop);

// Reference: one std::thread started and joined per work item.
void BM_StdThread_StartJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread thread(&EmptyJob, nullptr, nullptr);
        thread.join();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdThread_StartJoin)->UseRealTime();

}  // namespace
