// One million 12-byte channel-parameter messages from a sending thread to a
// receiving thread through the command queue, from append to the handler,
// against the floor: a plain loop that copies the same header and payload
// bytes into a 64 KiB block and reads each payload back. "messages_per_s"
// is the queue's rate; "ratio" the queue's time over the floor's, both
// measured in this run.

#include "RefTiming.h"

#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kMessages = 1000000;
// A frame's worth of messages between publishes.
constexpr int32_t kMessagesPerPublish = 512;

struct Sums {
    int64_t mTotal = 0;
    int32_t mCount = 0;
};

void AddParameter(Sums& sums, const AudioMessage& message) {
    ChannelParameterPayload payload;
    if (message.ReadPayload(payload)) {
        sums.mTotal += payload.mNumber;
        ++sums.mCount;
    }
}

// The same bytes through a block by memcpy, and each payload read back.
int64_t FloorPass(std::vector<uint8_t>& block) {
    const Symbol kind("ChangeChannelParameter");
    constexpr uint32_t kRecord = uint32_t(sizeof(AudioMessageHeader) + sizeof(ChannelParameterPayload));
    int64_t total = 0;
    uint32_t at = 0;
    for (int32_t i = 0; i < kMessages; ++i) {
        if (at + kRecord > block.size())
            at = 0;
        AudioMessageHeader header{kind.GetCRC(), uint32_t(sizeof(ChannelParameterPayload)), 0};
        ChannelParameterPayload payload;
        payload.mOwnerId = 1;
        payload.mNumber = i & 15;
        std::memcpy(block.data() + at, &header, sizeof header);
        std::memcpy(block.data() + at + sizeof header, &payload, sizeof payload);
        ChannelParameterPayload back;
        std::memcpy(&back, block.data() + at + sizeof header, sizeof back);
        total += back.mNumber;
        at += kRecord;
    }
    benchmark::DoNotOptimize(block.data());
    return total;
}

int64_t Expected() {
    int64_t total = 0;
    for (int32_t i = 0; i < kMessages; ++i)
        total += i & 15;
    return total;
}

// Sends every message and waits until the receiver has handled them all.
Sums TransferPass() {
    AudioCommandQueue queue(kCommandQueueCapacity);
    Sums sums;
    AudioMessageDispatcher<Sums> dispatcher(sums);
    dispatcher.Register(Symbol("ChangeChannelParameter"), AddParameter);
    std::atomic<bool> sent{false};
    std::thread receiver([&] {
        for (;;) {
            const bool done = sent.load(std::memory_order_acquire);
            if (!dispatcher.Drain(queue) && done && queue.IsFree())
                return;
        }
    });
    const Symbol kind("ChangeChannelParameter");
    ChannelParameterPayload payload;
    payload.mOwnerId = 1;
    for (int32_t i = 0; i < kMessages;) {
        payload.mNumber = i & 15;
        if (queue.AppendRecord(kind, payload)) {
            ++i;
            if (i % kMessagesPerPublish == 0)
                queue.Publish();
        } else {
            queue.Publish();
        }
    }
    while (!queue.GetWriteBuffer().IsEmpty())
        queue.Publish();
    sent.store(true, std::memory_order_release);
    receiver.join();
    return sums;
}

void BM_CommandQueueAcrossThreads(benchmark::State& state) {
    std::vector<uint8_t> block(kCommandQueueCapacity);
    const double floorSeconds = AudioBench::BestSeconds(5, [&] { benchmark::DoNotOptimize(FloorPass(block)); });
    double queueSeconds = 1e30;
    bool allArrived = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Sums sums = TransferPass();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        queueSeconds = std::min(queueSeconds, spent.count());
        allArrived &= sums.mCount == kMessages && sums.mTotal == Expected();
    }
    if (!allArrived)
        state.SkipWithError("messages were lost or changed");
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["messages_per_s"] = double(kMessages) / queueSeconds;
    state.counters["floor_per_s"] = double(kMessages) / floorSeconds;
    state.counters["ratio"] = queueSeconds / floorSeconds;
}
BENCHMARK(BM_CommandQueueAcrossThreads)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
