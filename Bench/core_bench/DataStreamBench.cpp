/*
 * Fills a memory stream once, then times reading it from start to end in fixed chunks, with memcpy
 * from a flat vector as the reference. Both run at 1 MiB and 16 MiB.
 */
#include "GameEngine/resources/DataStreamMemory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Both sizes are whole multiples of this: 256 chunks for 1 MiB and 4,096 for 16 MiB.
constexpr uint32_t kChunk = 4096;

// Sequential reads of a whole paged memory stream in fixed chunks.
void BM_DataStreamMemory_SequentialRead(benchmark::State& state) {
    const uint64_t size = uint64_t(state.range(0));
    std::vector<uint8_t> source(size, 0x5A);
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("bench"));
    DataStreamOp write;
    write.mpBuffer = source.data();
    write.mSize = uint32_t(size);
    stream->Write(write);
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = kChunk;
        // The loop moves the offset inside the operation itself, and every read lands in the same
        // output chunk.
        for (op.mOffset = 0; op.mOffset < size; op.mOffset += kChunk)
            stream->Read(op);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_DataStreamMemory_SequentialRead)->Arg(1 << 20)->Arg(16 << 20);

// The same chunks copied straight out of a flat buffer.
void BM_Memcpy_SequentialRead(benchmark::State& state) {
    const uint64_t size = uint64_t(state.range(0));
    std::vector<uint8_t> source(size, 0x5A);
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        // Each pass copies a full chunk, so a size that isn't a multiple of kChunk would read past
        // the source.
        for (uint64_t offset = 0; offset < size; offset += kChunk)
            std::memcpy(out.data(), source.data() + offset, kChunk);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_Memcpy_SequentialRead)->Arg(1 << 20)->Arg(16 << 20);

} // namespace
