// Reading a version-5 "anm" of about 1 MB (keyframed float values of four
// keys each) from memory, against a memcpy of the file's bytes.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/AnimationContentWriter.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kValueCount = 10000;

const Ptr<DataStream>& AnimationFile() {
    // The lambda runs on the first call only, and both benchmarks then share the one stream.
    static const Ptr<DataStream> file = [] {
        // The result is dropped. The call is there so that the type's description exists before
        // the animation is written or read.
        GetMetaClassDescription<KeyframedValue<float>>();
        Animation animation;
        animation.mName = Symbol("bench.anm");
        animation.mLength = 3.0f;
        char name[32];
        for (uint32_t i = 0; i < kValueCount; ++i) {
            snprintf(name, sizeof(name), "value_%u", i);
            const float v = float(i);
            auto value = std::make_unique<KeyframedValue<float>>(Symbol(name));
            // Four keys at 0, 1, 2 and 3 s, the last on the animation's length. Value 5 holds 5,
            // 6, 5, -5, so the keys of one curve are not all alike.
            const float keys[] = {v, v + 1, v, -v};
            for (int k = 0; k < 4; ++k)
                value->AddSample(float(k), keys[k], eTangentKnot);
            // The animation takes ownership of the value.
            animation.AddAnimatedValue(std::move(value));
        }
        return WriteAnimationWithValues(animation, Symbol("bench.anm"));
    }();
    return file;
}

void BM_AnimationMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(AnimationFile()->GetSize());
    // The source is filled with ones and not with the file's content. Only the size matters to a
    // copy, and filling both buffers touches their memory before the timing.
    std::vector<uint8_t> source(bytes, 1), dest(bytes);
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

void BM_AnimationRead(benchmark::State& state) {
    const Ptr<DataStream>& file = AnimationFile();
    // The stream is null if the animation could not be written.
    if (!file) {
        state.SkipWithError("the animation could not be written");
        return;
    }
    for (auto _ : state) {
        // A new animation and a new stream each time, so building and destroying 10,000 values is
        // part of the figure.
        Animation animation;
        MetaStream_Binary stream;
        // The count is compared as well, so a read that reports success but lost values is still
        // an error.
        if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
            MetaSerializeFull(&stream, &animation, GetMetaClassDescription<Animation>()) != eMetaOp_Succeed ||
            animation.GetValueCount() != kValueCount)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(animation.GetValue(0));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(file->GetSize()));
    // Lets the report give a rate per animated value beside the rate per byte.
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

} // namespace

BENCHMARK(BM_AnimationMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimationRead)->Unit(benchmark::kMillisecond);
