#pragma once

// What the object cache asks of the renderer, the script runtime, the heap
// and the clock, one service each (see core/Service.h). The renderer and the
// script runtime sit above this layer and install theirs at start-up; the
// handle layer installs the engine's meters with its own services, and tests
// install meters of their own over them. While a service is not installed:
//   - meters: no budget, nothing in use and a clock standing at 0, so the
//     cache frees nothing for memory pressure and its bursts take no step;
//   - renderer: no dedicated graphics memory (total 0, nothing in use),
//     nothing to release or flush;
//   - script runtime: no garbage to collect, no script object to unbind.

#include "GameEngine/core/Service.h"

#include <cstdint>

class MetaClassDescription;

// Graphics memory as the graphics device reports it. A total of 0 means the
// device shares the heap: its use then counts as heap use.
struct GraphicsMemoryInfo {
    uint64_t mTotal = 0;
    uint64_t mInUse = 0;
};

class ObjectCacheMeters {
public:
    static constexpr const char* kServiceName = "ObjectCacheMeters";

    virtual uint64_t GetHeapBudget() = 0;
    // The whole heap; the engine heap keeps no per-category figures.
    virtual uint64_t GetHeapBytesInUse() = 0;
    // The figure the frame's pressure checks share: meters that know when
    // nothing can have moved it give an earlier reading again.
    virtual uint64_t GetFrameHeapBytesInUse() { return GetHeapBytesInUse(); }
    // A monotonic clock in seconds.
    virtual double GetSeconds() = 0;

protected:
    ~ObjectCacheMeters() = default;
};

// The engine's meters: the engine heap and the performance counter.
// InstallHandleServices installs them; tests derive from them to replace
// single figures.
class EngineObjectCacheMeters : public ObjectCacheMeters {
public:
    uint64_t GetHeapBudget() override;
    uint64_t GetHeapBytesInUse() override;
    double GetSeconds() override;
};

// The engine's meters as the handle layer installs them: the frame's figure
// is read once per frame and thread, and again once the thread itself has
// allocated or freed since (other threads' blocks move the sum at any time
// anyway). Tests that replace figures derive from EngineObjectCacheMeters,
// so their every read stays fresh.
class EngineFrameObjectCacheMeters final : public EngineObjectCacheMeters {
public:
    uint64_t GetFrameHeapBytesInUse() override;
};

class ObjectCacheRenderService {
public:
    static constexpr const char* kServiceName = "ObjectCacheRenderService";

    virtual GraphicsMemoryInfo GetGraphicsMemoryInfo() = 0;
    // Releases render resources unused for the given number of frames.
    virtual void ReleaseUnusedRenderResources(uint32_t frames) = 0;
    // Waits for the render thread, then frees what it queued for release.
    virtual void FlushDeferredRenderReleases() = 0;

protected:
    ~ObjectCacheRenderService() = default;
};

class ObjectCacheScriptService {
public:
    static constexpr const char* kServiceName = "ObjectCacheScriptService";

    // A full script garbage collection.
    virtual void CollectGarbage() = 0;
    // Unbinds the script object bound to an engine object of the given type, if any.
    virtual void UnbindScriptObject(void* object, MetaClassDescription* description) = 0;

protected:
    ~ObjectCacheScriptService() = default;
};

// The services with the defaults filled in.
bool CacheHasMeters();
uint64_t CacheGetHeapBudget();
uint64_t CacheGetHeapBytesInUse();
uint64_t CacheGetFrameHeapBytesInUse();
GraphicsMemoryInfo CacheGetGraphicsMemoryInfo();
void CacheReleaseUnusedRenderResources(uint32_t frames);
void CacheFlushDeferredRenderReleases();
void CacheCollectScriptGarbage();
void CacheUnbindScriptObject(void* object, MetaClassDescription* description);
double CacheGetSeconds();
