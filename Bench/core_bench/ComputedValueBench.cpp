// Computed values as a mixer uses them each frame: create through the type's
// operation 48, apply, destroy. Pooled and caller-buffer creation against the
// floor of constructing the object directly in a buffer.

#include "GameEngine/containers/ComputedValue.h"

#include "GameEngine/meta/MetaMathTypes.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ComputedValue_CreatePooled(benchmark::State& state) {
    // Installed before the loop, so the creation below can go through the description and the
    // installation isn't timed.
    InstallComputedValueCreation<Quaternion>();
    MetaClassDescription* const description = GetMetaClassDescription<Quaternion>();
    for (auto _ : state) {
        ComputedValueBase* made = CreateComputedValue(description);
        benchmark::DoNotOptimize(made);
        delete made;
    }
}
BENCHMARK(BM_ComputedValue_CreatePooled);

void BM_ComputedValue_CreateInBuffer(benchmark::State& state) {
    InstallComputedValueCreation<Quaternion>();
    MetaClassDescription* const description = GetMetaClassDescription<Quaternion>();
    // Exactly the size of one object, and aligned to 16 bytes. The size is passed along with the
    // buffer when creating.
    alignas(16) unsigned char buffer[sizeof(ComputedValueDerived<Quaternion>)];
    for (auto _ : state) {
        ComputedValueBase* made = CreateComputedValue(description, nullptr, buffer, sizeof(buffer));
        benchmark::DoNotOptimize(made);
        // Only the destructor runs, because the storage is the array on the stack; delete would
        // try to free it. The next iteration reuses the same bytes.
        made->~ComputedValueBase();
    }
}
BENCHMARK(BM_ComputedValue_CreateInBuffer);

void BM_ComputedValue_ConstructFloor(benchmark::State& state) {
    alignas(16) unsigned char buffer[sizeof(ComputedValueDerived<Quaternion>)];
    for (auto _ : state) {
        // Placement new with the type known here, so neither a description nor an allocation is
        // involved.
        ComputedValueBase* made = new (buffer) ComputedValueDerived<Quaternion>();
        benchmark::DoNotOptimize(made);
        made->~ComputedValueBase();
    }
}
BENCHMARK(BM_ComputedValue_ConstructFloor);

void BM_ComputedValue_ApplyQuaternion(benchmark::State& state) {
    ComputedValueDerived<Quaternion> value;
    // Unit length: 0.7071 squared is 0.5, and the two parts add up to 1.
    value.mValue = Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    value.mContribution = 1.0f;
    const ComputedValueBase& base = value;
    Quaternion out = Quaternion::Identity;
    for (auto _ : state) {
        // Reset on every pass, so each blend does the same work from the same start instead of
        // building on the previous result.
        out = Quaternion::Identity;
        base.BlendInto(&out, 0.3f);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ComputedValue_ApplyQuaternion);

} // namespace
