#pragma once

// The handle registry that property sets' handles live in, made once per
// benchmark process.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

namespace BenchSupport {

inline void SetUpHandleRuntime() {
    static const bool done = [] {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        return true;
    }();
    (void)done;
}

} // namespace BenchSupport
