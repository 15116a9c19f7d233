// 4 KiB reads of a 256 MiB container by four threads at once, each against
// its floor on the same four threads: zlib inflating exactly the chunks the
// reads need (compressed), memcpy of the same bytes (uncompressed). The
// "vs_floor" counter is floor time / container time (1.0 = as fast).

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kReaders = 4;
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kChunkSize = 0x10000;
constexpr uint64_t kTotal = 256ull << 20;
constexpr uint32_t kRandomReadsPerReader = 4096;

// The scheduler with the readers' worker count, and what containers need.
struct ReadServices {
    ReadServices() {
        JobScheduler::Initialize(kReaders);
        AsyncHeap::Initialize();
        DataStreamContainerCache::Initialize();
    }
    ~ReadServices() {
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
    }
};

Ptr<DataStream> StreamOver(const std::vector<uint8_t>& bytes, const char* name) {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    stream->Write(op);
    return stream;
}

std::vector<uint8_t> BytesOfStream(const Ptr<DataStream>& stream, uint64_t length) {
    std::vector<uint8_t> bytes(length);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(length);
    stream->Read(op);
    return bytes;
}

// Log-like lines: a counter, a level word, a few syllables. Compresses to
// roughly a third, like game text and scripts.
std::vector<uint8_t> MakePayload() {
    static const char* const levels[] = {"info", "warn", "debug", "trace"};
    static const char* const syllables[] = {"ka", "lo", "min", "ter", "qu", "ash", "ven", "dro",
                                            "pel", "six", "ou", "zer", "ith", "mo", "gra", "fen"};
    std::vector<uint8_t> bytes;
    bytes.reserve(kTotal + 128);
    uint32_t state = 12345;
    char line[128];
    for (uint32_t n = 0; bytes.size() < kTotal; ++n) {
        state = state * 1664525u + 1013904223u;
        int length = snprintf(line, sizeof(line), "%08u %s ", n, levels[state >> 30]);
        for (uint32_t s = 0, bits = state; s < 6; ++s, bits >>= 4)
            length += snprintf(line + length, sizeof(line) - size_t(length), "%s", syllables[bits & 15]);
        line[length++] = '\n';
        bytes.insert(bytes.end(), line, line + length);
    }
    bytes.resize(kTotal);
    return bytes;
}

struct Stored {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> compressed;
    std::vector<uint8_t> plain;
    std::vector<uint64_t> chunkOffsets;  // of the compressed one, one past the last chunk included
};

// Written once per process, with the running scheduler's jobs.
const Stored& TheContainers() {
    static const Stored stored = [] {
        Stored s;
        s.payload = MakePayload();
        const Ptr<DataStream> source = StreamOver(s.payload, "container-read-source");
        for (const bool compress : {true, false}) {
            ContainerWriteRequest request;
            request.mpSrc = source;
            request.mpDest = DataStreamMemory::Create(Symbol("container-read-stored"));
            request.mChunkSize = kChunkSize;
            request.mbCompress = compress;
            const uint64_t length = WriteContainer(request);
            (compress ? s.compressed : s.plain) = BytesOfStream(request.mpDest, length);
        }
        const uint32_t chunks = uint32_t(kTotal / kChunkSize);
        s.chunkOffsets.resize(chunks + 1);
        std::memcpy(s.chunkOffsets.data(), s.compressed.data() + 12, 8 * size_t(chunks + 1));
        return s;
    }();
    return stored;
}

// Each reader's 4 KiB block offsets: a quarter of the stream in order, or
// random blocks anywhere (the same ones for container and floor).
std::vector<uint64_t> ReaderOffsets(uint32_t reader, bool random) {
    std::vector<uint64_t> offsets;
    if (!random) {
        const uint64_t share = kTotal / kReaders;
        for (uint64_t offset = reader * share; offset < (reader + 1) * share; offset += kBlock)
            offsets.push_back(offset);
        return offsets;
    }
    uint64_t state = 0x9E3779B97F4A7C15ull * (reader + 1);
    for (uint32_t i = 0; i < kRandomReadsPerReader; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        offsets.push_back((state % (kTotal / kBlock)) * kBlock);
    }
    return offsets;
}

// Seconds for the readers to run `read` over their offsets, all at once.
double RunReaders(bool random, const std::function<void(const std::vector<uint64_t>&)>& read) {
    std::vector<std::vector<uint64_t>> offsets;
    for (uint32_t r = 0; r < kReaders; ++r)
        offsets.push_back(ReaderOffsets(r, random));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (uint32_t r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] { read(offsets[r]); });
    for (std::thread& reader : readers)
        reader.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor of compressed reads: zlib inflates the chunk of every read that
// leaves the chunk decoded last, then copies the block out.
void InflateFloor(const std::vector<uint64_t>& offsets) {
    const Stored& s = TheContainers();
    std::vector<uint8_t> chunk(kChunkSize);
    uint8_t block[kBlock];
    z_stream z{};
    inflateInit2(&z, -15);
    uint64_t decoded = ~0ull;
    for (const uint64_t offset : offsets) {
        const uint64_t index = offset / kChunkSize;
        if (index != decoded) {
            const uint64_t begin = s.chunkOffsets[index];
            const uint64_t stored = s.chunkOffsets[index + 1] - begin;
            if (stored == kChunkSize) {
                std::memcpy(chunk.data(), s.compressed.data() + begin, kChunkSize);
            } else {
                inflateReset(&z);
                z.next_in = const_cast<uint8_t*>(s.compressed.data() + begin);
                z.avail_in = uInt(stored);
                z.next_out = chunk.data();
                z.avail_out = kChunkSize;
                inflate(&z, Z_FINISH);
            }
            decoded = index;
        }
        std::memcpy(block, chunk.data() + offset % kChunkSize, kBlock);
        benchmark::DoNotOptimize(block);
    }
    inflateEnd(&z);
}

void CopyFloor(const std::vector<uint64_t>& offsets) {
    const Stored& s = TheContainers();
    uint8_t block[kBlock];
    for (const uint64_t offset : offsets) {
        std::memcpy(block, s.payload.data() + offset, kBlock);
        benchmark::DoNotOptimize(block);
    }
}

std::function<void(const std::vector<uint64_t>&)> ContainerReader(const Ptr<DataStream>& container, bool* failed) {
    return [container, failed](const std::vector<uint64_t>& offsets) {
        uint8_t block[kBlock];
        for (const uint64_t offset : offsets) {
            DataStreamOp op;
            op.mpBuffer = block;
            op.mSize = kBlock;
            op.mOffset = offset;
            if (!container->Read(op) || op.mCompleted != kBlock)
                *failed = true;
            benchmark::DoNotOptimize(block);
        }
    };
}

// Best of three runs of the floor: what the container is held against.
double FloorSeconds(bool compressed, bool random) {
    static double cache[2][2] = {};
    double& best = cache[compressed][random];
    if (best == 0.0) {
        best = 1e9;
        for (int pass = 0; pass < 3; ++pass)
            best = std::min(best, RunReaders(random, compressed ? InflateFloor : CopyFloor));
    }
    return best;
}

uint64_t BytesPerRun(bool random) {
    return random ? uint64_t(kReaders) * kRandomReadsPerReader * kBlock : kTotal;
}

// Arguments: compressed (1) or not (0), random (1) or sequential (0).
void EveryReadCase(benchmark::internal::Benchmark* b) {
    b->ArgNames({"compressed", "random"})->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_ContainerRead4K(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    const bool random = state.range(1) != 0;
    ReadServices services;
    const Stored& s = TheContainers();
    const double floor = FloorSeconds(compressed, random);
    Ptr<DataStream> container;
    DataStream_Container::Open(container, StreamOver(compressed ? s.compressed : s.plain, "container-read"));
    if (!container) {
        state.SkipWithError("container does not open");
        return;
    }
    bool failed = false;
    const auto reader = ContainerReader(container, &failed);
    double seconds = 0.0;
    for (auto _ : state) {
        const double run = RunReaders(random, reader);
        state.SetIterationTime(run);
        seconds += run;
    }
    if (failed)
        state.SkipWithError("a read failed");
    state.SetBytesProcessed(int64_t(state.iterations() * BytesPerRun(random)));
    state.counters["vs_floor"] = floor * double(state.iterations()) / seconds;
}
BENCHMARK(BM_ContainerRead4K)->Apply(EveryReadCase);

// The floors alone, for their throughput in the same run.
void BM_ContainerReadFloor4K(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    const bool random = state.range(1) != 0;
    ReadServices services;
    TheContainers();
    for (auto _ : state)
        state.SetIterationTime(RunReaders(random, compressed ? InflateFloor : CopyFloor));
    state.SetBytesProcessed(int64_t(state.iterations() * BytesPerRun(random)));
}
BENCHMARK(BM_ContainerReadFloor4K)->Apply(EveryReadCase);

} // namespace
