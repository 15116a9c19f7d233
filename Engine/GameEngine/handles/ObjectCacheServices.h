#pragma once

// What the object cache asks of the heap, the renderer, the script runtime
// and the clock. The renderer and the script runtime sit above this layer
// and install their parts when they start; until then the defaults stand:
//   - heap budget and bytes in use: the engine heap;
//   - graphics memory: none dedicated (total 0, nothing in use);
//   - render-resource releases, script garbage collection and script
//     unbinding: nothing to do;
//   - seconds: the performance counter.
// Tests replace any entry to feed their own figures. A null entry means the
// default.

#include <cstdint>

class MetaClassDescription;

// Graphics memory as the graphics device reports it. A total of 0 means the
// device shares the heap: its use then counts as heap use.
struct GraphicsMemoryInfo {
    uint64_t mTotal = 0;
    uint64_t mInUse = 0;
};

struct ObjectCacheServices {
    uint64_t (*mpGetHeapBudget)() = nullptr;
    // The whole heap; the engine heap keeps no per-category figures.
    uint64_t (*mpGetHeapBytesInUse)() = nullptr;
    GraphicsMemoryInfo (*mpGetGraphicsMemoryInfo)() = nullptr;
    // Releases render resources unused for the given number of frames.
    void (*mpReleaseUnusedRenderResources)(uint32_t frames) = nullptr;
    // Waits for the render thread, then frees what it queued for release.
    void (*mpFlushDeferredRenderReleases)() = nullptr;
    // A full script garbage collection.
    void (*mpCollectScriptGarbage)() = nullptr;
    // Unbinds the script object bound to an engine object, if any.
    void (*mpUnbindScriptObject)(void* object, MetaClassDescription* description) = nullptr;
    // A monotonic clock in seconds (the performance counter).
    double (*mpGetSeconds)() = nullptr;
};

// Replaces every entry; null entries take the defaults.
void SetObjectCacheServices(const ObjectCacheServices& services);
const ObjectCacheServices& GetObjectCacheServices();

// The entries with the defaults filled in.
uint64_t CacheGetHeapBudget();
uint64_t CacheGetHeapBytesInUse();
GraphicsMemoryInfo CacheGetGraphicsMemoryInfo();
void CacheReleaseUnusedRenderResources(uint32_t frames);
void CacheFlushDeferredRenderReleases();
void CacheCollectScriptGarbage();
void CacheUnbindScriptObject(void* object, MetaClassDescription* description);
double CacheGetSeconds();
