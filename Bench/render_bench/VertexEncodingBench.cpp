// A million vertices encoded into a 24-byte interleaved layout (formats 20
// and 26 at offset 8), against the floor of storing the same four floats
// per vertex at the same stride.

#include "GameEngine/render/core/VertexEncoding.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kEncodeVertexCount = 1000000;
constexpr uint32_t kEncodeStride = 24;
constexpr uint32_t kEncodeOffset = 8;

std::vector<Vector4> MakeEncodeInput() {
    std::vector<Vector4> values(kEncodeVertexCount);
    for (uint32_t i = 0; i < kEncodeVertexCount; ++i) {
        const float t = float(i % 4096) / 2048.0f - 1.0f;  // -1 to 1, past both ends for the clamps
        values[i] = {t, -t * 1.1f, t * 0.5f, 1.0f - t};
    }
    return values;
}

void EncodeFormat(benchmark::State& state, int32_t format) {
    const std::vector<Vector4> values = MakeEncodeInput();
    std::vector<uint8_t> destination(size_t(kEncodeVertexCount) * kEncodeStride);
    for (auto _ : state) {
        EncodeVertexAttributes(destination.data(), values.data(), kEncodeVertexCount, format, kEncodeStride,
                               kEncodeOffset);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEncodeVertexCount);
}

void BM_EncodeVerticesFormat20(benchmark::State& state) { EncodeFormat(state, 20); }
BENCHMARK(BM_EncodeVerticesFormat20)->Unit(benchmark::kMillisecond);

void BM_EncodeVerticesFormat26(benchmark::State& state) { EncodeFormat(state, 26); }
BENCHMARK(BM_EncodeVerticesFormat26)->Unit(benchmark::kMillisecond);

// Floor: the raw floats stored at the same stride.
void BM_EncodeVertices_RawFloatFloor(benchmark::State& state) {
    const std::vector<Vector4> values = MakeEncodeInput();
    std::vector<uint8_t> destination(size_t(kEncodeVertexCount) * kEncodeStride);
    for (auto _ : state) {
        uint8_t* at = destination.data() + kEncodeOffset;
        for (uint32_t i = 0; i < kEncodeVertexCount; ++i, at += kEncodeStride)
            std::memcpy(at, &values[i], sizeof(Vector4));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEncodeVertexCount);
}
BENCHMARK(BM_EncodeVertices_RawFloatFloor)->Unit(benchmark::kMillisecond);

} // namespace
