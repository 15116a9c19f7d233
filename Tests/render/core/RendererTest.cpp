#include "GameEngine/render/core/Renderer.h"

#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Surface.h"
#include "Platform/window/Window.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include "../../resources/LocationTestSupport.h"
#include "../../support/ConsoleCapture.h"
#include "RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// A frame as the scene layer would record one with nothing but the back
// buffer cleared to the background colour: true when the device was ready.
bool RecordClearFrame() {
    if (!Renderer::BeginFrame())
        return false;
    if (RenderThread::BeginRenderFrame()) {
        RenderFrame& frame = *GetBuildingRenderFrame();
        const ViewportExtent window = GetRenderWindowSize();
        K3RenderTargetUsage usage(*frame.mpHeap, window.mX, window.mY);
        RenderView* const view = frame.CreateView(frame.CreateScene(RenderSceneDesc()), RenderViewDesc());
        RenderPassDesc clear;
        clear.mbBackBuffer = true;
        clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
        view->CreateAndAddPass(clear, usage);
        frame.Prepare(usage);
    }
    RenderThread::EndFrame();
    return true;
}

class RendererTest : public testing::Test {
protected:
    void SetUp() override {
        mpWindow = ui::Window::Create({0, 0, 320, 180}, false, 0, &RenderDeviceTestSupport::IgnoreMessages, nullptr);
    }
    void TearDown() override {
        Renderer::FreeServices();
        Renderer::ReleaseOwnHandles();
        Renderer::ReleaseDevice();
        Renderer::SetWindowed(true);
        Renderer::SetRenderEnabled(true);
        ui::Window::Destroy(mpWindow);
    }
    ui::Window* mpWindow = nullptr;
};

// A lost device begins no frame until restored; without a device nothing can
// be begun or restored.
TEST_F(RendererTest, FramesBeginOnlyWhileADeviceExistsAndIsNotLost) {
    EXPECT_FALSE(Renderer::CreateDevice(nullptr));
    EXPECT_FALSE(Renderer::BeginFrame());
    EXPECT_FALSE(Renderer::RestoreDevice());
    Renderer::LoseDevice();
    EXPECT_FALSE(Renderer::IsDeviceLost());

    ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
    EXPECT_EQ(mpWindow, Renderer::GetWindow());
    const uint32_t before = Renderer::GetFramesRendered();
    EXPECT_TRUE(Renderer::BeginFrame());
    Renderer::LoseDevice();
    EXPECT_TRUE(Renderer::IsDeviceLost());
    EXPECT_FALSE(Renderer::BeginFrame());
    EXPECT_TRUE(Renderer::RestoreDevice());
    EXPECT_FALSE(Renderer::IsDeviceLost());
    EXPECT_TRUE(Renderer::BeginFrame());
    EXPECT_EQ(before + 2, Renderer::GetFramesRendered());

    Renderer::LoseDevice();
    Renderer::ReleaseDevice();
    EXPECT_FALSE(Renderer::HasDevice());
    EXPECT_FALSE(Renderer::IsDeviceLost());
    EXPECT_EQ(nullptr, Renderer::GetWindow());
}

// Each frame is recorded into a slot, executed (the back buffer cleared to
// the background colour), presented and fenced: on the render thread, or
// inline in EndFrame with multithreading off.
TEST_F(RendererTest, FramesAreExecutedOnTheRenderThreadAndPresented) {
    for (const bool bMultithreaded : {true, false}) {
        SCOPED_TRACE(bMultithreaded);
        ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
        d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
        ASSERT_NE(device, nullptr);
        SetBackgroundColor(Color(1.0f, 0.5f, 0.0f, 1.0f));
        RenderThread::Create();
        RenderThread::SetMultithreaded(bMultithreaded);
        const uint32_t before = device->PresentCount();
        GFXPlatformContext* const context = GetGFXPlatformContext();
        ASSERT_NE(context, nullptr);
        const uint32_t fenceBefore = context->GetNextFence();

        constexpr int kFrames = 8;
        for (int frame = 0; frame < kFrames; ++frame)
            EXPECT_TRUE(RecordClearFrame());
        RenderThread::Flush();
        EXPECT_GE(device->PresentCount(), before + kFrames);
        // Every executed frame ends with a fence of the device context.
        EXPECT_GE(context->GetNextFence(), fenceBefore + kFrames);
        d3d9::D3DCOLOR colour = 0;
        ASSERT_TRUE(d3d9::ReadColour(*RenderDevice::GetBackBufferSurface(), 3, 2, colour));
        EXPECT_EQ(colour & 0x00FFFFFFu, 0x00FF7F00u);

        RenderThread::Shutdown();
        RenderThread::SetMultithreaded(true);
        SetBackgroundColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        Renderer::ReleaseDevice();
    }
}

// A device lost while frames run shows nothing until it can be reset; the
// next frame resets it (with the render thread stopped meanwhile) and frames
// are presented again, bound to the new back buffer.
TEST_F(RendererTest, ALostDeviceIsResetBeforeAFrameAndPresentsAgain) {
    ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    RenderThread::Create();
    const auto runFrames = [](int count) {
        for (int frame = 0; frame < count; ++frame)
            RecordClearFrame();
        RenderThread::Flush();
    };
    runFrames(2);
    const uint32_t beforeLoss = device->PresentCount();
    EXPECT_GE(beforeLoss, 2u);

    device->LoseDevice();
    // The first present finds the device lost, the next poll that it can be
    // reset; nothing is shown meanwhile.
    runFrames(2);
    EXPECT_EQ(device->PresentCount(), beforeLoss);
    EXPECT_TRUE(RenderDevice::IsResetPending());

    runFrames(3);
    EXPECT_FALSE(device->IsLost());
    EXPECT_FALSE(RenderDevice::IsResetPending());
    EXPECT_TRUE(RenderThreadExists());
    EXPECT_GE(device->PresentCount(), beforeLoss + 3);
    EXPECT_EQ(device->State().mpRenderTargets[0], RenderDevice::GetBackBufferSurface());
    RenderThread::Shutdown();
}

// A restart frees the services and starts them again over the same device;
// the early set-ups tie the render preferences to their keys again, once the
// preferences are loaded.
TEST_F(RendererTest, ServicesAndSetupsStartAgainOnARestart) {
    Renderer::RunEarlySetups();
    EXPECT_FALSE(Renderer::HasSettingCallbacks()) << "nothing to tie to yet";
    RenderDeviceTestSupport::PreferencesScope preferences;
    Renderer::RunEarlySetups();
    ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
    Renderer::InitializeServices();
    Renderer::LoadDefaultFont();
    EXPECT_TRUE(Renderer::HasSettingCallbacks());
    EXPECT_EQ(1.0f, Renderer::GetRenderSettingsScale());
    EXPECT_EQ("default.font", Renderer::GetDefaultFontName().ToStdString());
    // The effect tables and the render features start with the services,
    // the features from the device's capabilities.
    ASSERT_NE(GetEffectDescription(eEffectKind_Mesh), nullptr);
    EXPECT_EQ(0x1Fu, GetEffectDescription(eEffectKind_Mesh)->mAllowedStatic[eEffectQuality_High]);
    EXPECT_EQ(0, GetRenderQualityLevel());
    EXPECT_EQ(RenderDevice::HasCapability(RenderDevice::eCap_ReadableDepthStencil),
              IsRenderFeatureEnabled(eRenderFeature_LinearDepth));
    SetRenderFeatureEnabled(eRenderFeature_Glow, false);
    // The built-in geometry comes with the services, and the dynamic draw
    // pool over its quads.
    EXPECT_TRUE(DynamicDrawData::PoolExists());
    EXPECT_NE(GetBuiltInVertexState(eBuiltInMesh_QuadCorners, 1), nullptr);
    EXPECT_NE(GetQuadListIndices(), nullptr);

    Renderer::RemoveSettingCallbacks();
    Renderer::ReleaseOwnHandles();
    Renderer::FreeServices();
    EXPECT_FALSE(DynamicDrawData::PoolExists());
    EXPECT_EQ(GetBuiltInVertexState(eBuiltInMesh_QuadCorners, 1), nullptr);
    EXPECT_FALSE(Renderer::HasSettingCallbacks());
    EXPECT_FALSE(Renderer::HasServices());
    EXPECT_TRUE(Renderer::GetBuiltInResourceNames().empty());
    EXPECT_TRUE(Renderer::GetDefaultFontName().empty());
    EXPECT_TRUE(Renderer::HasDevice());
    EXPECT_EQ(-1, GetRenderQualityLevel());

    Renderer::RunEarlySetups();
    Renderer::InitializeServices();
    EXPECT_TRUE(Renderer::HasSettingCallbacks());
    EXPECT_TRUE(Renderer::HasServices());
    EXPECT_EQ(1.0f, Renderer::GetRenderSettingsScale());
    ASSERT_EQ(2u, Renderer::GetBuiltInResourceNames().size());
    EXPECT_STREQ("Static White Texture", Renderer::GetBuiltInResourceNames()[0]);
    EXPECT_STREQ("Static Black Texture", Renderer::GetBuiltInResourceNames()[1]);
    EXPECT_TRUE(IsRenderFeatureEnabled(eRenderFeature_Glow)) << "the restart's features are the defaults";
    EXPECT_TRUE(DynamicDrawData::PoolExists());
    Renderer::RemoveSettingCallbacks();
}

class ShaderPackageTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        CreateMasterLocation();
        K3EffectCache::Shutdown();
        K3EffectCache::Create();
    }
    void TearDown() override {
        K3EffectCache::Shutdown();
        TempFolderTest::TearDown();
    }

    // The announcements among the console's lines (the files are no packs,
    // so each is also refused).
    static std::string Announcements(const ConsoleCapture& console) {
        std::string text;
        for (const ConsoleCapture::Line& line : console.Lines())
            if (line.mText.starts_with("Loading shader package "))
                text += line.mText + "\n";
        return text;
    }

    // Mounts a folder holding the files under "<>" at the priority.
    void Mount(const std::string& name, int32_t priority, std::initializer_list<const char*> files) {
        const std::string folder = Folder(name);
        for (const char* file : files)
            WriteFile(folder + file, file);
        Ptr<ResourceConcreteLocation> location;
        ResourceConcreteLocation_Directory::Create(location, Symbol((name + "/").c_str()), String(folder), false);
        ASSERT_TRUE(location);
        GetMasterLocation()->AddChild(Symbol(name.c_str()), priority, location);
    }
};

// Every package is announced once, whatever the case of its extension and
// however many locations hold it, in the order of the names' symbols; other
// files are not packages.
TEST_F(ShaderPackageTest, AnnouncesEachPackageOnceInNameSymbolOrder) {
    Mount("game", 1, {"world.k3fxpack", "ui.K3FXPACK", "world.k3fxpack.bak", "notes.txt"});
    Mount("patch", 2, {"world.k3fxpack", "fx.k3fxpack"});
    std::vector<std::string> names = {"fx.k3fxpack", "ui.K3FXPACK", "world.k3fxpack"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Symbol(a.c_str()) < Symbol(b.c_str()); });
    ConsoleCapture console;
    EXPECT_EQ(3u, Renderer::LoadShaderPackages());
    EXPECT_EQ("Loading shader package " + names[0] + "\n" + "Loading shader package " + names[1] + "\n" +
                  "Loading shader package " + names[2] + "\n",
              Announcements(console));
}

TEST_F(ShaderPackageTest, FindsNothingWithoutPackages) {
    Mount("game", 1, {"readme.txt"});
    ConsoleCapture console;
    EXPECT_EQ(0u, Renderer::LoadShaderPackages());
    EXPECT_EQ("", console.Text());
}

// The job scheduler learns from the render services which thread runs
// device jobs: the main thread while no render thread runs, then the render
// thread, save while the main thread holds the device (before its first
// frame goes, and after a flush took the device back).
TEST(RenderServices, TellTheJobSchedulerWhichThreadRunsDeviceJobs) {
    Thread::Initialize();
    InstallRenderServices();
    RenderingThreadService* const service = Service<RenderingThreadService>::Get();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->IsRenderingThread());
    RenderThread::Create();
    EXPECT_TRUE(service->IsRenderingThread());
    RenderThread::EndFrame();
    EXPECT_FALSE(service->IsRenderingThread());
    bool bOther = true;
    std::thread([&] { bOther = service->IsRenderingThread(); }).join();
    EXPECT_FALSE(bOther);
    RenderThread::Flush();
    EXPECT_TRUE(service->IsRenderingThread());
    std::thread([&] { bOther = service->IsRenderingThread(); }).join();
    EXPECT_FALSE(bOther);
    RenderThread::Shutdown();
    EXPECT_TRUE(service->IsRenderingThread());
    RemoveRenderServices();
    EXPECT_EQ(Service<RenderingThreadService>::Get(), nullptr);
}

} // namespace
