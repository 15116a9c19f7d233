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
