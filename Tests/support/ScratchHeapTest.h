#pragma once

// Fixture base for tests of the per-thread scratch heap: the test thread as
// main thread with a fresh heap of a chosen size, and the heap it had put
// back afterwards.

#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <gtest/gtest.h>

#include <cstdint>

class ScratchHeapTest : public testing::Test {
protected:
    void SetUp() override {
        if (!Thread::IsMainThread()) {
            Thread::Shutdown();
            Thread::Initialize();
        }
        mSavedCapacity = Thread::GetMainContext()->tempHeap.capacity;
    }
    void TearDown() override {
        ThreadTempHeap::Destroy();
        if (mSavedCapacity > 0)
            ThreadTempHeap::Create(mSavedCapacity);
    }

    static void UseScratchHeap(uint32_t size) {
        ThreadTempHeap::Destroy();
        ThreadTempHeap::Create(size);
    }

private:
    uint32_t mSavedCapacity = 0;
};
