#include "GameEngine/resources/Blowfish.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int64_t kBufferSize = 1 << 20;

// Ciphers one buffer of state.range(0) bytes in place per iteration.
template <class Pass>
void RunPass(benchmark::State& state, Pass pass) {
    const Blowfish cipher("a benchmark key of some length");
    // Every block different, so the lookups spread over the tables.
    std::vector<uint8_t> bytes(size_t(state.range(0)));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 131 + (i >> 8));
    for (auto _ : state) {
        pass(cipher, bytes.data(), uint32_t(bytes.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_BlowfishEncryptBuffer(benchmark::State& state) {
    RunPass(state, [](const Blowfish& c, uint8_t* p, uint32_t n) { c.EncryptBuffer(p, n); });
}
BENCHMARK(BM_BlowfishEncryptBuffer)->Arg(kBufferSize);

void BM_BlowfishDecryptBuffer(benchmark::State& state) {
    RunPass(state, [](const Blowfish& c, uint8_t* p, uint32_t n) { c.DecryptBuffer(p, n); });
}
BENCHMARK(BM_BlowfishDecryptBuffer)->Arg(kBufferSize);

// The floor: one pass that touches every byte in place, as the legacy
// layout's inverted blocks do.
void BM_BlowfishFloorInvertBuffer(benchmark::State& state) {
    RunPass(state, [](const Blowfish&, uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            p[i] = uint8_t(~p[i]);
    });
}
BENCHMARK(BM_BlowfishFloorInvertBuffer)->Arg(kBufferSize);

// The key schedule: 521 block encipherments.
void BM_BlowfishSetKey(benchmark::State& state) {
    Blowfish cipher("");
    for (auto _ : state) {
        cipher.SetKey("a benchmark key of some length");
        benchmark::DoNotOptimize(cipher.GetSubkeys()[0]);
    }
}
BENCHMARK(BM_BlowfishSetKey);

} // namespace
