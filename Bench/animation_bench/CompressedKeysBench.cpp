// Compressed Vector3 and Transform keys: a 10,000-key stream evaluated
// forward at every key, against a plain 64-bit-refill bit reader taking the
// same key fields.
// Also the packed rotation form's round-trip error over 10^5 random
// rotations, reported as counters (degrees; "over_tolerance" is the share the
// encoder reports), and the decoding of packed rotation words against
// Quaternion::Normalize over the same number of rotations.

#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/CompressedKeyStream.h"
#include "GameEngine/core/Quaternion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kKeyCount = 10000;
constexpr uint32_t kKeysPerBlock = 200;
constexpr uint32_t kKeyWidth = 6;

// The stream header's bits for `components` key components.
constexpr uint32_t HeaderBits(uint32_t components) {
    return 14 + 3 * components + 4 + 4 + 3 + 2 + 1;
}
constexpr uint32_t BlockHeaderBits(uint32_t components) {
    return 1 + 3 * components + 8 + 4;
}

// Knot tangents, widths of 6 bits, range 1.0 from the table (index 5 of the
// Vector3 table, 6 of the Transform one), blocks of 200 keys. Small codes
// keep the rotations near the identity, as a bone's keys are.
std::vector<uint8_t> MakeValueStream(uint32_t components, uint32_t rangeIndex) {
    const uint32_t blocks = kKeyCount / kKeysPerBlock;
    const uint32_t bits =
        HeaderBits(components) + blocks * (BlockHeaderBits(components) + kKeysPerBlock * components * kKeyWidth);
    BitBuffer stream;
    stream.Allocate((bits + 31) / 32 * 32);
    stream.WriteBits(kKeyCount, 14);
    for (uint32_t c = 0; c < components; ++c)
        stream.WriteBits(3, 3);
    stream.WriteBits(4, 4);            // range bits
    stream.WriteBits(rangeIndex, 4);
    stream.WriteBits(7, 3);            // 8 length bits
    stream.WriteBits(1, 2);            // knots
    stream.WriteBits(0, 1);
    std::mt19937 rng(5);
    for (uint32_t b = 0; b < blocks; ++b) {
        stream.WriteBits(0, 1);
        for (uint32_t c = 0; c < components; ++c)
            stream.WriteBits(kKeyWidth, 3);
        stream.WriteBits(kKeysPerBlock, 8);
        stream.WriteBits(15, 4);
        for (uint32_t k = 0; k < kKeysPerBlock * components; ++k)
            stream.WriteBits(rng() & 63u, kKeyWidth);
    }
    const uint8_t* data = stream.GetData();
    return std::vector<uint8_t>(data, data + stream.GetSize() / 8);
}

const std::vector<uint8_t>& Vector3Stream() {
    static const std::vector<uint8_t> bytes = MakeValueStream(3, 5);
    return bytes;
}

const std::vector<uint8_t>& TransformStream() {
    static const std::vector<uint8_t> bytes = MakeValueStream(7, 6);
    return bytes;
}

const std::vector<uint8_t> kThirtieths = {0x00, 0x20};

// The floor: a reader that refills 64 bits at a time, taking the same fields
// and dequantising each key code.
void ReadFieldsPlainly(benchmark::State& state, const std::vector<uint8_t>& bytes, uint32_t components) {
    for (auto _ : state) {
        uint64_t window = 0;
        uint32_t held = 0;
        size_t next = 0;
        auto take = [&](uint32_t bits) {
            if (held < bits) {
                uint64_t refill = 0;
                std::memcpy(&refill, bytes.data() + next, std::min<size_t>(4, bytes.size() - next));
                window |= refill << held;
                held += 32;
                next += 4;
            }
            const uint32_t value = uint32_t(window & ((1ull << bits) - 1));
            window >>= bits;
            held -= bits;
            return value;
        };
        take(32);
        take(HeaderBits(components) - 32);
        float sum = 0.0f;
        for (uint32_t b = 0; b < kKeyCount / kKeysPerBlock; ++b) {
            take(BlockHeaderBits(components));
            for (uint32_t k = 0; k < kKeysPerBlock * components; ++k)
                sum += float(take(kKeyWidth)) * (2.0f / 63.0f) - 1.0f;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_KeyFieldsPlainReader(benchmark::State& state) {
    ReadFieldsPlainly(state, Vector3Stream(), 3);
}

void BM_TransformFieldsPlainReader(benchmark::State& state) {
    ReadFieldsPlainly(state, TransformStream(), 7);
}

// Evaluated forward at every key's middle.
template <class T>
void EvaluateForward(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        CompressedKeyStream<T> stream;
        stream.Attach(bytes.data(), uint32_t(bytes.size()), kThirtieths.data(), uint32_t(kThirtieths.size()));
        for (uint32_t k = 0; k < kKeyCount; ++k) {
            const T value = stream.Evaluate((float(k) + 0.5f) / 30.0f);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_CompressedVector3Forward(benchmark::State& state) {
    EvaluateForward<Vector3>(state, Vector3Stream());
}

void BM_CompressedTransformForward(benchmark::State& state) {
    EvaluateForward<Transform>(state, TransformStream());
}

void BM_PackedRotationError(benchmark::State& state) {
    std::mt19937 rng(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<Quaternion> rotations(100000);
    for (Quaternion& q : rotations) {
        q = {normal(rng), normal(rng), normal(rng), normal(rng)};
        q.Normalize();
    }
    std::vector<float> errors(rotations.size());
    for (auto _ : state) {
        for (size_t i = 0; i < rotations.size(); ++i) {
            Quaternion packed = rotations[i];
            errors[i] = Quaternion::PackErrorDegrees(rotations[i], packed.Pack32());
        }
        benchmark::ClobberMemory();
    }
    std::sort(errors.begin(), errors.end());
    const auto over = std::count_if(errors.begin(), errors.end(),
                                    [](float e) { return e > Quaternion::kPackToleranceDegrees; });
    state.counters["median"] = errors[errors.size() / 2];
    state.counters["p99"] = errors[errors.size() * 99 / 100];
    state.counters["max"] = errors.back();
    state.counters["over_tolerance"] = double(over) / double(errors.size());
    state.SetItemsProcessed(state.iterations() * int64_t(rotations.size()));
}

constexpr size_t kRotationCount = 10000;

std::vector<Quaternion> RandomRotations(float scale) {
    std::mt19937 rng(2);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<Quaternion> rotations(kRotationCount);
    for (Quaternion& q : rotations) {
        q = {normal(rng), normal(rng), normal(rng), normal(rng)};
        q.Normalize();
        q = q * scale;
    }
    return rotations;
}

// The floor: normalising rotations that are a little off unit length.
void BM_QuaternionNormalize(benchmark::State& state) {
    const std::vector<Quaternion> rotations = RandomRotations(1.01f);
    std::vector<Quaternion> out(rotations.size());
    for (auto _ : state) {
        for (size_t i = 0; i < rotations.size(); ++i) {
            out[i] = rotations[i];
            out[i].Normalize();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rotations.size()));
}

void BM_PackedRotationDecode(benchmark::State& state) {
    std::vector<uint32_t> words;
    for (Quaternion q : RandomRotations(1.0f))
        words.push_back(q.Pack32());
    std::vector<Quaternion> out(words.size());
    for (auto _ : state) {
        for (size_t i = 0; i < words.size(); ++i)
            out[i].Unpack32(words[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
}

} // namespace

BENCHMARK(BM_QuaternionNormalize);
BENCHMARK(BM_PackedRotationDecode);
BENCHMARK(BM_KeyFieldsPlainReader);
BENCHMARK(BM_CompressedVector3Forward);
BENCHMARK(BM_TransformFieldsPlainReader);
BENCHMARK(BM_CompressedTransformForward);
BENCHMARK(BM_PackedRotationError)->Iterations(1);
