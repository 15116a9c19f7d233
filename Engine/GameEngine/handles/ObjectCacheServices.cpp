#include "GameEngine/handles/ObjectCacheServices.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "Platform/win32/Win32.h"

namespace {

ObjectCacheMeters& Meters() {
    static EngineObjectCacheMeters engineMeters;
    ObjectCacheMeters* const installed = Service<ObjectCacheMeters>::Get();
    return installed ? *installed : engineMeters;
}

}  // namespace

uint64_t EngineObjectCacheMeters::GetHeapBudget() { return EngineHeap::GetBudget(); }

uint64_t EngineObjectCacheMeters::GetHeapBytesInUse() { return EngineHeap::GetBytesInUse(); }

double EngineObjectCacheMeters::GetSeconds() {
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return double(counter) * GetSecondsPerCounterTick();
}

uint64_t CacheGetHeapBudget() { return Meters().GetHeapBudget(); }

uint64_t CacheGetHeapBytesInUse() { return Meters().GetHeapBytesInUse(); }

double CacheGetSeconds() { return Meters().GetSeconds(); }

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
