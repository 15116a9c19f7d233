#pragma once

// The stand-in's Direct3D object: adapters, their capabilities, display modes
// and format support come from the adapter profile in force (two are built
// in: shader model 3 with the vendor depth formats and four targets, and a
// bare shader model 2). Tests choose the profile, whether the extended
// factory exists and whether a performance tool is running through StandIn;
// the devices made copy the profile's capabilities.

#include "Platform/d3d9/Device.h"

#include <string>
#include <vector>

namespace d3d9 {

// One row of format support: the format passes CheckDeviceFormat for the
// resource type with any subset of the usage bits.
struct FormatSupport {
    D3DFORMAT mFormat = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE mType = D3DRTYPE_TEXTURE;
    uint32_t mUsage = 0;
};

struct AdapterProfile {
    std::string mDescription;
    D3DCAPS9 mCaps;
    // The desktop mode (GetAdapterDisplayMode).
    D3DDISPLAYMODE mDesktopMode;
    // The modes EnumAdapterModes lists, in order; their format is the one
    // asked for (X8R8G8B8 is the one the renderer asks).
    std::vector<D3DDISPLAYMODE> mModes;
    std::vector<FormatSupport> mFormats;
    // Depth formats that CheckDepthStencilMatch accepts with each target
    // format: {target, depth} pairs.
    std::vector<std::pair<D3DFORMAT, D3DFORMAT>> mDepthMatches;

    bool Supports(D3DFORMAT format, D3DRESOURCETYPE type, uint32_t usage) const;

    // Vertex and pixel shader 3.0 with gradients, four targets with
    // independent bit depths, anisotropy 16, border addressing; INTZ, DF16,
    // DF24, RAWZ, NULL, RESZ, NVDB, D16 and D24X8 depth textures, the float
    // target textures and vertex textures, ATI1 and ATI2.
    static AdapterProfile ShaderModel3();
    // Vertex and pixel shader 2.0 only: one target, linear mip filtering, no
    // anisotropy, no border addressing, none of the vendor formats, 16-bit
    // float targets absent (32-bit ones present), no vertex textures.
    static AdapterProfile ShaderModel2();
};

class IDirect3D9 : public DeviceObject {
public:
    HRESULT QueryInterface(REFIID id, void** object);
    uint32_t GetAdapterCount() const;
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) const;
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) const;
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) const;
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode) const;
    // D3D_OK or D3DERR_NOTAVAILABLE.
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) const;
    HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) const;
    // Behaviour flags need exactly one of hardware and software vertex
    // processing (a pure device: hardware). The back buffer needs a size;
    // full screen needs a mode the adapter lists.
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);

    bool IsExtended() const { return mbExtended; }

protected:
    friend IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);
    explicit IDirect3D9(bool bExtended);
    HRESULT MakeDevice(bool bExtended, uint32_t adapter, D3DDEVTYPE type, uint32_t behaviorFlags,
                       D3DPRESENT_PARAMETERS* parameters, const D3DDISPLAYMODEEX* fullScreenMode,
                       IDirect3DDevice9** device);

private:
    const bool mbExtended;
};

class IDirect3D9Ex : public IDirect3D9 {
public:
    // fullScreenMode: required in full screen (matching the back buffer),
    // ignored when windowed.
    HRESULT CreateDeviceEx(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode,
                           IDirect3DDevice9Ex** device);

private:
    friend HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex** direct3D);
    IDirect3D9Ex();
};

// Null for any version but D3D_SDK_VERSION, or when StandIn makes it fail.
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);
// D3DERR_NOTAVAILABLE (and null) when the system has no extended object.
HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex** direct3D);
// What looking the extended factory up in the system library gives: the
// function, or null when the system has none.
using Direct3DCreate9ExFunction = HRESULT (*)(uint32_t, IDirect3D9Ex**);
Direct3DCreate9ExFunction FindDirect3DCreate9Ex();

// Performance-tool markers: no tool runs unless a test says so.
uint32_t D3DPERF_GetStatus();
int32_t D3DPERF_BeginEvent(D3DCOLOR colour, const char* name);
int32_t D3DPERF_EndEvent();

// Process-wide settings of the stand-in (tests). Thread-safe.
namespace StandIn {

void SetAdapterProfile(const AdapterProfile& profile);
AdapterProfile GetAdapterProfile();
void SetAdapterCount(uint32_t count);
// Makes GetDeviceCaps fail for adapters below `adapter` (they are skipped
// when a caller looks for a working one).
void SetFirstWorkingAdapter(uint32_t adapter);
void SetExtendedFactoryPresent(bool bPresent);
void SetFactoryFails(bool bFails);
void SetDisplayModeFails(bool bFails);
void SetPerfStatus(uint32_t status);
// Failures every device takes, besides its own.
Faults& GetFaults();
// Every live device made by a factory loses itself (IDirect3DDevice9::LoseDevice).
void LoseAllDevices(uint32_t lostPolls = 0);
// Devices made by factories and not yet released.
int32_t LiveDeviceCount();
// Once paced, the virtual display refreshes 60 times a second, or at the
// full-screen rate the device asked for; a present, and WaitForVBlank, return
// at its next refresh, as a desktop compositor paces a windowed game. Off by
// default, so tests and benchmarks step their frames as fast as they can.
bool IsDisplayPaced();
void SetDisplayPaced(bool bPaced);
// Back to the defaults: shader model 3, one adapter, extended factory
// present, nothing failing, no performance tool.
void Reset();

} // namespace StandIn

} // namespace d3d9
