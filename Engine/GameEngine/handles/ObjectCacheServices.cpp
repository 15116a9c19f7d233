#include "GameEngine/handles/ObjectCacheServices.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "Platform/win32/Win32.h"

namespace {

// Installed at start-up on the main thread and read by the cache, which
// runs on the main thread as well.
ObjectCacheServices gServices;

}

void SetObjectCacheServices(const ObjectCacheServices& services) {
    gServices = services;
}

const ObjectCacheServices& GetObjectCacheServices() {
    return gServices;
}

uint64_t CacheGetHeapBudget() {
    return gServices.mpGetHeapBudget ? gServices.mpGetHeapBudget() : EngineHeap::GetBudget();
}

uint64_t CacheGetHeapBytesInUse() {
    return gServices.mpGetHeapBytesInUse ? gServices.mpGetHeapBytesInUse() : EngineHeap::GetBytesInUse();
}

GraphicsMemoryInfo CacheGetGraphicsMemoryInfo() {
    return gServices.mpGetGraphicsMemoryInfo ? gServices.mpGetGraphicsMemoryInfo() : GraphicsMemoryInfo{};
}

void CacheReleaseUnusedRenderResources(uint32_t frames) {
    if (gServices.mpReleaseUnusedRenderResources)
        gServices.mpReleaseUnusedRenderResources(frames);
}

void CacheFlushDeferredRenderReleases() {
    if (gServices.mpFlushDeferredRenderReleases)
        gServices.mpFlushDeferredRenderReleases();
}

void CacheCollectScriptGarbage() {
    if (gServices.mpCollectScriptGarbage)
        gServices.mpCollectScriptGarbage();
}

void CacheUnbindScriptObject(void* object, MetaClassDescription* description) {
    if (gServices.mpUnbindScriptObject)
        gServices.mpUnbindScriptObject(object, description);
}

double CacheGetSeconds() {
    if (gServices.mpGetSeconds)
        return gServices.mpGetSeconds();
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return double(counter) * GetSecondsPerCounterTick();
}
