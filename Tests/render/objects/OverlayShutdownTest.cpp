// Overlays shown, bumped and hidden on the main thread while another thread
// builds overlay frames as the render thread does, with the manager made
// and destroyed again and again under the builder: the builder never sees
// a freed manager, and the lists and command queues change hands cleanly.

#include "../../fuzz/OverlayFuzzInputs.h"
#include "../../script/ScriptTestSupport.h"
#include "../../support/WaitUntil.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class OverlayShutdown : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        InstallOverlayInstances();
        mFaded.mParams.mFadeTime = 0.01f;
        mPlain.mParams.mMinDisplayTime = 0.02f;
        mhPlain = mHeld.Hold("plain.overlay", &mPlain);
        mhFaded = mHeld.Hold("faded.overlay", &mFaded);
        mFaded.mParams.mhBackgroundTexture = mHeld.Hold("background.d3dtx", &mBackground);
    }
    void TearDown() override {
        OverlayManager::Destroy();
        RemoveOverlayInstances();
        mFaded.mParams.mhBackgroundTexture.Clear();
        mhPlain.Clear();
        mhFaded.Clear();
        mHeld.Release();
        ScriptFixture::TearDown();
    }

    // First: the overlay's handle members are described as start-up does,
    // with the chore and dialog handle types installed.
    OverlayFuzz::HandleTypes mHandleTypes;
    K3Texture mBackground;
    K3OverlayData mPlain;
    K3OverlayData mFaded;
    HandleBase mhPlain;
    HandleBase mhFaded;
    ScriptTest::HeldObjects mHeld;
};

TEST_F(OverlayShutdown, ShowAndShutdownWhileFramesAreBuilt) {
    std::atomic<bool> bStop{false};
    std::atomic<int32_t> ownedFrames{0};
    std::thread builder([&] {
        while (!bStop.load(std::memory_order_acquire)) {
            LinearHeap heap(65536);
            RenderFrame frame(heap, 2, nullptr);
            K3RenderTargetUsage usage(heap, 0, 0);
            if (OverlayManager::BuildOverlayFrame(frame, usage, 0.004f, 0.6f) == OverlayManager::kOwnsScreen)
                ownedFrames.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int32_t round = 0; round < 200; ++round) {
        OverlayManager::Create();
        QueueOverlayCommand(mhFaded, OverlayManager::kShow);
        QueueOverlayBumpOnHitch(mhPlain, 0.01f);
        for (int32_t frame = 0; frame < 6; ++frame) {
            QueueOverlayBump(mhPlain, 0.005f);
            if (frame == 3)
                QueueOverlayDelayedHide(mhFaded);
            OverlayManager::EndMainFrame(true);
            std::this_thread::yield();
        }
        EXPECT_TRUE(IsOverlayShowing(mhPlain));
        // The first round waits for a frame drawn by the fade's owner.
        if (round == 0)
            EXPECT_TRUE(WaitUntil([&] { return ownedFrames.load() > 0; }));
        OverlayManager::Destroy();
        EXPECT_FALSE(IsOverlayShowing(mhPlain));
    }
    bStop.store(true, std::memory_order_release);
    builder.join();
    EXPECT_GT(ownedFrames.load(), 0);
}

} // namespace
