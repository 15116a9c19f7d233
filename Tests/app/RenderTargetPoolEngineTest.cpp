// The render-target pool in the running engine: detached targets queued
// back rejoin the pool when the render thread executes the next frame, the
// script dump lists the pooled ones, and the renderer's shutdown releases
// every target, in use or pooled.

#include "EngineTestSupport.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Direct3D.h"
#include "Platform/d3d9/Resources.h"

#include <string>

namespace {

class RenderTargetPoolEngine : public EngineTest::EngineFixture {};

void CollectText(const TextBuffer::Line& line, void* userData) {
    // Lines arrive without their line break.
    *static_cast<std::string*>(userData) += std::string(line.GetText()) + "\n";
}

TEST_F(RenderTargetPoolEngine, PooledRenderTargetsAreListedByScriptAndReleasedAtShutdown) {
    ASSERT_TRUE(StartEngine());
    RunFrames(1);
    // The frame's owner holds the pool: the main thread once the render
    // thread is idle.
    RenderThread::Flush();
    K3Texture* const glow = AcquireRenderTarget(eRenderTargetUsage_RGBA16F, 320, 180, "Glow", 1);
    K3Texture* const shadow = AcquireRenderTarget(eRenderTargetUsage_ShadowMap16, 512, 512, "Shadow", 1);
    K3Texture* const depth = AcquireRenderTarget(eRenderTargetUsage_Depth, 64, 64, "Depth", 1);
    ASSERT_NE(nullptr, glow);
    ASSERT_NE(nullptr, shadow);
    ASSERT_NE(nullptr, depth);
    d3d9::IDirect3DBaseTexture9* const deviceTextures[] = {glow->GetDeviceTexture(), shadow->GetDeviceTexture(),
                                                       depth->GetDeviceTexture()};
    for (d3d9::IDirect3DBaseTexture9* const texture : deviceTextures)
        texture->AddRef();
    ASSERT_TRUE(ReleaseRenderTarget(shadow));
    QueueRenderTargetRelease(DetachRenderTarget(depth));
    RunFrames(1);

    std::string text;
    ConsoleBase::GetConsole()->AddListener(&CollectText, &text);
    ScriptManager::ExecuteText("RenderTargetDebugDump()");
    ConsoleBase::GetConsole()->RemoveListener(&CollectText, &text);
    EXPECT_EQ("Render Target eRenderTargetUsage_ShadowMap16 (512x512)\n"
              "Render Target eRenderTargetUsage_Depth (64x64)\n",
              text);

    StopEngine();
    for (d3d9::IDirect3DBaseTexture9* const texture : deviceTextures) {
        EXPECT_EQ(1u, texture->RefCount()) << "the pool still holds a target";
        texture->Release();
    }
}

// A device reset in the running engine: the renderer lets the targets in
// use drop their device textures (a device that is not extended refuses to
// reset while default-pool textures live) and makes them again afterwards,
// the same size; frames go on.
TEST_F(RenderTargetPoolEngine, TargetsInUseSurviveADeviceReset) {
    d3d9::StandIn::SetExtendedFactoryPresent(false);
    ASSERT_TRUE(StartEngine());
    RunFrames(1);
    RenderThread::Flush();
    K3Texture* const held = AcquireRenderTarget(eRenderTargetUsage_RGBA8, 96, 48, "Held", 1);
    ASSERT_NE(nullptr, held);
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(nullptr, device);
    device->ClearCalls();

    RenderDevice::ForceReset();
    bool bReset = false;
    for (const d3d9::DeviceCall& call : device->Calls())
        if (call.mKind == d3d9::DeviceCallKind::Reset)
            bReset = call.mResult == d3d9::D3D_OK;
    EXPECT_TRUE(bReset) << "the device was reset";
    ASSERT_NE(nullptr, held->GetDeviceTexture());
    EXPECT_EQ(96u, held->mWidth);
    EXPECT_EQ(48u, held->mHeight);
    RenderThread::Flush();
    EXPECT_TRUE(ReleaseRenderTarget(held));
    RunFrames(1);
    StopEngine();
    d3d9::StandIn::SetExtendedFactoryPresent(true);
}

} // namespace
