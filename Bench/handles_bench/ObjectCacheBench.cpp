// The object cache's per-frame ring step and a full reclamation's candidate
// lists, each against its floor in the same run: a bare registry walk over
// as many records.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ObjectCacheServices.h"

#include <benchmark/benchmark.h>

#include <cstdio>

struct BenchCachedObject {
    int32_t mValue = 0;
};
ENGINE_STRUCT_TYPE_NAME(BenchCachedObject);

namespace {

constexpr int32_t kRecordCount = 20000;

// A large budget and nothing in use.
class RoomyMeters final : public EngineObjectCacheMeters {
public:
    uint64_t GetHeapBudget() override { return uint64_t(1) << 40; }
    uint64_t GetHeapBytesInUse() override { return 0; }
};

// One cache over kRecordCount loaded records, all old enough for the ring and
// none under pressure, so nothing is ever unloaded.
ObjectCacheManager& Cache() {
    static ObjectCacheManager* const cache = [] {
        static RoomyMeters meters;
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        Service<ObjectCacheMeters>::Install(meters);
        ObjectCacheManager* const made = new ObjectCacheManager();
        for (int32_t i = 0; i < 100; ++i)
            FrameTimer::Update();
        MetaClassDescription* const description = GetMetaClassDescription<BenchCachedObject>();
        char name[32];
        for (int32_t i = 0; i < kRecordCount; ++i) {
            snprintf(name, sizeof(name), "bench_%d", i);
            HandleBase handle = made->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol(name)),
                                                      description->New(), description);
            HandleObjectInfo* const info = handle.GetHandleObjectInfo();
            info->mFrameLastUsed = FrameTimer::GetFrameCounter() - 50 - (i % 200);
            info->SetObjectSize(uint64_t(i % 64) * 1024);
        }
        return made;
    }();
    return *cache;
}

int32_t CountVisit(HandleObjectInfo*, void* budget) {
    return --*static_cast<int32_t*>(budget) <= 0 ? HandleObjectInfoRegistry::eVisit_Stop
                                                 : HandleObjectInfoRegistry::eVisit_Continue;
}

// Floor of a ring step: resuming a registry walk for 32 records.
void BM_RegistryWalk32(benchmark::State& state) {
    Cache();
    HandleObjectInfoRegistry::Cursor cursor;
    for (auto _ : state) {
        int32_t budget = CacheUnloadRing::kStepBudget;
        if (HandleObjectInfoRegistry::Get()->ForEachFrom(cursor, &CountVisit, &budget))
            cursor = HandleObjectInfoRegistry::Cursor();
    }
}
BENCHMARK(BM_RegistryWalk32);

// A steady-state ring step: the ring stays nearly full, so each step drops
// 32 entries from its tail, walks 32 records and sorts its stride and window.
void BM_RingStep(benchmark::State& state) {
    CacheUnloadRing& ring = Cache().GetMainRing();
    for (auto _ : state)
        ring.Step();
    state.counters["queued"] = ring.GetCount();
}
BENCHMARK(BM_RingStep);

// Floor of a full reclamation's lists: one walk over every record.
void BM_RegistryWalkAll(benchmark::State& state) {
    Cache();
    for (auto _ : state) {
        int32_t budget = kRecordCount + 1;
        HandleObjectInfoRegistry::Get()->ForEach(&CountVisit, &budget);
    }
}
BENCHMARK(BM_RegistryWalkAll)->Unit(benchmark::kMicrosecond);

// A full reclamation whose goal is met at once: the two candidate lists are
// built and sorted over every record, and nothing is unloaded.
void BM_FreeMemoryLists(benchmark::State& state) {
    ObjectCacheManager& cache = Cache();
    cache.GetMainRing().Flush();
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.FreeMemory(0, ObjectCacheManager::kAllCategories, nullptr, true));
}
BENCHMARK(BM_FreeMemoryLists)->Unit(benchmark::kMicrosecond);

} // namespace
