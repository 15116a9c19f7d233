#pragma once

// A test with the handle registry up: the main thread's context, the
// registry with its services and its null record, taken down again in the
// reverse order. Derived fixtures call these from their own SetUp and
// TearDown around what they add.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <gtest/gtest.h>

// The registry up and down, for fixtures built on another base.
inline void StartHandleRegistry() {
    Thread::Initialize();
    ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
}

inline void StopHandleRegistry() {
    HandleObjectInfoRegistry::DestroyNullRecord();
    HandleObjectInfoRegistry::Shutdown();
    RemoveHandleServices();
}

class HandleRegistryFixture : public testing::Test {
protected:
    void SetUp() override { StartHandleRegistry(); }
    void TearDown() override { StopHandleRegistry(); }
};
