// Keyframed float values: 10,000 values of 64 smooth keys each, every value
// computed once per pass at its own time, against the floor of a plain
// std::upper_bound over the key times followed by the same Catmull-Rom cubic.

#include "GameEngine/animation/values/KeyframedValue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kValues = 10000;
constexpr int kKeys = 64;

struct Curves {
    std::vector<float> times;    // kValues x kKeys
    std::vector<float> values;   // kValues x kKeys
    std::vector<float> probes;   // one time per value
};

const Curves& MakeCurves() {
    static const Curves curves = [] {
        Curves c;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> gap(0.02f, 0.1f), value(-1.0f, 1.0f), where(0.0f, 1.0f);
        for (int v = 0; v < kValues; ++v) {
            float t = 0.0f;
            for (int k = 0; k < kKeys; ++k) {
                c.times.push_back(t);
                c.values.push_back(value(rng));
                t += gap(rng);
            }
            c.probes.push_back(where(rng) * t);
        }
        return c;
    }();
    return curves;
}

std::vector<std::unique_ptr<KeyframedValue<float>>> MakeValues() {
    const Curves& c = MakeCurves();
    std::vector<std::unique_ptr<KeyframedValue<float>>> values;
    for (int v = 0; v < kValues; ++v) {
        auto value = std::make_unique<KeyframedValue<float>>();
        value->mSamples.Resize(kKeys);
        for (int k = 0; k < kKeys; ++k) {
            auto* const sample = value->mSamples.AddElement();
            sample->mTime = c.times[size_t(v * kKeys + k)];
            sample->mValue = c.values[size_t(v * kKeys + k)];
            sample->mTangentMode = eTangentSmooth;
        }
        value->UpdateSamples();
        values.push_back(std::move(value));
    }
    return values;
}

float CatmullRom(float p0, float p1, float p2, float p3, float u) {
    const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c = -0.5f * p0 + 0.5f * p2;
    return ((a * u + b) * u + c) * u + p1;
}

void BM_KeyframedFloorUpperBound(benchmark::State& state) {
    const Curves& c = MakeCurves();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int v = 0; v < kValues; ++v) {
            const float* const times = c.times.data() + v * kKeys;
            const float* const values = c.values.data() + v * kKeys;
            const float t = c.probes[size_t(v)];
            const int hi = int(std::upper_bound(times, times + kKeys, t) - times);
            if (hi == 0 || hi == kKeys) {
                sum += values[hi == 0 ? 0 : kKeys - 1];
                continue;
            }
            const int lo = hi - 1;
            const float u = (t - times[lo]) / (times[hi] - times[lo]);
            const float p0 = values[lo > 0 ? lo - 1 : lo];
            const float p3 = values[hi + 1 < kKeys ? hi + 1 : hi];
            sum += CatmullRom(p0, values[lo], values[hi], p3, u);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_KeyframedCompute(benchmark::State& state) {
    const Curves& c = MakeCurves();
    const auto values = MakeValues();
    const float contribution = 1.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int v = 0; v < kValues; ++v) {
            ComputedValue<float> out;
            values[size_t(v)]->ComputeValue(&out, nullptr, c.probes[size_t(v)], &contribution);
            sum += out.mValue;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(BM_KeyframedFloorUpperBound);
BENCHMARK(BM_KeyframedCompute);

} // namespace
