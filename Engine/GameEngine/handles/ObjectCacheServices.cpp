/*
 * Gives the object cache its figures and side services: each Cache function looks up the installed
 * service afresh on every call and forwards to it, or gives a neutral answer when there is none,
 * so callers need no checks of their own. The engine's own meters read the engine heap and the
 * performance counter. The frame reading is the only state kept here, one per thread, so it needs
 * no lock.
 */
#include "GameEngine/handles/ObjectCacheServices.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "Platform/win32/Win32.h"

uint64_t EngineObjectCacheMeters::GetHeapBudget() { return EngineHeap::GetBudget(); }

uint64_t EngineObjectCacheMeters::GetHeapBytesInUse() { return EngineHeap::GetBytesInUse(); }

namespace {

struct FrameHeapReading {
    int32_t mFrame = 0;
    int64_t mThreadBytes = 0;
    uint64_t mInUse = 0;
    // Needed because a first call at frame 0 with 0 thread bytes would otherwise match the
    // defaults and return 0 as a reading.
    bool mbRead = false;
};

thread_local FrameHeapReading tFrameHeapReading;

} // namespace

uint64_t EngineFrameObjectCacheMeters::GetFrameHeapBytesInUse() {
    FrameHeapReading& reading = tFrameHeapReading;
    const int32_t frame = FrameTimer::GetFrameCounter();
    const int64_t threadBytes = EngineHeap::GetThreadBytesInUse();
    // With a reading taken at frame 7 and 1000 thread bytes, a second call in that frame reuses
    // it; once the thread holds 1064 bytes, or frame 8 begins, the heap is read again.
    if (!reading.mbRead || reading.mFrame != frame || reading.mThreadBytes != threadBytes) {
        reading.mInUse = GetHeapBytesInUse();
        reading.mFrame = frame;
        reading.mThreadBytes = threadBytes;
        reading.mbRead = true;
    }
    return reading.mInUse;
}

double EngineObjectCacheMeters::GetSeconds() {
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    // The conversion comes before the scaling, so fractions of a second survive.
    return double(counter) * GetSecondsPerCounterTick();
}

bool CacheHasMeters() { return Service<ObjectCacheMeters>::IsInstalled(); }

uint64_t CacheGetHeapBudget() {
    ObjectCacheMeters* const meters = Service<ObjectCacheMeters>::Get();
    return meters ? meters->GetHeapBudget() : 0;
}

uint64_t CacheGetHeapBytesInUse() {
    ObjectCacheMeters* const meters = Service<ObjectCacheMeters>::Get();
    return meters ? meters->GetHeapBytesInUse() : 0;
}

uint64_t CacheGetFrameHeapBytesInUse() {
    ObjectCacheMeters* const meters = Service<ObjectCacheMeters>::Get();
    return meters ? meters->GetFrameHeapBytesInUse() : 0;
}

double CacheGetSeconds() {
    ObjectCacheMeters* const meters = Service<ObjectCacheMeters>::Get();
    return meters ? meters->GetSeconds() : 0.0;
}

GraphicsMemoryInfo CacheGetGraphicsMemoryInfo() {
    ObjectCacheRenderService* const render = Service<ObjectCacheRenderService>::Get();
    return render ? render->GetGraphicsMemoryInfo() : GraphicsMemoryInfo{};
}

void CacheReleaseUnusedRenderResources(uint32_t frames) {
    if (ObjectCacheRenderService* const render = Service<ObjectCacheRenderService>::Get())
        render->ReleaseUnusedRenderResources(frames);
}

void CacheFlushDeferredRenderReleases() {
    if (ObjectCacheRenderService* const render = Service<ObjectCacheRenderService>::Get())
        render->FlushDeferredRenderReleases();
}

void CacheCollectScriptGarbage() {
    if (ObjectCacheScriptService* const script = Service<ObjectCacheScriptService>::Get())
        script->CollectGarbage();
}

void CacheUnbindScriptObject(void* object, MetaClassDescription* description) {
    if (ObjectCacheScriptService* const script = Service<ObjectCacheScriptService>::Get())
        script->UnbindScriptObject(object, description);
}
