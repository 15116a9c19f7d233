/*
 * Measures checksums over 64 KiB buffers and the hashing of one 24-character name, next to memcpy,
 * zlib's crc32 and std::hash as references. The inputs come from generators with fixed seeds, so
 * every run sees the same bytes. The running checksums share RunChecksum, which takes the function
 * to time as a callable.
 */
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/Symbol.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

namespace {

std::vector<uint8_t> RandomBuffer(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 rng(1);
    for (uint8_t& b : bytes)
        b = uint8_t(rng());
    return bytes;
}

// Printable text with a NUL at the end, for the string forms.
std::vector<char> RandomText(size_t size) {
    // One byte more than asked for, left at zero as the terminator.
    std::vector<char> text(size + 1, '\0');
    std::mt19937 rng(2);
    // The offsets 0 to 57 give codes 65 to 122, 'A' to 'z', so both letter cases occur and no zero
    // byte cuts the string short.
    for (size_t i = 0; i < size; ++i)
        text[i] = char('A' + rng() % 58);
    return text;
}

// Runs a running checksum over one buffer of state.range(0) bytes per iteration.
template <class Value, class Step>
void RunChecksum(benchmark::State& state, Value crc, Step step) {
    const std::vector<uint8_t> bytes = RandomBuffer(size_t(state.range(0)));
    for (auto _ : state) {
        // Each result is the next call's starting value, so the calls form a chain and none can be
        // skipped or merged.
        crc = step(crc, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Crc64(benchmark::State& state) {
    RunChecksum(state, uint64_t(0), [](uint64_t crc, const uint8_t* p, size_t n) { return Crc64(crc, p, n); });
}
BENCHMARK(BM_Crc64)->Arg(64 * 1024);

void BM_Crc64StringNoCase(benchmark::State& state) {
    const std::vector<char> text = RandomText(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc64StringNoCase(0, text.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc64StringNoCase)->Arg(64 * 1024);

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RandomBuffer(size_t(state.range(0)));
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(64 * 1024);

void BM_Crc32(benchmark::State& state) {
    RunChecksum(state, uint32_t(0), [](uint32_t crc, const uint8_t* p, size_t n) { return Crc32(crc, p, n); });
}
BENCHMARK(BM_Crc32)->Arg(64 * 1024);

void BM_ZlibCrc32(benchmark::State& state) {
    // With a null buffer crc32 returns zlib's initial value. Its type, uLong, becomes the Value
    // that RunChecksum carries.
    RunChecksum(state, crc32(0L, Z_NULL, 0), [](uLong crc, const uint8_t* p, size_t n) { return crc32(crc, p, uInt(n)); });
}
BENCHMARK(BM_ZlibCrc32)->Arg(64 * 1024);

// 24 characters and the NUL. The std::hash benchmark passes 24 as a literal, so the two must
// change together.
const char kSymbolName[25] = "Module_PathTo_Characters";
static_assert(sizeof(kSymbolName) - 1 == 24);

void BM_Symbol_Name24(benchmark::State& state) {
    const char* name = kSymbolName;
    for (auto _ : state) {
        // Makes the pointer opaque to the compiler, so the hash can't be worked out ahead of the
        // loop.
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(Symbol(name));
    }
}
BENCHMARK(BM_Symbol_Name24);

// Reference: the standard library's string hash of the same 24 bytes.
void BM_StdHash_Name24(benchmark::State& state) {
    const char* name = kSymbolName;
    for (auto _ : state) {
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(std::hash<std::string_view>()(std::string_view(name, 24)));
    }
}
BENCHMARK(BM_StdHash_Name24);

} // namespace
