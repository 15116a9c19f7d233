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

// The same jobs submitted while queue 1 is paused, then run: workers drain a
// full queue with nothing arriving. submit_ns is the submitting alone.
void BM_JobScheduler_DrainQueued(benchmark::State& state) {
    StartScheduler(static_cast<uint32_t>(state.range(0)));
    JobScheduler* scheduler = JobScheduler::Get();
    std::vector<JobHandleBase> handles(kBatch);
    double submitSeconds = 0;
    for (auto _ : state) {
        scheduler->PauseQueue(1);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            handles[i] = scheduler->SubmitGenericJob(&EmptyJob, nullptr, 1, 0, 0.0f, i, 0);
        submitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        scheduler->ResumeQueue(1);
        JobHandleBase all = JobHandleBase::Combine(handles.data(), kBatch);
        scheduler->Wait(all, nullptr);
    }
    state.counters["submit_ns"] = submitSeconds * 1e9 / static_cast<double>(state.iterations() * kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    JobScheduler::Shutdown();
}
BENCHMARK(BM_JobScheduler_DrainQueued)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();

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
