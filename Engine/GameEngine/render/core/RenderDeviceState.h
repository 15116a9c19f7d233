#pragma once

// The render device's module state, shared by its source files only.

#include "GameEngine/core/String.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "Platform/d3d9/D3D9.h"

#include <atomic>

class PropertySet;

namespace RenderDeviceDetail {

struct ModuleState {
    d3d9::IDirect3D9* mpDirect3D = nullptr;
    // The same object when the system has the extended one; not a second
    // reference.
    bool mbExtendedObject = false;
    d3d9::IDirect3DDevice9* mpDevice = nullptr;
    // Made through the extended object: reset and present take the Ex forms.
    bool mbExtendedDevice = false;
    uint32_t mAdapter = 0;
    d3d9::D3DDISPLAYMODE mAdapterMode;
    d3d9::D3DCAPS9 mCaps;
    d3d9::D3DPRESENT_PARAMETERS mParameters;
    d3d9::D3DDISPLAYMODEEX mFullscreenMode;
    ui::Window* mpWindow = nullptr;
    bool mbWindowed = true;
    Vector2 mWindowSize{RenderDevice::kDefaultWindowWidth, RenderDevice::kDefaultWindowHeight};
    Vector2 mFullscreenSize{RenderDevice::kDefaultFullscreenWidth, RenderDevice::kDefaultFullscreenHeight};
    bool mbSoftwareVertexProcessing = false;
    int32_t mBackBufferWidth = 0;
    int32_t mBackBufferHeight = 0;
    bool mbInitialized = false;
    std::atomic<bool> mbResetPending{false};
    std::atomic<bool> mbUsable{true};
    bool mbInScene = false;
    bool mbReversedDepth = false;
    uint32_t mCapabilities = 0;
    d3d9::D3DFORMAT mSurfaceFormats[RenderDevice::kSurfaceFormatCount] = {};
    d3d9::D3DFORMAT mDepthOnlyColorFormat = d3d9::D3DFMT_A8R8G8B8;
    // References the device holds on its own surfaces while it is usable.
    d3d9::IDirect3DSurface9* mpBackBuffer = nullptr;
    d3d9::IDirect3DSurface9* mpDepthSurface = nullptr;
    bool mbFXAntiAliasing = true;
    int32_t mFXAntiAliasingType = 0;
    int32_t mFXBrushQuality = 2;
    float mGamma = 0.5f;
    int32_t mTextureQuality = 0;
    // The device-settings callbacks are registered under this state.
    bool mbSettingCallbacks = false;
    String mFailureText;
};

ModuleState& State();

// Writes "Window Size" and "Fullscreen Size" into the preferences.
void WriteSizes(PropertySet& preferences, const ModuleState& state);
// Fills the capability bits, the surface format table and the depth-only
// colour format from the adapter (after creation).
void ProbeAdapter(ModuleState& state);
// The bits and the address table that depend on the device's capabilities
// (after creation and reset).
void ApplyDeviceCapabilities(ModuleState& state);
// The preferences set when it is loaded, else null.
PropertySet* LoadedPreferences();
// Reads the device settings keys; a missing key or one of another type keeps
// the current value.
void ReadSettings(ModuleState& state);
// Registers the change callbacks of the device settings keys.
void RegisterSettingCallbacks(ModuleState& state);
void RemoveSettingCallbacks(ModuleState& state);

} // namespace RenderDeviceDetail
