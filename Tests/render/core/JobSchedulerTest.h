#pragma once

// Base of the tests whose code runs jobs: the thread context, the event pool
// and a scheduler of two workers for each test.

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

class JobSchedulerTest : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        if (!EventPool::IsInitialized())
            EventPool::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
    }
    void TearDown() override { JobScheduler::Shutdown(); }
};
