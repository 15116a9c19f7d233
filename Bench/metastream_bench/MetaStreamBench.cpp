// The binary meta stream against its floor: writing and reading an array of
// one million ints, and of 100,000 short strings, compared with a memcpy of
// the same bytes.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamContainerCache.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Both counts also serve as the items per iteration, so the memcpy, write and read figures can be
// compared as items per second.
constexpr int32_t kIntCount = 1000000;
constexpr int32_t kStringCount = 100000;

// Built by the lambda on the first call and shared afterwards. The benchmarks call it before
// entering their loops, so filling the array is not timed.
const DCArray<int32_t>& Ints() {
    static DCArray<int32_t> ints = [] {
        DCArray<int32_t> a;
        // The multiplication is done in unsigned arithmetic and wraps modulo 2^32, and the shift
        // then leaves at most 25 bits, so each value fits a non-negative int32_t. For i = 1 the
        // value is 2654435761 >> 7 = 20737779; for i = 2 the product wraps to 1013904226 and gives
        // 7921126.
        for (int32_t i = 0; i < kIntCount; ++i)
            a.PushBack(i * 2654435761u >> 7);
        return a;
    }();
    return ints;
}

const DCArray<String>& Strings() {
    static DCArray<String> strings = [] {
        DCArray<String> a;
        char text[32];
        for (int32_t i = 0; i < kStringCount; ++i) {
            // The longest text is "name_99999", 10 characters and the terminator, well inside the
            // buffer.
            snprintf(text, sizeof(text), "name_%d", i);
            a.PushBack(String(text));
        }
        return a;
    }();
    return strings;
}

// Serializes the object into a memory stream and hands that stream back through CloseAndGetStream.
// The const_cast is there because the same MetaSerializeFull call serves reading and writing and
// takes a mutable pointer.
template <class T>
Ptr<DataStream> Write(const T& object, bool compress) {
    MetaStream_Binary stream;
    MetaStreamParams params;
    params.mbCompress = compress;
    stream.OpenForWriteToMemory(ResourceAddress(), &params);
    MetaSerializeFull(&stream, const_cast<T*>(&object), GetMetaClassDescription<T>());
    Ptr<DataStream> out;
    stream.CloseAndGetStream(out);
    return out;
}

template <class T>
bool Read(const Ptr<DataStream>& file, T& object) {
    MetaStream_Binary stream;
    // The && keeps MetaSerializeFull from running on a stream that did not open.
    return stream.Open(file, MetaStream::eMetaStream_Read) &&
           MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>()) == eMetaOp_Succeed;
}

template <class T>
void WriteBench(benchmark::State& state, const T& object, int64_t items, bool compress) {
    // An iteration covers the whole life of the output: opening the stream, serializing, closing,
    // and releasing the file at the end of the body.
    for (auto _ : state) {
        Ptr<DataStream> file = Write(object, compress);
        benchmark::DoNotOptimize(file.Get());
    }
    state.SetItemsProcessed(state.iterations() * items);
}

template <class T>
void ReadBench(benchmark::State& state, const T& object, int64_t items, bool compress) {
    // The input is written once before the loop, so a compressed read does not include the cost of
    // compressing.
    const Ptr<DataStream> file = Write(object, compress);
    for (auto _ : state) {
        // A new object each time makes every read start from an empty container; its construction
        // and destruction are part of the timing.
        T read;
        if (!Read(file, read) || read.GetSize() != object.GetSize())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read.GetData());
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void MemcpyBench(benchmark::State& state, size_t bytes, int64_t items) {
    // Both vectors are filled on construction, so their memory has been touched before the first
    // timed copy.
    std::vector<uint8_t> source(bytes, 1), dest(bytes);
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// The stream alone: one million int32 primitives, no container dispatch.
void BM_IntsPrimitivesWriteRead(benchmark::State& state) {
    const DCArray<int32_t>& ints = Ints();
    for (auto _ : state) {
        MetaStream_Binary stream;
        stream.OpenForWriteToMemory(ResourceAddress());
        for (int32_t value : ints)
            stream.serialize_int32(&value);
        Ptr<DataStream> file;
        stream.CloseAndGetStream(file);
        // The same stream object is used for both directions. It has to be closed first, since
        // closing is what yields the file that is opened here.
        stream.Open(file, MetaStream::eMetaStream_Read);
        // The sum needs 64 bits: a million values of up to 2^25 - 1 can reach about 3.3e13.
        int64_t sum = 0;
        for (int32_t i = 0; i < kIntCount; ++i) {
            int32_t value = 0;
            stream.serialize_int32(&value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kIntCount);
}

// Gives the strings' memcpy its size: four bytes for each string plus its characters. "name_0"
// counts 4 + 6 = 10, and all 100,000 strings come to 1,388,890 bytes.
size_t StoredStringBytes() {
    size_t bytes = 0;
    for (const String& s : Strings())
        bytes += 4 + s.size();
    return bytes;
}

void BM_IntsMemcpy(benchmark::State& state) { MemcpyBench(state, sizeof(int32_t) * kIntCount, kIntCount); }
void BM_IntsWrite(benchmark::State& state) { WriteBench(state, Ints(), kIntCount, false); }
void BM_IntsRead(benchmark::State& state) { ReadBench(state, Ints(), kIntCount, false); }
void BM_IntsWriteCompressed(benchmark::State& state) { WriteBench(state, Ints(), kIntCount, true); }
void BM_IntsReadCompressed(benchmark::State& state) { ReadBench(state, Ints(), kIntCount, true); }
void BM_StringsMemcpy(benchmark::State& state) { MemcpyBench(state, StoredStringBytes(), kStringCount); }
void BM_StringsWrite(benchmark::State& state) { WriteBench(state, Strings(), kStringCount, false); }
void BM_StringsRead(benchmark::State& state) { ReadBench(state, Strings(), kStringCount, false); }

// Compressed sections run their chunks as jobs.
struct Services {
    // gServices is a namespace-scope object, so this constructor runs during static
    // initialization, before a benchmark body is entered. The test arrays are function-local
    // statics and are built later, on first use.
    Services() {
        JobScheduler::Initialize(0);
        AsyncHeap::Initialize();
        DataStreamContainerCache::Initialize();
    }
} gServices;

} // namespace

BENCHMARK(BM_IntsMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntsPrimitivesWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntsWriteCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntsReadCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringsMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringsRead)->Unit(benchmark::kMillisecond);
