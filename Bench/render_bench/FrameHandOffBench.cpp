#include "GameEngine/core/Event.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/RenderThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

// Empty frames handed from the main thread to the render thread through the
// frame slots, against the floor of any two-thread hand-off: a semaphore
// ping-pong between two threads. And a frame's records from a slot's linear
// heap, against malloc and free of the same blocks.

namespace {

void BM_EmptyFramesThroughSlots(benchmark::State& state) {
    Thread::Initialize();
    RenderThread::Create();
    for (auto _ : state)
        RenderThread::EndFrame();
    RenderThread::Flush();
    RenderThread::Shutdown();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFramesThroughSlots)->UseRealTime();

void BM_SemaphorePingPong(benchmark::State& state) {
    Semaphore ping;
    Semaphore pong;
    std::atomic<bool> bStop{false};
    std::thread partner([&] {
        for (;;) {
            ping.Wait();
            if (bStop.load(std::memory_order_acquire))
                return;
            pong.Release();
        }
    });
    for (auto _ : state) {
        ping.Release();
        pong.Wait();
    }
    bStop.store(true, std::memory_order_release);
    ping.Release();
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

constexpr int kRecords = 1000000;
constexpr uint32_t kRecordSize = 64;

void BM_SlotHeapRecords(benchmark::State& state) {
    LinearHeap heap(RenderThread::kSlotHeapPageSize);
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i)
            benchmark::DoNotOptimize(heap.Alloc(kRecordSize, 16));
        // The slot starts its next frame.
        heap.Reset();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SlotHeapRecords)->Unit(benchmark::kMillisecond);

void BM_MallocAndFreeRecords(benchmark::State& state) {
    std::vector<void*> blocks(kRecords);
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            blocks[size_t(i)] = std::malloc(kRecordSize);
            benchmark::DoNotOptimize(blocks[size_t(i)]);
        }
        for (void* const block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MallocAndFreeRecords)->Unit(benchmark::kMillisecond);

} // namespace
