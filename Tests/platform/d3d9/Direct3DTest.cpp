// The stand-in's factory and adapter: the two capability profiles against
// what the renderer probes, display modes, device creation's refusals, and
// loss and reset as a presenting loop meets them.

#include "StandInFixture.h"

#include <vector>

namespace {

using namespace d3d9test;

TEST_F(StandInTest, FactoriesFollowTheVersionAndTheSystem)
{
    // The version has to be the one in the header, D3D_SDK_VERSION, which is 32.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9* const plain = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(plain, nullptr);
    void* ex = nullptr;
    // A plain factory does not turn into an extended one. The final count of 0 shows that the
    // refused query took no reference.
    EXPECT_EQ(plain->QueryInterface(IID_IDirect3D9Ex, &ex), E_NOINTERFACE);
    EXPECT_EQ(ex, nullptr);
    EXPECT_EQ(plain->Release(), 0u);

    // The lookup gives a function pointer that is null when the system has no extended factory, so
    // callers must test it before calling.
    ASSERT_NE(FindDirect3DCreate9Ex(), nullptr);
    IDirect3D9Ex* extended = nullptr;
    ASSERT_EQ(FindDirect3DCreate9Ex()(D3D_SDK_VERSION, &extended), D3D_OK);
    // The query gives back the same object with a second reference, so two releases are due: one
    // for the creation, one for the query.
    ASSERT_EQ(extended->QueryInterface(IID_IDirect3D9Ex, &ex), S_OK);
    EXPECT_EQ(ex, extended);
    EXPECT_EQ(extended->RefCount(), 2u) << "QueryInterface adds a reference";
    extended->Release();
    EXPECT_EQ(extended->Release(), 0u);

    // Takes away both ways in: the lookup finds nothing and the direct call fails.
    StandIn::SetExtendedFactoryPresent(false);
    EXPECT_EQ(FindDirect3DCreate9Ex(), nullptr);
    EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &extended), D3DERR_NOTAVAILABLE);
    // The pointer still held the address of the released factory, so this shows that a failed
    // creation overwrites it with null.
    EXPECT_EQ(extended, nullptr);

    EXPECT_EQ(D3DPERF_GetStatus(), 0u);
    StandIn::SetPerfStatus(1);
    EXPECT_EQ(D3DPERF_GetStatus(), 1u);
    // Both event calls answer 0, even with the status set to 1.
    EXPECT_EQ(D3DPERF_BeginEvent(0xFFFF00FF, "Frame"), 0);
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
}

// Each format probe of device start-up, with its answer under both profiles.
TEST_F(StandInTest, ProfilesAnswerTheFormatProbes)
{
    // The two flags are the expected answers: whether the format is available under the model 3
    // and the model 2 profile.
    struct Probe {
        const char* name;
        uint32_t usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        bool bModel3, bModel2;
    };
    // Under model 3 everything passes but DXT5 as a render target. Under model 2 three rows pass:
    // the two 32-bit float targets, R32F and A32B32G32R32F, and DXT5 as a plain texture. DXT5
    // appears twice to show that the answer depends on the usage as well as the format.
    const Probe probes[] = {
        {"D16 depth texture", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, true, false},
        {"D24X8 depth texture", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24X8, true, false},
        {"INTZ", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_INTZ, true, false},
        {"DF16", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF16, true, false},
        {"DF24", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF24, true, false},
        {"RAWZ", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_RAWZ, true, false},
        {"NULL target", D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL, true, false},
        {"RESZ target", D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_RESZ, true, false},
        {"NVDB", 0, D3DRTYPE_SURFACE, D3DFMT_NVDB, true, false},
        {"R16F target texture", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R16F, true, false},
        {"G16R16F target texture", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_G16R16F, true, false},
        {"A16B16G16R16F target texture", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, true,
         false},
        {"R32F target texture", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, true, true},
        {"A32B32G32R32F target texture", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, true, true},
        {"A8R8G8B8 vertex texture", D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true, false},
        {"A16B16G16R16F vertex texture", D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, true,
         false},
        {"A32B32G32R32F vertex texture", D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, true,
         false},
        {"ATI1", 0, D3DRTYPE_TEXTURE, D3DFMT_ATI1, true, false},
        {"ATI2", 0, D3DRTYPE_TEXTURE, D3DFMT_ATI2, true, false},
        {"DXT5", 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, true, true},
        {"DXT5 as a target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT5, false, false},
    };
    for (const bool bModel3 : {true, false}) {
        // The profile is chosen before the factory is created, so that both the probes and the
        // depth matches are answered under it.
        StandIn::SetAdapterProfile(bModel3 ? AdapterProfile::ShaderModel3() : AdapterProfile::ShaderModel2());
        IDirect3D9* const d3d = Direct3DCreate9(D3D_SDK_VERSION);
        for (const Probe& p : probes) {
            const HRESULT expected = (bModel3 ? p.bModel3 : p.bModel2) ? D3D_OK : D3DERR_NOTAVAILABLE;
            EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, p.usage, p.type, p.format), expected)
                << p.name << (bModel3 ? " (model 3)" : " (model 2)");
        }
        // Pairing a depth buffer with a NULL colour target follows the NULL format itself: model 2
        // refuses the format above and so the match here.
        for (const D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D24X8})
            EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_NULL, depth),
                      bModel3 ? D3D_OK : D3DERR_NOTAVAILABLE);
        // An ordinary colour and depth pair fits under both profiles, so the refusals above come
        // from the NULL target.
        EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8),
                  D3D_OK);
        d3d->Release();
    }
}

TEST_F(StandInTest, ProfilesCarryTheCapabilitiesRead)
{
    // The numbers are compared as they are; the flags say whether one capability bit is set.
    struct Row {
        const char* name;
        AdapterProfile profile;
        uint32_t vertexMajor, pixelMajor, targets, anisotropy;
        bool bGradients, bAnisotropic, bBorder, bIndependentDepths;
    };
    // The rows differ in every column, so a device or factory that reported the wrong profile
    // would fail throughout.
    const Row rows[] = {
        {"model 3", AdapterProfile::ShaderModel3(), 3, 3, 4, 16, true, true, true, true},
        {"model 2", AdapterProfile::ShaderModel2(), 2, 2, 1, 1, false, false, false, false},
    };
    for (const Row& row : rows) {
        StandIn::SetAdapterProfile(row.profile);
        IDirect3D9* const d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DCAPS9 caps;
        ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
        // The version word carries a marker for the shader kind above the major and minor numbers,
        // so the major is taken out before comparing. The whole words can be ordered below because
        // both sides carry the same vertex shader marker.
        EXPECT_EQ(D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion), row.vertexMajor) << row.name;
        EXPECT_EQ(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion), row.pixelMajor) << row.name;
        EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(2, 0)) << row.name;
        EXPECT_EQ(caps.NumSimultaneousRTs, row.targets) << row.name;
        EXPECT_EQ(caps.MaxAnisotropy, row.anisotropy) << row.name;
        // Masking gives the bit's own value and not 1, hence the comparison with 0 before it is
        // held against a bool.
        EXPECT_EQ((caps.PS20Caps.Caps & D3DPS20CAPS_GRADIENTINSTRUCTIONS) != 0, row.bGradients) << row.name;
        // Linear filtering between mip levels is there in both profiles, so it has no column.
        EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) << row.name;
        EXPECT_EQ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) != 0, row.bAnisotropic) << row.name;
        EXPECT_EQ((caps.TextureAddressCaps & D3DPTADDRESSCAPS_BORDER) != 0, row.bBorder) << row.name;
        EXPECT_EQ((caps.PrimitiveMiscCaps & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0, row.bIndependentDepths)
            << row.name;

        // The device reports the profile it was made under.
        IDirect3DDevice9* device = nullptr;
        D3DPRESENT_PARAMETERS parameters = WindowedParameters();
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, kHardwareFlags, &parameters, &device), D3D_OK);
        D3DCAPS9 deviceCaps;
        ASSERT_EQ(device->GetDeviceCaps(&deviceCaps), D3D_OK);
        EXPECT_EQ(deviceCaps.NumSimultaneousRTs, row.targets) << row.name;
        IDirect3DSurface9* target = nullptr;
        // The target is of a plain format and size, so the slot is the one reason for a refusal
        // below.
        EXPECT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target, nullptr),
                  D3D_OK);
        // Slots count from 0, so 3 is the last of four. With a single target the slot doesn't
        // exist, and even a null is refused there.
        EXPECT_EQ(device->SetRenderTarget(3, target), row.targets == 4 ? D3D_OK : D3DERR_INVALIDCALL) << row.name;
        EXPECT_EQ(device->SetRenderTarget(3, nullptr), row.targets == 4 ? D3D_OK : D3DERR_INVALIDCALL) << row.name;
        // Slot 3 has been emptied by now under model 3 and was never filled under model 2, so this
        // ends the test's own use of the surface before the device goes.
        target->Release();
        EXPECT_EQ(device->Release(), 0u);
        EXPECT_EQ(d3d->Release(), 0u);
    }
}

TEST_F(StandInTest, AdaptersListTheirModesInOrder)
{
    AdapterProfile profile = AdapterProfile::ShaderModel3();
    // Two modes share a size and differ in their refresh rate, so a list that merged or sorted by
    // size alone would not pass the comparison by index.
    profile.mModes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8},
                      {1024, 768, 75, D3DFMT_X8R8G8B8}};
    StandIn::SetAdapterProfile(profile);
    IDirect3D9* const d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 3u);
    // Modes are counted per format, and no mode of the list is in R5G6B5.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u) << "one adapter";
    for (uint32_t i = 0; i < 3; ++i) {
        D3DDISPLAYMODE mode;
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        EXPECT_EQ(mode, profile.mModes[i]);
    }
    D3DDISPLAYMODE mode;
    // Valid indices run to the count less one, so 3 is the first to be refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    // The desktop mode is a field of its own and not taken from the replaced list.
    EXPECT_EQ(mode, profile.mDesktopMode);
    // The switch acts on a factory that already exists, as do the adapter settings below.
    StandIn::SetDisplayModeFails(true);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3DERR_INVALIDCALL);

    // With two adapters and the first working one at 1, adapter 0 exists but answers as not
    // available, while adapter 1 reports its own number in the capabilities.
    StandIn::SetAdapterCount(2);
    StandIn::SetFirstWorkingAdapter(1);
    D3DCAPS9 caps;
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    d3d->Release();
}

// Creation refuses what a real runtime would; each row changes one thing.
TEST_F(StandInTest, DeviceCreationRefusesBadRequests)
{
    // bPassMode has a meaning for extended rows alone: it says whether CreateDeviceEx gets the
    // display mode or a null.
    struct Case {
        const char* name;
        bool bExtended;
        uint32_t flags;
        D3DPRESENT_PARAMETERS parameters;
        bool bPassMode;
        HRESULT expected;
    };
    // The size and rate have to be among the modes of the profile in force, as this test sets none
    // itself. The unlisted copy differs in its width alone.
    D3DPRESENT_PARAMETERS fullScreen = WindowedParameters(1024, 768);
    fullScreen.Windowed = 0;
    fullScreen.FullScreen_RefreshRateInHz = 75;
    D3DPRESENT_PARAMETERS unlisted = fullScreen;
    unlisted.BackBufferWidth = 1000;
    D3DPRESENT_PARAMETERS noSize = WindowedParameters(0, 16);
    D3DPRESENT_PARAMETERS badDepth = WindowedParameters();
    badDepth.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
    // Combined with kHardwareFlags this asks for both kinds of vertex processing at once. A device
    // needs exactly one of them, and a pure device can't use software.
    const uint32_t software = D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // An extended device needs its display mode for full screen, so the same parameters pass with
    // the mode and fail with a null. In a window the mode may be passed and has no effect.
    const Case cases[] = {
        {"windowed hardware", false, kHardwareFlags, WindowedParameters(), false, D3D_OK},
        {"windowed software", false, software, WindowedParameters(), false, D3D_OK},
        {"pure software", false, software | D3DCREATE_PUREDEVICE, WindowedParameters(), false, D3DERR_INVALIDCALL},
        {"no vertex processing", false, D3DCREATE_MULTITHREADED, WindowedParameters(), false, D3DERR_INVALIDCALL},
        {"both vertex processings", false, kHardwareFlags | software, WindowedParameters(), false,
         D3DERR_INVALIDCALL},
        {"no back-buffer size", false, kHardwareFlags, noSize, false, D3DERR_INVALIDCALL},
        {"colour format for depth", false, kHardwareFlags, badDepth, false, D3DERR_INVALIDCALL},
        {"listed full-screen mode", false, kHardwareFlags, fullScreen, false, D3D_OK},
        {"unlisted full-screen mode", false, kHardwareFlags, unlisted, false, D3DERR_INVALIDCALL},
        {"extended full screen with its mode", true, kHardwareFlags, fullScreen, true, D3D_OK},
        {"extended full screen without a mode", true, kHardwareFlags, fullScreen, false, D3DERR_INVALIDCALL},
        {"extended windowed ignores the mode", true, kHardwareFlags, WindowedParameters(), true, D3D_OK},
    };
    for (const Case& c : cases) {
        // Creation takes a pointer it may write through, so each row works on a copy and the table
        // stays as written.
        D3DPRESENT_PARAMETERS parameters = c.parameters;
        // Agrees with the full-screen parameters above: 1024 by 768 at 75 Hz. If those change,
        // this has to follow.
        D3DDISPLAYMODEEX mode{sizeof(D3DDISPLAYMODEEX), 1024, 768, 75, D3DFMT_X8R8G8B8,
                              D3DSCANLINEORDERING_PROGRESSIVE};
        IDirect3DDevice9* device = nullptr;
        HRESULT result;
        if (c.bExtended) {
            IDirect3D9Ex* ex = nullptr;
            ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3D_OK);
            IDirect3DDevice9Ex* exDevice = nullptr;
            result = ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, c.flags, &parameters, c.bPassMode ? &mode : nullptr,
                                        &exDevice);
            // Both paths end in the plain pointer so the checks below can be shared. A null stays
            // null in the conversion.
            device = exDevice;
            // The factory is given up while the device is alive. From here the device alone keeps
            // it, which the release at the end of the row confirms.
            ex->Release();
        } else {
            IDirect3D9* const d3d = Direct3DCreate9(D3D_SDK_VERSION);
            result = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.flags, &parameters, &device);
            d3d->Release();
        }
        EXPECT_EQ(result, c.expected) << c.name;
        // The result and the pointer must agree: a refused creation leaves the pointer null.
        EXPECT_EQ(device != nullptr, c.expected == D3D_OK) << c.name;
        if (device) {
            EXPECT_EQ(device->IsExtended(), c.bExtended) << c.name;
            EXPECT_EQ(device->BehaviorFlags(), c.flags) << c.name;
            EXPECT_EQ(device->Release(), 0u) << c.name << ": the device held the last reference on its factory";
        }
    }
    // Counts over all rows, so neither a released device nor a refused creation may leave one
    // behind.
    EXPECT_EQ(StandIn::LiveDeviceCount(), 0);
}

TEST_F(StandInTest, InjectedDeviceFailureReachesEveryFactory)
{
    // Set before any factory exists. The fault is used up by the first device creation, so the
    // same call with the same parameters works the second time.
    StandIn::GetFaults().FailCreate(CreateCall::Device, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3D9* const d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters = WindowedParameters();
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, kHardwareFlags, &parameters, &device),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, kHardwareFlags, &parameters, &device), D3D_OK)
        << "one failure was asked for";
    device->Release();
    d3d->Release();
    // Affects the factory itself: no object comes back, and a caller gets a null and no error
    // code.
    StandIn::SetFactoryFails(true);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
}

// A presenting loop's view of a loss: each step is one call and its answer.
TEST_F(StandInTest, LossAnswersLostThenNotResetUntilAReset)
{
    // The same sequence must hold for both kinds of device; the lambdas below hide which entry
    // points are used.
    for (const bool bExtended : {false, true}) {
        MakeDevice(bExtended);
        IDirect3DDevice9* const device = mpDevice;
        // The cast is valid because MakeDevice was asked for an extended device in that case.
        const auto present = [&] {
            return bExtended ? static_cast<IDirect3DDevice9Ex*>(device)->PresentEx(nullptr, nullptr, nullptr, nullptr, 0)
                             : device->Present(nullptr, nullptr, nullptr, nullptr);
        };
        // The size is one that the checks after the reset look for. The reset lambda refers to
        // this variable, so it has to outlive the calls.
        D3DPRESENT_PARAMETERS parameters = WindowedParameters(64, 32);
        const auto reset = [&] {
            // The parameters are windowed, so no display mode is passed.
            return bExtended ? static_cast<IDirect3DDevice9Ex*>(device)->ResetEx(&parameters, nullptr)
                             : device->Reset(&parameters);
        };
        EXPECT_EQ(present(), D3D_OK);
        // The 2 is how often TestCooperativeLevel answers lost before the device can be reset. The
        // checks before and after the first reset use up both, so the third answer is not reset.
        // The present and the reset in between don't count.
        device->LoseDevice(2);
        EXPECT_EQ(present(), D3DERR_DEVICELOST);
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
        EXPECT_EQ(reset(), D3DERR_DEVICELOST) << "not yet resettable";
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        // Makes one reset fail. That failure is told apart from the earlier refusal by its code,
        // since the device is resettable by now.
        device->FailResets(1);
        EXPECT_EQ(reset(), D3DERR_INVALIDCALL);
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "a failed reset stays lost";
        // Present answers lost even when a reset is possible, so a loop has to ask
        // TestCooperativeLevel to know when to reset.
        EXPECT_EQ(present(), D3DERR_DEVICELOST);
        EXPECT_EQ(reset(), D3D_OK);
        EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
        EXPECT_EQ(present(), D3D_OK);
        // The two successful presents, one before the loss and one after the reset; the reset
        // doesn't start the count again.
        EXPECT_EQ(device->PresentCount(), 2u);
        EXPECT_EQ(device->BackBuffer()->Desc().Width, 64u) << "the reset's size";
        // The viewport and slot 0 come back bound to the new back buffer, as after creation, so a
        // caller must set its own again.
        EXPECT_EQ(device->State().mViewport.Width, 64u);
        EXPECT_EQ(device->State().mpRenderTargets[0], device->BackBuffer());
        // The log counts attempts: the two that succeeded and the two answered lost.
        EXPECT_EQ(device->CountCalls(bExtended ? DeviceCallKind::PresentEx : DeviceCallKind::Present), 4u);
        EXPECT_EQ(mpDevice->Release(), 0u);
        EXPECT_EQ(mpDirect3D->Release(), 0u);
        mpDevice = nullptr;
        mpDirect3D = nullptr;
    }
}

TEST_F(StandInTest, LoseAllDevicesReachesDevicesTheCodeMadeItself)
{
    MakeDevice();
    StandIn::LoseAllDevices();
    EXPECT_TRUE(mpDevice->IsLost());
    EXPECT_EQ(mpDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
}

// A plain device resets only when nothing of the default pool is left; the
// extended one keeps its objects.
TEST_F(StandInTest, PlainResetNeedsTheDefaultPoolReleased)
{
    // Each flag keeps one object alive across the reset; the last field is the answer of the first
    // attempt.
    struct Case {
        const char* name;
        bool bExtended;
        bool bHoldBackBuffer;
        bool bHoldQuery;
        bool bHoldManagedBuffer;
        HRESULT expected;
    };
    // The first row shows that the device's own bindings don't stand in the way. A managed buffer
    // survives a reset, while a query or a reference to the back buffer blocks it on a plain
    // device, although no pool is named when either is obtained.
    const Case cases[] = {
        {"nothing held", false, false, false, false, D3D_OK},
        {"managed buffer held", false, false, false, true, D3D_OK},
        {"query held", false, false, true, false, D3DERR_INVALIDCALL},
        {"back buffer held", false, true, false, false, D3DERR_INVALIDCALL},
        {"extended with a query", true, false, true, false, D3D_OK},
    };
    for (const Case& c : cases) {
        MakeDevice(c.bExtended);
        IDirect3DSurface9* backBuffer = nullptr;
        IDirect3DQuery9* query = nullptr;
        IDirect3DVertexBuffer9* buffer = nullptr;
        if (c.bHoldBackBuffer) {
            // GetRenderTarget hands out a reference. That reference is what blocks the reset, and
            // the test has to release it.
            ASSERT_EQ(mpDevice->GetRenderTarget(0, &backBuffer), D3D_OK);
        }
        if (c.bHoldQuery) {
            ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
        }
        if (c.bHoldManagedBuffer) {
            ASSERT_EQ(mpDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        }
        D3DPRESENT_PARAMETERS parameters = WindowedParameters();
        EXPECT_EQ(mpDevice->Reset(&parameters), c.expected) << c.name;
        // A refused reset leaves the device lost even though it was working before the call.
        EXPECT_EQ(mpDevice->IsLost(), c.expected != D3D_OK) << c.name;
        // Released after the first attempt was judged and before the second, so the retry differs
        // from it in nothing but these references. This also lets the device's count reach 0 at
        // the end of the row.
        if (backBuffer)
            backBuffer->Release();
        if (query)
            query->Release();
        if (buffer)
            buffer->Release();
        if (c.expected != D3D_OK) {
            // The same parameters now pass, so the refusal was not final and the device recovers
            // without being created again.
            EXPECT_EQ(mpDevice->Reset(&parameters), D3D_OK) << c.name << ": once released";
        }
        EXPECT_EQ(mpDevice->Release(), 0u);
        EXPECT_EQ(mpDirect3D->Release(), 0u);
        mpDevice = nullptr;
        mpDirect3D = nullptr;
    }
}

} // namespace
