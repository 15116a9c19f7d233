/*
 * Creates, resets, presents with and shuts down the Direct3D 9 device, with its state in one
 * shared ModuleState. Initialize serves both first creation and later resets, depending on whether
 * a device exists. Present notices a lost device and marks it unusable; once the device can be
 * reset, a later Present sets the pending flag, and ResetIfPending then leads through ForceReset
 * back into Initialize. Reset listeners are told before and after, so they can drop and rebuild
 * what a reset destroys. Shutdown releases everything and restores the start values, so Initialize
 * can run again.
 */
#include "GameEngine/render/core/RenderDevice.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/render/core/RenderDeviceState.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/ViewSizeService.h"
#include "Platform/d3d9/Direct3D.h"
#include "Platform/window/Window.h"

#include <algorithm>
#include <cstdio>

// Sets the pointers to null without calling Release, so a reference held through them has to be
// given back elsewhere.
void RenderTextureView::ClearPointers() {
    for (ColorSlot& slot : mColor)
        slot.mpTexture = nullptr;
    mpDepth = nullptr;
}

namespace RenderDeviceDetail {

ModuleState& State() {
    // Built on first call, so it is ready even for code that runs during static initialisation.
    static ModuleState state;
    return state;
}

} // namespace RenderDeviceDetail

namespace {

constexpr size_t kFailureTextSize = 1024;

// Plain pointers that the list doesn't own. It lives outside ModuleState, so listeners stay
// registered through Shutdown and a later Initialize.
std::vector<RenderDevice::ResetListener*>& ResetListeners() {
    static std::vector<RenderDevice::ResetListener*> listeners;
    return listeners;
}

template <class T>
void ReleaseAndClear(T*& object) {
    if (object)
        object->Release();
    // Nulling the caller's pointer makes a second call harmless; the failure paths below rely on
    // that.
    object = nullptr;
}

// The device's hold on its back buffer and depth surface goes before a reset
// (a plain device cannot reset while they are held) and at shutdown.
void ReleaseDeviceSurfaces(RenderDeviceDetail::ModuleState& state) {
    ReleaseAndClear(state.mpBackBuffer);
    ReleaseAndClear(state.mpDepthSurface);
}

// The range is tested first because converting a float that doesn't fit an int is undefined. NaN
// fails both comparisons and gives 0; 1279.9 gives 1279.
int32_t TruncateSize(float value) { return value > 0.0f && value < 2147483648.0f ? int32_t(value) : 0; }

// The first adapter whose HAL capabilities can be read, else adapter 0.
uint32_t ChooseAdapter(d3d9::IDirect3D9& direct3D) {
    const uint32_t count = direct3D.GetAdapterCount();
    for (uint32_t adapter = 0; adapter < count; ++adapter) {
        d3d9::D3DADAPTER_IDENTIFIER9 identifier;
        direct3D.GetAdapterIdentifier(adapter, 0, &identifier);
        d3d9::D3DCAPS9 caps;
        if (d3d9::Succeeded(direct3D.GetDeviceCaps(adapter, d3d9::D3DDEVTYPE_HAL, &caps)))
            return adapter;
    }
    return 0;
}

bool MakeDirect3D(RenderDeviceDetail::ModuleState& state) {
    // On a reset the object that made the device is kept. The query only finds out whether it is
    // the extended kind, and as a successful query adds a reference, that one is released at once.
    if (state.mpDirect3D) {
        void* extended = nullptr;
        if (d3d9::Succeeded(state.mpDirect3D->QueryInterface(d3d9::IID_IDirect3D9Ex, &extended)) && extended) {
            static_cast<d3d9::IDirect3D9Ex*>(extended)->Release();
            state.mbExtendedObject = true;
        }
        return true;
    }
    state.mbExtendedObject = false;
    // A non-zero status means a graphics profiler is attached; the plain object is used then.
    if (d3d9::D3DPERF_GetStatus() == 0) {
        if (const d3d9::Direct3DCreate9ExFunction create = d3d9::FindDirect3DCreate9Ex()) {
            d3d9::IDirect3D9Ex* extended = nullptr;
            if (d3d9::Succeeded(create(d3d9::D3D_SDK_VERSION, &extended)) && extended) {
                // One pointer holds either kind of object. mbExtendedObject records which, and the
                // casts to the extended interface further down depend on it.
                state.mpDirect3D = extended;
                state.mbExtendedObject = true;
                RenderDevice::SetCapability(RenderDevice::eCap_Extended);
            }
        }
    }
    // Reached with no object when a profiler is attached, the extended entry point isn't found, or
    // its creation failed.
    if (!state.mpDirect3D)
        state.mpDirect3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    return state.mpDirect3D != nullptr;
}

// A full-screen size the adapter does not list is replaced by the nearest
// it lists; the window size falls back with it and both are written back.
void SettleFullscreenSize(RenderDeviceDetail::ModuleState& state, d3d9::D3DDISPLAYMODE& mode, bool& bFound) {
    bFound = RenderDevice::FindDisplayMode(&mode, TruncateSize(state.mFullscreenSize.x),
                                           TruncateSize(state.mFullscreenSize.y));
    if (bFound || state.mbWindowed)
        return;
    // Changes the stored size in place. The second lookup then fills the mode for the new size,
    // which supplies the refresh rate.
    RenderDevice::ChooseFullscreenSize(state.mFullscreenSize.x, state.mFullscreenSize.y);
    bFound = RenderDevice::FindDisplayMode(&mode, TruncateSize(state.mFullscreenSize.x),
                                           TruncateSize(state.mFullscreenSize.y));
    if (PropertySet* const preferences = RenderDeviceDetail::LoadedPreferences()) {
        state.mWindowSize = Vector2(RenderDevice::kDefaultWindowWidth, RenderDevice::kDefaultWindowHeight);
        RenderDeviceDetail::WriteSizes(*preferences, state);
    }
}

void BuildPresentParameters(RenderDeviceDetail::ModuleState& state, const d3d9::D3DDISPLAYMODE* fullscreenMode) {
    const Vector2 size = state.mbWindowed ? state.mWindowSize : state.mFullscreenSize;
    // The truncated sizes are stored and published, so the window, the present parameters and
    // other readers work from the same whole numbers.
    state.mBackBufferWidth = TruncateSize(size.x);
    state.mBackBufferHeight = TruncateSize(size.y);
    SetRenderWindowSize(state.mBackBufferWidth, state.mBackBufferHeight);

    d3d9::D3DFORMAT format = state.mAdapterMode.Format;
    // A display format carries no alpha, so the format with alpha is swapped for its counterpart
    // without.
    if (format == d3d9::D3DFMT_A8R8G8B8)
        format = d3d9::D3DFMT_X8R8G8B8;
    // Windowed mode requires a rate of 0. In full screen, 0 stands for the default rate when no
    // listed mode was found.
    const uint32_t refreshRate = state.mbWindowed || !fullscreenMode ? 0 : fullscreenMode->RefreshRate;
    d3d9::D3DPRESENT_PARAMETERS& parameters = state.mParameters;
    parameters = d3d9::D3DPRESENT_PARAMETERS();
    parameters.BackBufferWidth = uint32_t(state.mBackBufferWidth);
    parameters.BackBufferHeight = uint32_t(state.mBackBufferHeight);
    parameters.BackBufferFormat = format;
    parameters.BackBufferCount = 1;
    // Has to stay off while the back buffer is lockable, as Direct3D 9 doesn't allow the two
    // together.
    parameters.MultiSampleType = d3d9::D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = state.mpWindow;
    parameters.Windowed = state.mbWindowed ? 1 : 0;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = d3d9::D3DFMT_D24S8;
    parameters.Flags = d3d9::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    parameters.FullScreen_RefreshRateInHz = refreshRate;
    // A window presents at once; full screen waits for the vertical blank.
    parameters.PresentationInterval = state.mbWindowed ? d3d9::D3DPRESENT_INTERVAL_IMMEDIATE : d3d9::D3DPRESENT_INTERVAL_ONE;

    d3d9::D3DDISPLAYMODEEX& fullscreen = state.mFullscreenMode;
    fullscreen = d3d9::D3DDISPLAYMODEEX();
    // The structure's size in bytes: six members of four bytes each.
    fullscreen.Size = 24;
    // Size, format and rate repeat the present parameters, because the extended calls expect both
    // descriptions to agree in full screen.
    fullscreen.Width = parameters.BackBufferWidth;
    fullscreen.Height = parameters.BackBufferHeight;
    fullscreen.RefreshRate = refreshRate;
    fullscreen.Format = format;
    fullscreen.ScanLineOrdering = d3d9::D3DSCANLINEORDERING_PROGRESSIVE;
}

d3d9::D3DDISPLAYMODEEX* FullscreenModeArgument(RenderDeviceDetail::ModuleState& state) {
    // The extended create and reset calls require null here for a windowed device.
    return state.mbWindowed ? nullptr : &state.mFullscreenMode;
}

bool HasShaderModel2(const d3d9::D3DCAPS9& caps) {
    return d3d9::D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) >= 2 &&
           d3d9::D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) >= 2;
}

d3d9::HRESULT CreateWithFlags(RenderDeviceDetail::ModuleState& state, uint32_t flags) {
    d3d9::IDirect3DDevice9* device = nullptr;
    d3d9::HRESULT result;
    if (state.mbExtendedObject) {
        d3d9::IDirect3DDevice9Ex* extended = nullptr;
        result = static_cast<d3d9::IDirect3D9Ex*>(state.mpDirect3D)
                     ->CreateDeviceEx(state.mAdapter, d3d9::D3DDEVTYPE_HAL, state.mpWindow, flags, &state.mParameters,
                                      FullscreenModeArgument(state), &extended);
        device = extended;
    } else {
        result = state.mpDirect3D->CreateDevice(state.mAdapter, d3d9::D3DDEVTYPE_HAL, state.mpWindow, flags,
                                                &state.mParameters, &device);
    }
    // Null on failure, so CreateDevice can test the pointer after either attempt. The extended
    // flag is set anew with it and can't outlast a device that was given back.
    state.mpDevice = d3d9::Succeeded(result) ? device : nullptr;
    state.mbExtendedDevice = state.mpDevice && state.mbExtendedObject;
    return result;
}

// Hardware vertex processing first unless the preferences forbid it; a
// device below shader model 2 is given back and software vertex processing
// tried. False (with the failure text composed) when neither gives one.
bool CreateDevice(RenderDeviceDetail::ModuleState& state) {
    // Without the preserve flag Direct3D may switch the calling thread's floating-point unit to
    // single precision. The multithreaded flag is needed because a render thread may use the
    // device as well.
    constexpr uint32_t kCommonFlags = d3d9::D3DCREATE_FPU_PRESERVE | d3d9::D3DCREATE_MULTITHREADED;
    if (!state.mbSoftwareVertexProcessing) {
        // A pure device is valid only together with hardware vertex processing, so the software
        // attempt below leaves that flag out.
        const uint32_t flags = kCommonFlags | d3d9::D3DCREATE_PUREDEVICE | d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING;
        if (d3d9::Succeeded(CreateWithFlags(state, flags))) {
            state.mpDevice->GetDeviceCaps(&state.mCaps);
            // Releasing also nulls the pointer, which is what sends control into the software
            // attempt.
            if (!HasShaderModel2(state.mCaps))
                ReleaseAndClear(state.mpDevice);
        }
    }
    if (!state.mpDevice) {
        if (d3d9::Succeeded(CreateWithFlags(state, kCommonFlags | d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING)))
            state.mpDirect3D->GetDeviceCaps(state.mAdapter, d3d9::D3DDEVTYPE_HAL, &state.mCaps);
    }
    if (state.mpDevice && HasShaderModel2(state.mCaps))
        return true;
    // Covers both failures: with no device it does nothing, and a device below shader model 2 is
    // released.
    ReleaseAndClear(state.mpDevice);
    char text[kFailureTextSize];
    std::snprintf(text, sizeof(text), "Failed to create Direct3D Device: %s\nVertex Shader %X, Pixel Shader %X\n",
                  "Unknown Error", state.mCaps.VertexShaderVersion, state.mCaps.PixelShaderVersion);
    // Kept in the state so that GetFailureText can return it after Initialize has failed.
    state.mFailureText = String(text);
    ConsolePrintf("%s", state.mFailureText.c_str());
    return false;
}

// A reset of the live device. False when the device did not come back: it
// stays lost with the reset pending, and its targets, which a failed reset
// leaves missing, are not touched.
bool ResetDevice(RenderDeviceDetail::ModuleState& state) {
    // Cleared before the attempt and set again if it fails, so a later ResetIfPending tries once
    // more.
    state.mbResetPending.store(false);
    // Listeners must let go of their default-pool resources here; a plain device refuses to reset
    // while any are left.
    for (RenderDevice::ResetListener* listener : ResetListeners())
        listener->OnDeviceLost();
    // The device context's dynamic buffers and work queries go with the
    // listeners above once it registers as one.
    d3d9::HRESULT result;
    if (state.mbExtendedDevice)
        result = static_cast<d3d9::IDirect3DDevice9Ex*>(state.mpDevice)
                     ->ResetEx(&state.mParameters, FullscreenModeArgument(state));
    else
        result = state.mpDevice->Reset(&state.mParameters);
    // OnDeviceReset isn't called on this path, so after repeated failures a listener gets
    // OnDeviceLost several times in a row and must cope with that.
    if (!d3d9::Succeeded(result)) {
        state.mbUsable.store(false);
        state.mbResetPending.store(true);
        return false;
    }
    // Set before the listeners run, so one that checks IsDeviceUsable while rebuilding sees a
    // usable device.
    state.mbUsable.store(true);
    for (RenderDevice::ResetListener* listener : ResetListeners())
        listener->OnDeviceReset();
    return true;
}

// Wraps what a live device draws to; false when the device has no targets.
bool TakeDeviceSurfaces(RenderDeviceDetail::ModuleState& state) {
    d3d9::IDirect3DDevice9& device = *state.mpDevice;
    // Both calls add a reference that ReleaseDeviceSurfaces gives back. If the second fails, the
    // surface from the first is released too.
    if (!d3d9::Succeeded(device.GetRenderTarget(0, &state.mpBackBuffer)) || !state.mpBackBuffer ||
        !d3d9::Succeeded(device.GetDepthStencilSurface(&state.mpDepthSurface)) || !state.mpDepthSurface) {
        ReleaseDeviceSurfaces(state);
        return false;
    }
    return true;
}

void ApplyDeviceStates(RenderDeviceDetail::ModuleState& state) {
    // A new or reset device starts from default render states, so these are applied after both
    // creation and reset.
    d3d9::IDirect3DDevice9& device = *state.mpDevice;
    device.SetRenderState(d3d9::D3DRS_LIGHTING, 0);
    device.SetRenderState(d3d9::D3DRS_SCISSORTESTENABLE, 1);
    RenderDeviceDetail::ApplyDeviceCapabilities(state);
    if (RenderDevice::HasCapability(RenderDevice::eCap_Anisotropic)) {
        // Held to what the adapter reports as well as to the renderer's own limit.
        const uint32_t anisotropy = std::min(state.mCaps.MaxAnisotropy, RenderDevice::kMaxAnisotropy);
        for (uint32_t sampler = 0; sampler < RenderDevice::kSamplerCount; ++sampler)
            device.SetSamplerState(sampler, d3d9::D3DSAMP_MAXANISOTROPY, anisotropy);
    }
}

void PlaceWindow(RenderDeviceDetail::ModuleState& state) {
    ui::Window* const window = state.mpWindow;
    // The window may be missing or already destroyed, in which case placement is skipped.
    if (!window || !ui::Window::IsLive(window))
        return;
    if (state.mbWindowed) {
        GameWindow* const gameWindow = GameWindow::Get();
        // The position is restored only if the device draws to the game's own window and not to
        // another one passed in.
        if (gameWindow && gameWindow->GetHandle() == window)
            gameWindow->RestoreWindowPosition();
        // Measured after the position is restored, so a client area that no longer matches the
        // back buffer is put right. A matching one is left alone.
        const ui::Rect client = window->GetClientRect();
        if (client.Width() != state.mBackBufferWidth || client.Height() != state.mBackBufferHeight)
            window->SetClientSize(state.mBackBufferWidth, state.mBackBufferHeight);
    }
    RenderDevice::EvictManagedResources();
    if (!state.mbWindowed)
        RenderDevice::SetFullscreenStyle();
    window->SetForeground();
}

// The render thread's stop and start around a reset: the queued resources
// are handed over and the thread finishes its frames first.
void StopRenderThreadForReset() { RenderThread::Shutdown(); }
void StartRenderThreadAfterReset() { RenderThread::Create(); }

// Hands binding the device and its surfaces, then binds the back buffer and
// depth surface and clears them to black, depth 1 and stencil 0.
void BindAndClearBackBuffer(RenderDeviceDetail::ModuleState& state) {
    // Runs after the device states are applied, since the binding copies the depth-bounds
    // capability and the depth settings at this moment.
    RenderDevice::TargetBindingDevice binding;
    binding.mpDevice = state.mpDevice;
    binding.mpBackBuffer = state.mpBackBuffer;
    binding.mpDepthSurface = state.mpDepthSurface;
    binding.mDepthOnlyColorFormat = state.mDepthOnlyColorFormat;
    binding.mbDepthBounds = RenderDevice::HasCapability(RenderDevice::eCap_DepthBounds);
    binding.mbReversedDepth = state.mbReversedDepth;
    RenderDevice::AttachTargetBinding(binding);
    RenderClearRecord clear;
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
    RenderDevice::BindBackBuffer(clear);
}

} // namespace

// Creates the device on the first call and resets it on later ones. A null window keeps the one
// from before. False means there is no working device yet; if the reset failed or the surfaces
// couldn't be taken, the pending flag is set for another try.
bool RenderDevice::Initialize(ui::Window* window) {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    // A render thread stopped here for a reset is started again once the
    // device is back; none is started that did not run.
    bool bRestartRenderThread = false;
    // The thread is stopped only for an initialised device with a reset pending, as it must not
    // draw while the device resets.
    if (state.mbInitialized && state.mbResetPending.load() && RenderThreadExists()) {
        StopRenderThreadForReset();
        bRestartRenderThread = true;
    }
    // Set again only at the very end, so any early return leaves the device marked as not
    // initialised.
    state.mbInitialized = false;
    // Read on each call, so changed settings take effect with the reset.
    RenderDeviceDetail::ReadSettings(state);
    if (window)
        state.mpWindow = window;

    if (!MakeDirect3D(state))
        return false;
    state.mAdapter = ChooseAdapter(*state.mpDirect3D);

    d3d9::D3DDISPLAYMODE fullscreenMode;
    bool bFoundMode = false;
    if (!state.mbWindowed)
        SettleFullscreenSize(state, fullscreenMode, bFoundMode);
    if (!d3d9::Succeeded(state.mpDirect3D->GetAdapterDisplayMode(state.mAdapter, &state.mAdapterMode))) {
        // Dropped so that the next call starts with a new Direct3D object.
        ReleaseAndClear(state.mpDirect3D);
        state.mbExtendedObject = false;
        return false;
    }

    // The bound targets and every pooled surface go before the device
    // resets (the target pools keep their own).
    RenderDevice::DetachTargetBinding();
    ReleaseDeviceSurfaces(state);
    // Needs the settled sizes and the adapter's current mode from the steps above; both creation
    // and reset read the parameters it fills.
    BuildPresentParameters(state, bFoundMode ? &fullscreenMode : nullptr);

    if (state.mpDevice) {
        const bool bReset = ResetDevice(state);
        // Comes before the failure return, so a thread stopped above runs again even when the
        // reset didn't succeed.
        if (bRestartRenderThread && !RenderThreadExists())
            StartRenderThreadAfterReset();
        if (!bReset)
            return false;
    } else {
        // Keeps the text of an earlier failure from outlasting a creation that works.
        state.mFailureText.clear();
        if (!CreateDevice(state))
            return false;
        state.mbUsable.store(true);
        // Probing and registering callbacks belong to a new device and are not repeated on a
        // reset.
        RenderDeviceDetail::ProbeAdapter(state);
        RenderDeviceDetail::RegisterSettingCallbacks(state);
    }

    if (!TakeDeviceSurfaces(state)) {
        // Lost again before the targets could be taken: try once more later.
        state.mbUsable.store(false);
        state.mbResetPending.store(true);
        return false;
    }
    ApplyDeviceStates(state);
    PlaceWindow(state);
    NotifyViewSizeChanged();
    // A reset requested while the steps above ran is dropped here.
    state.mbResetPending.store(false);
    state.mbInitialized = true;
    BindAndClearBackBuffer(state);
    return true;
}

void RenderDevice::ResetIfPending() {
    // Cheap when nothing is pending: one atomic read.
    if (!RenderDeviceDetail::State().mbResetPending.load())
        return;
    ForceReset();
}

void RenderDevice::ForceReset() {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    // Queued work is finished before the device is tested and reset.
    RenderThread::Flush();
    // Making the device is start-up's business: without one there is
    // nothing to reset.
    if (!state.mpDevice) {
        state.mbResetPending.store(false);
        return;
    }
    const d3d9::HRESULT level = state.mpDevice->TestCooperativeLevel();
    // D3D_OK lets a reset through on a healthy device, for instance after a settings change.
    // D3DERR_DEVICENOTRESET means a lost device can now be brought back.
    if (level != d3d9::D3D_OK && level != d3d9::D3DERR_DEVICENOTRESET) {
        // Still lost: presentation asks again once it can be reset.
        state.mbResetPending.store(false);
        return;
    }
    // Null keeps the current window. The result isn't passed on; a failed reset leaves the pending
    // flag set.
    Initialize(nullptr);
}

// Works in two phases: a usable device presents, and an unusable one is only tested until it can
// be reset. Nothing is shown during the second phase.
void RenderDevice::Present() {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    d3d9::IDirect3DDevice9* const device = state.mpDevice;
    if (!device)
        return;
    if (state.mbUsable.load()) {
        d3d9::HRESULT result;
        if (state.mbExtendedDevice)
            result = static_cast<d3d9::IDirect3DDevice9Ex*>(device)->PresentEx(nullptr, nullptr, state.mpWindow, nullptr, 0);
        else
            result = device->Present(nullptr, nullptr, state.mpWindow, nullptr);
        // Only a lost device ends the first phase; other results leave the usable flag as it is.
        if (result == d3d9::D3DERR_DEVICELOST)
            state.mbUsable.store(false);
        return;
    }
    if (device->TestCooperativeLevel() == d3d9::D3DERR_DEVICENOTRESET) {
        // The reset itself is left to ResetIfPending. With the usable flag true again, the next
        // call presents rather than tests.
        state.mbResetPending.store(true);
        state.mbUsable.store(true);
    }
}

void RenderDevice::WaitForVerticalBlank() {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    // Waiting for the blank exists only on the extended interface; on a plain or unusable device
    // this returns at once.
    if (state.mpDevice && state.mbExtendedDevice && state.mbUsable.load())
        static_cast<d3d9::IDirect3DDevice9Ex*>(state.mpDevice)->WaitForVBlank(0);
}

bool RenderDevice::BeginScene() {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    // False also means a scene is already open. Scenes don't nest, so a caller that gets false
    // must not end the scene that another caller began.
    if (!state.mpDevice || state.mbInScene)
        return false;
    state.mpDevice->BeginScene();
    state.mbInScene = true;
    return true;
}

void RenderDevice::EndScene() {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    if (!state.mpDevice || !state.mbInScene)
        return;
    state.mpDevice->EndScene();
    // The next scene then sets its targets again rather than relying on a remembered binding.
    RenderDevice::ForgetBoundTargets();
    state.mbInScene = false;
}

// Releases in order of dependence: the target binding and surfaces first, then the device, then
// the Direct3D object that made it. The setting callbacks go first of all, so a settings change
// can't reach a device that is being taken down.
bool RenderDevice::Shutdown() {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    // Cursors drop their textures before this (their owner sits above the
    // device).
    RenderDeviceDetail::RemoveSettingCallbacks(state);
    RenderDevice::DetachTargetBinding();
    ReleaseDeviceSurfaces(state);
    if (state.mpDevice)
        state.mpDevice->EvictManagedResources();
    ReleaseAndClear(state.mpDevice);
    ReleaseAndClear(state.mpDirect3D);
    // The window is the caller's; the next device is given one.
    state.mpWindow = nullptr;
    state.mbExtendedObject = false;
    state.mbInitialized = false;
    state.mbResetPending.store(false);
    // True is the start value: Present tests the device pointer first, so the flag doesn't matter
    // while there is none.
    state.mbUsable.store(true);
    state.mbInScene = false;
    // A device made after this starts from the start values, as in a new
    // process; it may sit on another adapter.
    state.mCapabilities = 0;
    state.mbWindowed = true;
    state.mWindowSize = Vector2(kDefaultWindowWidth, kDefaultWindowHeight);
    state.mFullscreenSize = Vector2(kDefaultFullscreenWidth, kDefaultFullscreenHeight);
    state.mbSoftwareVertexProcessing = false;
    state.mFailureText.clear();
    ClearRenderWindowSize();
    return true;
}

void RenderDevice::EvictManagedResources() {
    if (d3d9::IDirect3DDevice9* const device = RenderDeviceDetail::State().mpDevice)
        device->EvictManagedResources();
}

void RenderDevice::SetGamma(float gamma) {
    float& stored = RenderDeviceDetail::State().mGamma;
    if (stored != gamma)
        stored = gamma;
}

float RenderDevice::GetGamma() { return RenderDeviceDetail::State().mGamma; }

void RenderDevice::BeginPerfEvent(int32_t colorIndex, const char* name) {
    // Events nest, so each call needs a matching EndPerfEvent. A null name is passed as an empty
    // string.
    d3d9::D3DPERF_BeginEvent(GetPerfEventColor(colorIndex), name ? name : "");
}

void RenderDevice::EndPerfEvent() { d3d9::D3DPERF_EndEvent(); }

// These getters add no reference and return null while there is no device. The surfaces are
// replaced on each reset, so fetch them again instead of keeping them.
d3d9::IDirect3DDevice9* RenderDevice::GetDevice() { return RenderDeviceDetail::State().mpDevice; }
d3d9::IDirect3DSurface9* RenderDevice::GetBackBufferSurface() { return RenderDeviceDetail::State().mpBackBuffer; }
d3d9::IDirect3DSurface9* RenderDevice::GetDepthSurface() { return RenderDeviceDetail::State().mpDepthSurface; }
ui::Window* RenderDevice::GetWindow() { return RenderDeviceDetail::State().mpWindow; }
bool RenderDevice::IsInitialized() { return RenderDeviceDetail::State().mbInitialized; }
bool RenderDevice::IsResetPending() { return RenderDeviceDetail::State().mbResetPending.load(); }
// Only marks the request; the reset happens at the next ResetIfPending.
void RenderDevice::SetResetPending() { RenderDeviceDetail::State().mbResetPending.store(true); }
bool RenderDevice::IsDeviceUsable() { return RenderDeviceDetail::State().mbUsable.load(); }
bool RenderDevice::IsInScene() { return RenderDeviceDetail::State().mbInScene; }
bool RenderDevice::IsReversedDepth() { return RenderDeviceDetail::State().mbReversedDepth; }
const String& RenderDevice::GetFailureText() { return RenderDeviceDetail::State().mFailureText; }

void RenderDevice::AddResetListener(ResetListener* listener) {
    std::vector<ResetListener*>& listeners = ResetListeners();
    // Null and repeated listeners are ignored, so each one is called once per reset step. Don't
    // add or remove listeners from inside a callback: ResetDevice is walking this list at that
    // moment.
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void RenderDevice::RemoveResetListener(ResetListener* listener) {
    std::vector<ResetListener*>& listeners = ResetListeners();
    // Removing one that isn't listed does nothing. A listener must be removed before it is
    // destroyed, as the list holds a plain pointer to it.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}
