#pragma once

// The job scheduler, the main-thread call queue and the asynchronous loader,
// started as engine start-up does, for tests that preload resources.

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"

#include <gtest/gtest.h>

namespace SceneTest {

inline void StartAsyncLoading() {
    ASSERT_TRUE(JobScheduler::Initialize(2));
    ASSERT_TRUE(AsyncCallQueue::Initialize());
    InstallContentServices();
    ASSERT_TRUE(AsyncLoadManager::Initialize());
}

inline void StopAsyncLoading() {
    AsyncLoadManager::Shutdown();
    RemoveContentServices();
    AsyncCallQueue::Shutdown();
    JobScheduler::Shutdown();
}

} // namespace SceneTest
