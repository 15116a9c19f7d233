// An event-log page of 10,000 events read from and written to memory, each
// against a memcpy of the same bytes.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/net/EventStoragePage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kEventCount = 10000;

const EventStoragePage& Page() {
    static const EventStoragePage page = [] {
        EventStoragePage p;
        for (uint32_t id = 1; id <= kEventCount; ++id) {
            EventLoggerEvent* const event = p.AddEvent(id);
            event->AddValue(Symbol("Scene Open"), EventValue::MakeSymbol(Symbol("harbour"), 10), 2);
            event->AddValue(Symbol("Frame"), EventValue::MakeInt64(id, 0), 0);
            event->AddValue(Symbol("Frame"), EventValue::MakeInt64(id * 3ll, 0), 0);
            event->AddValue(Symbol("Frame Time"), EventValue::MakeDouble(0.016 * id, 0), 1);
        }
        return p;
    }();
    return page;
}

Ptr<DataStream> Write(const EventStoragePage& page) {
    MetaStream_Binary stream;
    stream.OpenForWriteToMemory(ResourceAddress());
    MetaSerializeFull(&stream, const_cast<EventStoragePage*>(&page), GetMetaClassDescription<EventStoragePage>());
    Ptr<DataStream> out;
    stream.CloseAndGetStream(out);
    return out;
}

void BM_PageMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(Write(Page())->GetSize());
    std::vector<uint8_t> source(bytes, 1), dest(bytes);
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

void BM_PageRead(benchmark::State& state) {
    const Ptr<DataStream> file = Write(Page());
    for (auto _ : state) {
        EventStoragePage read;
        MetaStream_Binary stream;
        if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
            MetaSerializeFull(&stream, &read, GetMetaClassDescription<EventStoragePage>()) != eMetaOp_Succeed ||
            read.GetEventCount() != kEventCount)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read.FindEvent(kEventCount / 2));
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
    state.SetBytesProcessed(state.iterations() * int64_t(file->GetSize()));
}

void BM_PageWrite(benchmark::State& state) {
    const EventStoragePage& page = Page();
    int64_t bytes = 0;
    for (auto _ : state) {
        Ptr<DataStream> file = Write(page);
        bytes = int64_t(file->GetSize());
        benchmark::DoNotOptimize(file.Get());
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
    state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(BM_PageMemcpy);
BENCHMARK(BM_PageRead);
BENCHMARK(BM_PageWrite);

} // namespace
