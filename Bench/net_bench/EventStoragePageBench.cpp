// An event-log page of 10,000 events read from and written to memory, each
// against a memcpy of the same bytes; and logger events stored into a
// storage's pages through a filter, against copying the same values into a
// vector.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/EventStoragePage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Events per page, and also the items per iteration in each benchmark here, so the rates count
// events and not values.
constexpr uint32_t kEventCount = 10000;

// Builds the page once, on the first call. Each event has four values under three keys, because
// "Frame" is added twice, so the page holds 40,000 values. Event 2 has frames 2 and 6 and a frame
// time of 0.032.
const EventStoragePage& Page() {
    static const EventStoragePage page = [] {
        EventStoragePage p;
        // Ids run from 1 to kEventCount inclusive, which is why the lookup of kEventCount / 2 in
        // the read benchmark names an event that was added.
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

// Serializes the page into a memory stream. The const_cast satisfies a call that takes a mutable
// pointer for reading and writing alike.
Ptr<DataStream> Write(const EventStoragePage& page) {
    MetaStream_Binary stream;
    stream.OpenForWriteToMemory(ResourceAddress());
    MetaSerializeFull(&stream, const_cast<EventStoragePage*>(&page), GetMetaClassDescription<EventStoragePage>());
    Ptr<DataStream> out;
    stream.CloseAndGetStream(out);
    return out;
}

void BM_PageMemcpy(benchmark::State& state) {
    // The size is taken from a page actually serialized, so the copy moves as many bytes as the
    // read and write benchmarks process; only the count matters, not the contents.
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
        // Reading into a new page each time keeps events of the previous iteration out of the
        // count check below.
        EventStoragePage read;
        MetaStream_Binary stream;
        if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
            MetaSerializeFull(&stream, &read, GetMetaClassDescription<EventStoragePage>()) != eMetaOp_Succeed ||
            read.GetEventCount() != kEventCount)
            state.SkipWithError("read failed");
        // Looking up event 5000 uses the page that was read, at the cost of one lookup inside the
        // timed body.
        benchmark::DoNotOptimize(read.FindEvent(kEventCount / 2));
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
    state.SetBytesProcessed(state.iterations() * int64_t(file->GetSize()));
}

void BM_PageWrite(benchmark::State& state) {
    // Fetched before the loop so that building the page is not timed.
    const EventStoragePage& page = Page();
    // Kept outside the loop because the file is gone when its iteration ends. The same page is
    // written each time, so the last size stands for all of them.
    int64_t bytes = 0;
    for (auto _ : state) {
        Ptr<DataStream> file = Write(page);
        bytes = int64_t(file->GetSize());
        benchmark::DoNotOptimize(file.Get());
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The logger's events: four keys, five values, as a frame event has.
std::vector<EventLoggerEvent*> LoggerEvents(LinearHeap& heap) {
    std::vector<EventLoggerEvent*> events;
    for (uint32_t id = 1; id <= kEventCount; ++id) {
        // The events are allocated from the caller's heap and are given its address, so the heap
        // must outlive the returned pointers. Both callers declare the heap before the vector for
        // that reason.
        EventLoggerEvent* const event = heap.New<EventLoggerEvent>(&heap);
        event->mEventID = id;
        event->AddValue(Symbol("Frame Time"), EventValue::MakeDouble(0.016 * id, 0), 1);
        event->AddValue(Symbol("Frame"), EventValue::MakeInt64(id, 0), 0);
        event->AddValue(Symbol("Frame"), EventValue::MakeInt64(id * 3ll, 0), 0);
        event->AddValue(Symbol("Scene Open"), EventValue::MakeSymbol(Symbol("harbour"), 10), 2);
        // The one key that neither benchmark keeps. It leaves four of the five values, 40,000 for
        // each pass over the events.
        event->AddValue(Symbol("Debug Only"), EventValue::MakeInt64(id, 0), 0);
        events.push_back(event);
    }
    return events;
}

// The floor: every kept value copied with its key into a vector.
void BM_StoreEventsVectorCopy(benchmark::State& state) {
    LinearHeap heap(1 << 19);
    const std::vector<EventLoggerEvent*> events = LoggerEvents(heap);
    struct Kept {
        Symbol mKey;
        EventValue mValue;
    };
    std::vector<Kept> kept;
    for (auto _ : state) {
        // clear() keeps the capacity, so once the first pass has grown the vector, later passes
        // copy without reallocating.
        kept.clear();
        // The key is tested once per group, so a rejected group is dropped without visiting its
        // values.
        for (const EventLoggerEvent* event : events)
            for (const EventValueGroup* group = event->GetFirstGroup(); group; group = group->mpNext)
                if (group->mKey != Symbol("Debug Only"))
                    for (const EventValue& value : group->GetValues())
                        kept.push_back({group->mKey, value});
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}

// A storage without a location: full pages are trimmed, as in memory-only logs.
void BM_StoreEventsInStorage(benchmark::State& state) {
    LinearHeap heap(1 << 19);
    const std::vector<EventLoggerEvent*> events = LoggerEvents(heap);
    // Built before the loop, so only applying the filter is timed. Its three keys are those the
    // vector copy keeps, which makes both runs select the same values.
    EventLogFilter filter;
    for (const char* key : {"Frame Time", "Frame", "Scene Open"})
        filter.AddIncludedKey(Symbol(key));
    for (auto _ : state) {
        // A new storage per iteration starts without events from the last one; creating and
        // destroying it is part of the timing.
        EventStorage storage;
        for (const EventLoggerEvent* event : events)
            benchmark::DoNotOptimize(storage.AddEvent(filter, *event));
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}

// No unit is set here, so these report in the library's default, nanoseconds.
BENCHMARK(BM_StoreEventsVectorCopy);
BENCHMARK(BM_StoreEventsInStorage);
BENCHMARK(BM_PageMemcpy);
BENCHMARK(BM_PageRead);
BENCHMARK(BM_PageWrite);

} // namespace
