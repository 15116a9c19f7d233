#pragma once

// The handle records for a test's handle keys: a registry up for the
// scope's life, so that named handles share counted records.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <gtest/gtest.h>

struct HandleRegistryScope {
    HandleRegistryScope() {
        Thread::Initialize();
        EXPECT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
    }
    ~HandleRegistryScope() {
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }
};
