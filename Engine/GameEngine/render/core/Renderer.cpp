#include "GameEngine/render/core/Renderer.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/EffectPreloadRecorder.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderPicture.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/ViewSizeService.h"

#include <algorithm>

namespace {

constexpr const char* kBuiltInResourceNames[] = {
    "Static White Texture",
    "Static Black Texture",
};

struct RendererState {
    ui::Window* mpWindow = nullptr;
    bool mbDevice = false;
    bool mbDeviceLost = false;
    bool mbRenderEnabled = true;
    int32_t mRenderDelay = 0;
    uint32_t mFramesRendered = 0;
    uint32_t mRenderFrameCounter = 0;
    // No shader variants or render features are known yet: the services
    // are the settings record and the built-in resource names.
    bool mbServices = false;
    float mRenderSettingsScale = 0.0f;
    std::vector<const char*> mBuiltInResources;
    String mDefaultFontName;
};

RendererState& RendererStateOf() {
    static RendererState state;
    return state;
}

class DeviceContextReset final : public RenderDevice::ResetListener {
public:
    void OnDeviceLost() override {
        ReleaseRenderTargetDeviceObjects();
        if (GFXPlatformContext* const context = GetGFXPlatformContext())
            context->ReleaseDeviceObjects();
    }
    void OnDeviceReset() override {
        if (GFXPlatformContext* const context = GetGFXPlatformContext())
            context->RecreateDeviceObjects();
        RecreateRenderTargets();
    }
};

DeviceContextReset gDeviceContextReset;

} // namespace

void Renderer::RunEarlySetups() {
    // No render-side heap, render state or guarded objects exist yet: the
    // render preferences are tied to their keys.
    RenderDevice::GetRenderPrefs().Register();
    // Before any device object: resources die through these lists.
    K3RenderResourceLists::Create();
    K3GFXResourceLists::Create();
}

bool Renderer::CreateDevice(ui::Window* window) {
    RendererState& state = RendererStateOf();
    if (!window)
        return false;
    if (!RenderDevice::Initialize(window)) {
        const String& failure = RenderDevice::GetFailureText();
        ConsolePrintf("%s", failure.empty() ? "No render device could be made\n" : failure.c_str());
        return false;
    }
    // The device context goes with the device: its buffers and fence
    // queries are released before a reset and made again after it.
    GFXPlatformContext::Create(RenderDevice::GetDevice());
    RenderDevice::AddResetListener(&gDeviceContextReset);
    RenderPicture::Attach(RenderDevice::GetDevice());
    state.mpWindow = window;
    state.mbDevice = true;
    state.mbDeviceLost = false;
    NotifyViewSizeChanged();
    return true;
}

bool Renderer::HasDevice() {
    return RendererStateOf().mbDevice;
}

ui::Window* Renderer::GetWindow() {
    return RendererStateOf().mpWindow;
}

void Renderer::InitializeServices() {
    RendererState& state = RendererStateOf();
    state.mbServices = true;
    // The effect tables first: the render features read the device's
    // capabilities, known since the device was made.
    InitEffectCatalog();
    InitRenderFeatures();
    InitEffectPreloadRecorder();
    state.mRenderSettingsScale = 1.0f;
    state.mBuiltInResources.assign(std::begin(kBuiltInResourceNames), std::end(kBuiltInResourceNames));
    // The built-in geometry, the static textures and the dynamic draw pool
    // over the shared quads; a restart makes what went with the services.
    CreateBuiltInRenderResources();
}

bool Renderer::HasServices() {
    return RendererStateOf().mbServices;
}

float Renderer::GetRenderSettingsScale() {
    return RendererStateOf().mRenderSettingsScale;
}

const std::vector<const char*>& Renderer::GetBuiltInResourceNames() {
    return RendererStateOf().mBuiltInResources;
}

void Renderer::LoadDefaultFont() {
    RendererStateOf().mDefaultFontName = "default.font";
    if (BuiltInTextureService* const textures = Service<BuiltInTextureService>::Get())
        textures->LoadDefaultFont();
}

Font* Renderer::GetDefaultFont() {
    BuiltInTextureService* const textures = Service<BuiltInTextureService>::Get();
    return textures ? textures->GetDefaultFont() : nullptr;
}

const String& Renderer::GetDefaultFontName() {
    return RendererStateOf().mDefaultFontName;
}

uint32_t Renderer::LoadShaderPackages() {
    return K3EffectCache::LoadEffectPacks();
}

void Renderer::SetWindowed(bool bWindowed) {
    RenderDevice::SetWindowed(bWindowed);
}

bool Renderer::IsWindowed() {
    return RenderDevice::IsWindowed();
}

bool Renderer::IsDeviceLost() {
    return RendererStateOf().mbDeviceLost;
}

void Renderer::LoseDevice() {
    RendererState& state = RendererStateOf();
    if (state.mbDevice)
        state.mbDeviceLost = true;
}

bool Renderer::RestoreDevice() {
    RendererState& state = RendererStateOf();
    if (!state.mbDevice)
        return false;
    state.mbDeviceLost = false;
    NotifyViewSizeChanged();
    return true;
}

bool Renderer::BeginFrame() {
    RendererState& state = RendererStateOf();
    if (!state.mbDevice || state.mbDeviceLost)
        return false;
    // A device that was lost and can be reset is reset before the frame.
    RenderDevice::ResetIfPending();
    ++state.mFramesRendered;
    return true;
}

uint32_t Renderer::GetFramesRendered() {
    return RendererStateOf().mFramesRendered;
}

uint32_t Renderer::GetRenderFrameCounter() {
    return RendererStateOf().mRenderFrameCounter;
}

void Renderer::IncrementRenderFrameCounter() {
    ++RendererStateOf().mRenderFrameCounter;
}

void Renderer::SetRenderEnabled(bool bEnabled) {
    RendererStateOf().mbRenderEnabled = bEnabled;
}

bool Renderer::IsRenderEnabled() {
    return RendererStateOf().mbRenderEnabled;
}

void Renderer::RaiseRenderDelay(int32_t frames) {
    int32_t& delay = RendererStateOf().mRenderDelay;
    delay = std::max(delay, frames);
}

int32_t Renderer::GetRenderDelay() {
    return RendererStateOf().mRenderDelay;
}

bool Renderer::IsRendering() {
    const RendererState& state = RendererStateOf();
    return state.mbRenderEnabled && state.mRenderDelay <= 0;
}

bool Renderer::TakeDrawingTurn() {
    RendererState& state = RendererStateOf();
    if (!state.mbRenderEnabled)
        return false;
    if (state.mRenderDelay >= 1) {
        --state.mRenderDelay;
        return false;
    }
    return true;
}

void Renderer::ClearRenderDelay() {
    RendererStateOf().mRenderDelay = 0;
}

bool Renderer::HasSettingCallbacks() {
    return RenderDevice::GetRenderPrefs().mbRegistered;
}

void Renderer::RemoveSettingCallbacks() {
    RenderDevice::GetRenderPrefs().Unregister();
}

void Renderer::ReleaseOwnHandles() {
    RendererStateOf().mDefaultFontName.clear();
    if (BuiltInTextureService* const textures = Service<BuiltInTextureService>::Get())
        textures->ReleaseDefaultFont();
}

namespace {

// What the object cache asks of the renderer: no dedicated graphics memory
// is counted yet and nothing is released by age; the cache frees what waits
// for deletion when it unloads all.
class RendererCacheService final : public ObjectCacheRenderService {
public:
    GraphicsMemoryInfo GetGraphicsMemoryInfo() override { return GraphicsMemoryInfo{}; }
    void ReleaseUnusedRenderResources(uint32_t /*frames*/) override { DynamicDrawData::TrimForMemory(); }
    void FlushDeferredRenderReleases() override { ::FlushDeferredRenderReleases(); }
};

RendererCacheService gRendererCacheService;

// The game window's size and mode reach the device: a new client size
// becomes the window size (a reset follows), Alt+Enter toggles the mode.
class RendererWindowService final : public WindowDeviceService {
public:
    void OnClientSizeChanged(int32_t width, int32_t height) override {
        if (width <= 0 || height <= 0)
            return;
        const Vector2 size{float(width), float(height)};
        const Vector2 current = RenderDevice::GetWindowSize();
        if (size.x != current.x || size.y != current.y)
            RenderDevice::SetWindowSize(size);
    }
    void OnToggleWindowed() override { RenderDevice::ToggleWindowed(true); }
    // The device keeps drawing whether the application is active or not.
    void OnApplicationActivate(bool /*bActive*/) override {}
    bool IsWindowed() override { return RenderDevice::IsWindowed(); }
    WindowPixels GetFullscreenSize() override {
        const Vector2 size = RenderDevice::GetFullscreenSize();
        return {int32_t(size.x), int32_t(size.y)};
    }
    WindowPixels GetRenderWindowSize() override { return Pixels(::GetRenderWindowSize()); }
    WindowPixels GetViewportOffset() override { return Pixels(::GetViewportOffset()); }
    WindowPixels GetViewportSize() override { return Pixels(::GetViewportSize()); }

private:
    static WindowPixels Pixels(const ViewportExtent& extent) { return {extent.mX, extent.mY}; }
};

RendererWindowService gRendererWindowService;

// The job scheduler asks whether a waiting thread is the one that runs
// device jobs (the main thread stands in while no render thread runs, and
// while it holds the device the render thread waits for).
class RendererThreadService final : public RenderingThreadService {
public:
    bool IsRenderingThread() override { return ::IsDeviceJobThread(); }
};

RendererThreadService gRendererThreadService;

}  // namespace

void InstallRenderServices() {
    Service<ObjectCacheRenderService>::Install(gRendererCacheService);
    Service<WindowDeviceService>::Install(gRendererWindowService);
    Service<RenderingThreadService>::Install(gRendererThreadService);
}

void RemoveRenderServices() {
    Service<ObjectCacheRenderService>::Remove(gRendererCacheService);
    Service<WindowDeviceService>::Remove(gRendererWindowService);
    Service<RenderingThreadService>::Remove(gRendererThreadService);
}

void Renderer::FreeServices() {
    RendererState& state = RendererStateOf();
    state.mbServices = false;
    ShutdownEffectPreloadRecorder();
    DestroyRenderFeatures();
    state.mRenderSettingsScale = 0.0f;
    state.mBuiltInResources.clear();
    ReleaseBuiltInRenderResources();
}

void Renderer::ReleaseDevice() {
    RendererState& state = RendererStateOf();
    RenderPicture::Detach();
    DestroyRenderTargetPool();
    DynamicDrawData::DestroyPool();
    FlushDeferredRenderReleases();
    K3EffectCache::Shutdown();
    K3GFXResourceLists::Destroy();
    K3RenderResourceLists::Destroy();
    RenderDevice::RemoveResetListener(&gDeviceContextReset);
    GFXPlatformContext::Destroy();
    RenderDevice::Shutdown();
    state.mpWindow = nullptr;
    state.mbDevice = false;
    state.mbDeviceLost = false;
}
