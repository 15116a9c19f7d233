// Keyframed and compressed float values: 10,000 values of 64 smooth keys
// each, every value computed once per pass at its own time, against the
// floor of a plain std::upper_bound over the key times followed by the same
// Catmull-Rom cubic.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Three benchmarks evaluate the same random curves at the same probe times, so their rates can be
// compared directly. The curves are built once from a fixed seed and shared. One benchmark
// searches the raw arrays itself, one asks engine objects filled sample by sample, and one asks
// objects read back from an in-memory stream that is assembled here byte by byte. Setup runs
// before each timed loop, and the summed results are handed to DoNotOptimize so that the
// evaluation can't be dropped.
constexpr int kValues = 10000;
constexpr int kKeys = 64;

// The arrays are flat: key k of curve v is at v * kKeys + k, so curve 2 starts at index 128.
struct Curves {
    std::vector<float> times;    // kValues x kKeys
    std::vector<float> values;   // kValues x kKeys
    std::vector<float> probes;   // one time per value
};

// The static is filled on the first call only, so later callers get the same curves.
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
                // Gaps of at least 0.02 keep the times strictly rising, which the binary search
                // and the division by a key interval rely on.
                t += gap(rng);
            }
            // By now t is one gap past the last key, so a few probes can fall beyond the curve's
            // end.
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
        // Runs once per value, after all 64 samples have their time, value and tangent mode.
        value->UpdateSamples();
        values.push_back(std::move(value));
    }
    return values;
}

// Passes through p1 at u = 0 and p2 at u = 1; p0 and p3 only shape the slopes. With 0, 1, 2, 3 and
// u = 0.5, a and b are 0 and c is 1, giving 1.5.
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
            // The first key strictly later than t, so times[lo] <= t < times[hi] and the divisor
            // below is above zero. A probe past the last key gives hi = 64 and takes the held end
            // value instead.
            const int hi = int(std::upper_bound(times, times + kKeys, t) - times);
            if (hi == 0 || hi == kKeys) {
                sum += values[hi == 0 ? 0 : kKeys - 1];
                continue;
            }
            const int lo = hi - 1;
            const float u = (t - times[lo]) / (times[hi] - times[lo]);
            // At either end the missing neighbour is replaced by the end key itself: lo = 0 uses
            // values[0] twice, and hi = 63 uses values[63] twice.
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

// The curves as compressed keys, read from one stream into one key block:
// per value its key count, each key's value and time, and the tangent
// bytes (smooth: code 2 for every key).
struct CompressedCurves {
    std::vector<uint8_t> keyData;
    std::vector<std::unique_ptr<CompressedKeys<float>>> values;
};

const CompressedCurves& MakeCompressedCurves() {
    static const CompressedCurves curves = [] {
        const Curves& c = MakeCurves();
        std::vector<uint8_t> section;
        // Appends a word low byte first, whatever the host's byte order.
        auto put32 = [&](uint32_t word) {
            for (int i = 0; i < 4; ++i)
                section.push_back(uint8_t(word >> (8 * i)));
        };
        for (int v = 0; v < kValues; ++v) {
            section.push_back(uint8_t(kKeys));
            section.push_back(uint8_t(kKeys >> 8));
            for (int k = 0; k < kKeys; ++k) {
                put32(std::bit_cast<uint32_t>(c.values[size_t(v * kKeys + k)]));
                put32(std::bit_cast<uint32_t>(c.times[size_t(v * kKeys + k)]));
            }
            // 0xAA is binary 10101010, four 2-bit codes of 2, so 64 keys take 16 bytes. The
            // division needs kKeys to be a multiple of 4. One value's record is 2 + 512 + 16 = 530
            // bytes.
            section.insert(section.end(), kKeys / 4, uint8_t(0xAA));
        }
        std::vector<uint8_t> file;
        // The second word must match the byte count of the section that follows, so the header is
        // built only once the section is complete.
        const uint32_t header[] = {0x4D535635, uint32_t(section.size()), 0, 0, 0};
        file.resize(sizeof(header));
        std::memcpy(file.data(), header, sizeof(header));
        file.insert(file.end(), section.begin(), section.end());
        Ptr<DataStream> data = DataStreamMemory::Create(Symbol("keys.anm"));
        DataStreamOp op;
        op.mpBuffer = file.data();
        op.mSize = uint32_t(file.size());
        data->Write(op);

        CompressedCurves out;
        // Sized in full before reading, since the context below takes its raw pointer and a later
        // resize could move the block.
        out.keyData.resize(size_t(kValues) * kKeys * 9);
        MetaStream_Binary stream;
        // On failure the values stay empty, which the benchmark checks for before its loop.
        if (!stream.Open(data, MetaStream::eMetaStream_Read))
            return out;
        AnimationScratchBuffer context(&stream, out.keyData.data(), uint32_t(out.keyData.size()));
        // Reads in the order the records were written, as they sit back to back in one stream.
        for (int v = 0; v < kValues; ++v) {
            out.values.push_back(std::make_unique<CompressedKeys<float>>());
            out.values.back()->ReadCompressedKeys(context, 0);
        }
        stream.Close();
        return out;
    }();
    return curves;
}

void BM_CompressedKeysCompute(benchmark::State& state) {
    const Curves& c = MakeCurves();
    const CompressedCurves& compressed = MakeCompressedCurves();
    // The size test must come first: after a failed open the vector is empty, and calling back()
    // on it would be undefined.
    if (compressed.values.size() != size_t(kValues) || compressed.values.back()->GetKeyCount() != kKeys) {
        state.SkipWithError("the keys did not read");
        return;
    }
    const float contribution = 1.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int v = 0; v < kValues; ++v) {
            ComputedValue<float> out;
            compressed.values[size_t(v)]->ComputeValue(&out, nullptr, c.probes[size_t(v)], &contribution);
            sum += out.mValue;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(BM_KeyframedFloorUpperBound);
BENCHMARK(BM_KeyframedCompute);
BENCHMARK(BM_CompressedKeysCompute);

} // namespace
