// The render thread builds the overlay frame on its own while the main
// thread submits nothing: a shown overlay reaches it and, with no overlay
// instances in this layer, is handed straight back. The manager is made and
// destroyed again and again while the render thread runs.

#include "GameEngine/core/String.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "Platform/window/Window.h"

#include "../../script/ScriptTestSupport.h"
#include "../../support/WaitUntil.h"
#include "RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class OverlayRenderThread : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        mpWindow = ui::Window::Create({0, 0, 320, 180}, false, 0, &RenderDeviceTestSupport::IgnoreMessages, nullptr);
        mhOverlay = mHeld.Hold("loading.overlay", &mOverlayData);
    }
    void TearDown() override {
        OverlayManager::Destroy();
        mhOverlay.Clear();
        mHeld.Release();
        Renderer::FreeServices();
        Renderer::ReleaseOwnHandles();
        Renderer::ReleaseDevice();
        ui::Window::Destroy(mpWindow);
        ScriptFixture::TearDown();
    }

    // Ends main frames until the render side hands the overlay back.
    bool WaitUntilHandedBack() {
        return WaitUntil([this] {
            OverlayManager::EndMainFrame(false);
            return !IsOverlayShowing(mhOverlay);
        });
    }

    ui::Window* mpWindow = nullptr;
    String mOverlayData;
    HandleBase mhOverlay;
    ScriptTest::HeldObjects mHeld;
};

TEST_F(OverlayRenderThread, OverlaysAreTakenWhileNoFrameArrivesAndShutdownWaitsForTheBuild) {
    ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
    RenderThread::Create();
    RenderThread::ReleaseDevice();
    for (int32_t round = 0; round < 20; ++round) {
        OverlayManager::Create();
        QueueOverlayCommand(mhOverlay, OverlayManager::kShow);
        EXPECT_TRUE(IsOverlayShowing(mhOverlay));
        EXPECT_TRUE(WaitUntilHandedBack()) << round;
        // Left with the render side when the manager goes.
        QueueOverlayBump(mhOverlay, 1.0f);
        OverlayManager::Destroy();
    }
    RenderThread::Shutdown();
}

// The idle render thread prepares an overlay frame every turn, reading the
// render-target table that a change of quality level rebuilds on the main
// thread. It may do so only while it holds the device.
TEST_F(OverlayRenderThread, QualityChangesDoNotRaceTheIdleOverlayFrame) {
    ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
    InitRenderFeatures();
    RenderThread::Create();
    RenderThread::ReleaseDevice();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int32_t changes = 0;
    while (std::chrono::steady_clock::now() < end) {
        SetRenderQualityLevel(changes % 2);
        ++changes;
        RenderThread::ReleaseDevice();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(GetRenderQualityLevel(), (changes - 1) % 2);
    RenderThread::Shutdown();
    DestroyRenderFeatures();
}

} // namespace
