// Intrusive references against the standard library's shared and weak
// pointers: taking and dropping a strong reference, and copying then reading
// a weak one.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

// libstdc++ skips the locked instructions of shared_ptr counts while the
// process has one thread; the engine always has several, so start one.
void MakeProcessMultiThreaded() {
    static const bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
}

struct Counted : WeakPointerID {
    RefCount mRefs;
    int mValue = 1;
};
void PtrModifyRefCount(Counted* object, int32_t delta) {
    AdjustRefCountDestroyAtZero(object, object->mRefs, delta);
}

struct Uncounted {
    int mValue = 1;
};
void PtrModifyRefCount(Uncounted* object, int32_t delta) {
    IgnoreRefCountChange(object, delta);
}

void BM_Ptr_CopyCounted(benchmark::State& state) {
    const Ptr<Counted> origin(new Counted);
    for (auto _ : state) {
        Ptr<Counted> copy(origin);
        benchmark::DoNotOptimize(copy.Get());
    }
}
BENCHMARK(BM_Ptr_CopyCounted);

void BM_SharedPtr_Copy(benchmark::State& state) {
    MakeProcessMultiThreaded();
    const std::shared_ptr<Counted> origin = std::make_shared<Counted>();
    for (auto _ : state) {
        std::shared_ptr<Counted> copy(origin);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_SharedPtr_Copy);

void BM_Ptr_CopyUncounted(benchmark::State& state) {
    Uncounted object;
    const Ptr<Uncounted> origin(&object);
    for (auto _ : state) {
        Ptr<Uncounted> copy(origin);
        benchmark::DoNotOptimize(copy.Get());
    }
}
BENCHMARK(BM_Ptr_CopyUncounted);

void BM_RawPointer_Copy(benchmark::State& state) {
    Uncounted object;
    Uncounted* origin = &object;
    benchmark::DoNotOptimize(origin);
    for (auto _ : state) {
        Uncounted* copy = origin;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_RawPointer_Copy);

void BM_WeakPtr_CopyRead(benchmark::State& state) {
    Counted object;
    const WeakPtr<Counted> origin(&object);
    for (auto _ : state) {
        WeakPtr<Counted> copy(origin);
        benchmark::DoNotOptimize(copy.Get());
    }
}
BENCHMARK(BM_WeakPtr_CopyRead);

void BM_StdWeakPtr_CopyLock(benchmark::State& state) {
    MakeProcessMultiThreaded();
    const std::shared_ptr<Counted> owner = std::make_shared<Counted>();
    const std::weak_ptr<Counted> origin(owner);
    for (auto _ : state) {
        std::weak_ptr<Counted> copy(origin);
        benchmark::DoNotOptimize(copy.lock().get());
    }
}
BENCHMARK(BM_StdWeakPtr_CopyLock);

// A new object, its first weak reference (a pool slot) and its death; the
// slot goes back with the weak reference.
void BM_WeakPtr_FirstReferenceAndDeath(benchmark::State& state) {
    for (auto _ : state) {
        Counted* object = new Counted;
        WeakPtr<Counted> weak(object);
        benchmark::DoNotOptimize(weak.GetSlot());
        delete object;
    }
}
BENCHMARK(BM_WeakPtr_FirstReferenceAndDeath);

void BM_MakeShared_WeakAndDeath(benchmark::State& state) {
    MakeProcessMultiThreaded();
    for (auto _ : state) {
        std::shared_ptr<Counted> owner = std::make_shared<Counted>();
        std::weak_ptr<Counted> weak(owner);
        benchmark::DoNotOptimize(weak.use_count());
    }
}
BENCHMARK(BM_MakeShared_WeakAndDeath);

} // namespace
