// Reading a "particle" file of 16 animations, each with an embedded chore
// and a table of 32 samples, from memory, against a memcpy of its bytes.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "BenchHandles.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kAnimationCount = 16;
constexpr int32_t kSampleCount = 32;

// Grown and copied by hand: g++ 12 at -O3 sees an overflow in an inserted
// range of a few bytes that is not there.
void Put(std::vector<uint8_t>& out, const void* bytes, size_t size) {
    if (size == 0)
        return;
    const size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, bytes, size);
}
template <class T>
void Put(std::vector<uint8_t>& out, T value) {
    Put(out, &value, sizeof(value));
}
void PutBlockedText(std::vector<uint8_t>& out, const char* text) {
    const uint32_t size = uint32_t(std::strlen(text));
    Put(out, size + 8u);
    Put(out, size);
    Put(out, text, size);
}

// The file from its stored layout: the members, then each animation's
// chore and samples; no textures.
std::vector<uint8_t> ParticleBytes() {
    std::vector<uint8_t> body;
    std::vector<uint8_t> debug;
    PutBlockedText(body, "bench.particle");
    Put(body, uint32_t(0));   // no texture flags
    Put(body, int32_t(4));
    Put(body, uint32_t(4 + 4 + kAnimationCount * (8 + 4 + 24 + 4)));
    Put(body, uint32_t(kAnimationCount));
    for (int32_t i = 0; i < kAnimationCount; ++i) {
        Put(body, uint64_t(0x1000 + i));   // the name key
        Put(body, uint32_t(4 + 24));       // the parameters' block: position range
        for (int32_t k = 0; k < 6; ++k)
            Put(body, float(k - 3));
        Put(body, uint32_t(3));            // a chore and samples
        Put(debug, uint32_t(0));           // the name key's text
    }
    for (int32_t i = 0; i < kAnimationCount; ++i) {
        // The chore: name, flags, length, no resources or agents, empty
        // editor properties, scene file, render delay, localisation,
        // dependencies, tool properties and walk paths.
        PutBlockedText(body, "bench.chore");
        Put(body, uint32_t(4));
        Put(body, 2.0f);
        Put(body, int32_t(0));
        Put(body, int32_t(0));
        for (uint32_t word : {24u, 2u, 0u, 12u, 0u, 0u})
            Put(body, word);
        PutBlockedText(body, "");
        Put(body, int32_t(0));
        Put(body, uint32_t(8));
        Put(body, uint32_t(0));
        Put(body, uint32_t(5));
        Put(body, uint8_t('0'));
        Put(body, uint8_t('0'));
        Put(body, uint32_t(8));
        Put(body, uint32_t(0));
        Put(body, int32_t(kSampleCount));
        for (int32_t s = 0; s < kSampleCount * 12; ++s)
            Put(body, float(s));
    }
    std::vector<uint8_t> file;
    Put(file, uint32_t(0x4D535635));
    Put(file, uint32_t(body.size()));
    Put(file, uint32_t(debug.size()));
    Put(file, uint32_t(0));
    Put(file, uint32_t(0));
    Put(file, body.data(), body.size());
    Put(file, debug.data(), debug.size());
    return file;
}

const std::vector<uint8_t>& ParticleFile() {
    static const std::vector<uint8_t> file = [] {
        StartBenchHandles();
        GetMetaClassDescription<Chore>();
        GetMetaClassDescription<ParticlePropertySamples>();
        return ParticleBytes();
    }();
    return file;
}

void BM_ParticleFileMemcpy(benchmark::State& state) {
    const size_t bytes = ParticleFile().size();
    std::vector<uint8_t> source(bytes, 1), dest(bytes);
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

void BM_ParticleFileRead(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = ParticleFile();
    const Ptr<DataStream> file = DataStreamMemory::Create(Symbol("bench.particle"));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    if (!file || !file->Write(op)) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        ParticleProperties properties;
        MetaStream_Binary stream;
        if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
            MetaSerializeFull(&stream, &properties, GetMetaClassDescription<ParticleProperties>()) != eMetaOp_Succeed ||
            properties.mAnimations.GetSize() != kAnimationCount || !properties.mAnimations[0].mpSamples)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(properties.mAnimations[0].mpSamples);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_ParticleFileMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleFileRead)->Unit(benchmark::kMicrosecond);
