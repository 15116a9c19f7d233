#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/Deflate.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChunk = 0x10000;
constexpr uint32_t kPayloadSize = 64u << 20;
constexpr uint32_t kSmallRead = 4096;

// Text-like bytes: words from a small vocabulary, so deflate finds repeats
// without the data being trivial.
const std::vector<uint8_t>& Payload() {
    static const std::vector<uint8_t> payload = [] {
        std::mt19937 random(42);
        std::vector<std::string> words;
        for (int w = 0; w < 4000; ++w) {
            std::string word;
            const int length = 2 + int(random() % 9);
            for (int i = 0; i < length; ++i)
                word += char('a' + random() % 26);
            words.push_back(word);
        }
        std::vector<uint8_t> bytes;
        bytes.reserve(kPayloadSize);
        while (bytes.size() < kPayloadSize) {
            const std::string& word = words[random() % words.size()];
            bytes.insert(bytes.end(), word.begin(), word.end());
            bytes.push_back(random() % 11 ? ' ' : '\n');
        }
        bytes.resize(kPayloadSize);
        return bytes;
    }();
    return payload;
}

Ptr<DataStream> MemoryWith(const uint8_t* bytes, uint32_t size) {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("container-bench"));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes);
    op.mSize = size;
    stream->Write(op);
    return stream;
}

// The scheduler with `workers` processors (0: all), and what containers use.
class Services {
public:
    explicit Services(uint32_t workers) {
        JobScheduler::Initialize(workers);
        AsyncHeap::Initialize();
        DataStreamContainerCache::Initialize();
    }
    ~Services() {
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
    }
};

// The payload as a compressed container, written once.
const std::vector<uint8_t>& StoredContainer() {
    static const std::vector<uint8_t> stored = [] {
        Services services(0);
        ContainerWriteRequest request;
        request.mpSrc = MemoryWith(Payload().data(), kPayloadSize);
        request.mpDest = DataStreamMemory::Create(Symbol("container-bench-out"));
        const uint64_t length = WriteContainer(request);
        std::vector<uint8_t> bytes(length);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(length);
        request.mpDest->Read(op);
        return bytes;
    }();
    return stored;
}

Ptr<DataStream> OpenStoredContainer() {
    const std::vector<uint8_t>& stored = StoredContainer();
    Ptr<DataStream> container;
    DataStream_Container::Open(container, MemoryWith(stored.data(), uint32_t(stored.size())));
    return container;
}

uint64_t StoredOffset(uint32_t chunk) {
    uint64_t offset;
    std::memcpy(&offset, StoredContainer().data() + 12 + 8 * size_t(chunk), 8);
    return offset;
}

// Seconds the engine's inflater alone takes over every chunk on this thread,
// the best of a few passes: the one-core floor whole reads are measured against.
double OneCoreInflateSeconds() {
    static const double seconds = [] {
        const std::vector<uint8_t>& stored = StoredContainer();
        std::vector<uint8_t> out(kPayloadSize);
        double best = 1e9;
        for (int pass = 0; pass < 3; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            for (uint32_t c = 0; c < kPayloadSize / kChunk; ++c) {
                const uint64_t begin = StoredOffset(c);
                DecompressRawDeflate(out.data() + size_t(c) * kChunk, kChunk, stored.data() + begin,
                                uint32_t(StoredOffset(c + 1) - begin));
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

// The whole container read at once: every chunk decodes straight into the
// caller's buffer, on the scheduler's workers. Argument: processors (0: all).
// "vs_one_core" is the speed over the engine's inflater alone on one core.
void BM_Container_ReadWhole(benchmark::State& state) {
    OneCoreInflateSeconds();  // before this run's services: writing brings up its own
    Services services(uint32_t(state.range(0)));
    const Ptr<DataStream> container = OpenStoredContainer();
    std::vector<uint8_t> out(kPayloadSize);
    for (auto _ : state) {
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = kPayloadSize;
        if (!container->Read(op))
            state.SkipWithError("read failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayloadSize);
    state.counters["ratio"] = double(StoredContainer().size()) / kPayloadSize;
    state.counters["vs_one_core"] =
        benchmark::Counter(double(state.iterations()) * OneCoreInflateSeconds(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Container_ReadWhole)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sequential 4 KiB reads: each chunk is decoded once into the chunk cache
// and copied out piece by piece.
void BM_Container_ReadSequential4K(benchmark::State& state) {
    StoredContainer();  // before this run's services: writing brings up its own
    Services services(uint32_t(state.range(0)));
    const Ptr<DataStream> container = OpenStoredContainer();
    std::vector<uint8_t> out(kSmallRead);
    for (auto _ : state) {
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = kSmallRead;
        for (op.mOffset = 0; op.mOffset < kPayloadSize; op.mOffset += kSmallRead)
            container->Read(op);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayloadSize);
}
BENCHMARK(BM_Container_ReadSequential4K)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a single-threaded read: zlib inflating the same stored
// chunks one after another on this thread.
void BM_Zlib_InflateChunks(benchmark::State& state) {
    const std::vector<uint8_t>& stored = StoredContainer();
    std::vector<uint8_t> out(kPayloadSize);
    const uint32_t chunks = kPayloadSize / kChunk;
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        for (uint32_t c = 0; c < chunks; ++c) {
            const uint64_t begin = StoredOffset(c);
            const uint64_t end = StoredOffset(c + 1);
            inflateReset(&z);
            z.next_in = const_cast<uint8_t*>(stored.data() + begin);
            z.avail_in = uInt(end - begin);
            z.next_out = out.data() + size_t(c) * kChunk;
            z.avail_out = kChunk;
            if (inflate(&z, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("inflate failed");
        }
        benchmark::ClobberMemory();
    }
    inflateEnd(&z);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayloadSize);
}
BENCHMARK(BM_Zlib_InflateChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's own inflater over the same chunks on this thread: what the
// pipelines add beyond it is the job overhead.
void BM_Engine_InflateChunks(benchmark::State& state) {
    const std::vector<uint8_t>& stored = StoredContainer();
    std::vector<uint8_t> out(kPayloadSize);
    const uint32_t chunks = kPayloadSize / kChunk;
    for (auto _ : state) {
        for (uint32_t c = 0; c < chunks; ++c) {
            const uint64_t begin = StoredOffset(c);
            if (!DecompressRawDeflate(out.data() + size_t(c) * kChunk, kChunk, stored.data() + begin,
                                 uint32_t(StoredOffset(c + 1) - begin)))
                state.SkipWithError("inflate failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayloadSize);
}
BENCHMARK(BM_Engine_InflateChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing the payload as a compressed container, the chunks compressed by
// jobs. Argument: processors (0: all).
void BM_Container_Write(benchmark::State& state) {
    const std::vector<uint8_t>& payload = Payload();
    Services services(uint32_t(state.range(0)));
    const Ptr<DataStream> source = MemoryWith(payload.data(), kPayloadSize);
    for (auto _ : state) {
        ContainerWriteRequest request;
        request.mpSrc = source;
        request.mpDest = DataStreamMemory::Create(Symbol("container-bench-write"));
        if (!WriteContainer(request))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayloadSize);
}
BENCHMARK(BM_Container_Write)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a single-threaded write: zlib deflating each chunk at level 1
// (raw, memory level 9) on this thread, into one output buffer.
void BM_Zlib_DeflateChunks(benchmark::State& state) {
    const std::vector<uint8_t>& payload = Payload();
    std::vector<uint8_t> out(kChunk * 2);
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    for (auto _ : state) {
        for (uint32_t offset = 0; offset < kPayloadSize; offset += kChunk) {
            deflateReset(&z);
            z.next_in = const_cast<uint8_t*>(payload.data() + offset);
            z.avail_in = kChunk;
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            if (deflate(&z, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("deflate failed");
        }
        benchmark::ClobberMemory();
    }
    deflateEnd(&z);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayloadSize);
}
BENCHMARK(BM_Zlib_DeflateChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
