#pragma once

// The handle registry and the object cache of the file-reading benchmarks,
// started once and kept for the process.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"

inline void StartBenchHandles() {
    static const bool started = [] {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        new ObjectCacheManager();
        return true;
    }();
    (void)started;
}

// The object registered under a cache name and held loaded; the registry
// deletes it through its type.
template <class T>
Handle<T> HoldBenchObject(const char* name, T* object) {
    Handle<T> handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)), object,
                                               GetMetaClassDescription<T>());
    return handle;
}
