// The render device on the d3d9 stand-in: creation and its fallbacks, the
// capabilities each adapter profile yields, loss and reset, and the switch
// between windowed and full screen.

#include "RenderDeviceTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/render/core/RenderTargetDescriptions.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/d3d9/Device.h"

#include <string>
#include <vector>

// Named, so that its use of the stand-in's names stays inside it.
namespace RenderDeviceLifecycleTest {

using RenderDeviceTestSupport::DeviceFixture;
using namespace d3d9;

// These are compared as a whole with the flags the device was created with. In Direct3D 9 a pure
// device requires hardware vertex processing, so the two flags go together.
constexpr uint32_t kHardwareFlags =
    D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
// The pure-device flag is missing because Direct3D 9 does not allow it with software vertex
// processing.
constexpr uint32_t kSoftwareFlags = D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING;

// Just the pixel shader version is lowered. The vertex shader version stays that of shader model
// 3, so a refusal is due to the pixel shader alone.
AdapterProfile PixelShader14Profile() {
    AdapterProfile profile = AdapterProfile::ShaderModel3();
    profile.mCaps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    return profile;
}

using RenderDeviceCreate = DeviceFixture;

// Each row: the adapter and system, the preference, failures injected into
// device creation, and what the device becomes.
TEST_F(RenderDeviceCreate, FallsBackPerPreferencesAndProfile) {
    enum class Profile { ShaderModel3, ShaderModel2, PixelShader14 };
    const struct Case {
        const char* mpName;
        Profile mProfile;
        bool mbSoftwareVertexProcessing;
        bool mbPerfTool;
        bool mbExtendedFactory;
        // This counts how many device creations fail, from the first one on. One failure uses up
        // the hardware attempt and the software attempt succeeds, while two use up both. When
        // software is asked for there is no hardware attempt, so a single failure is enough to
        // leave no device.
        uint32_t mFailedCreates;
        bool mbCreated;
        // The flags and the extended setting are compared when a device exists, so their values
        // mean nothing in the rows that create none.
        uint32_t mFlags;
        bool mbExtended;
    } cases[] = {
        {"hardware first", Profile::ShaderModel3, false, false, true, 0, true, kHardwareFlags, true},
        {"bare shader model 2 is enough", Profile::ShaderModel2, false, false, true, 0, true, kHardwareFlags, true},
        {"software when hardware fails", Profile::ShaderModel3, false, false, true, 1, true, kSoftwareFlags, true},
        {"both fail", Profile::ShaderModel3, false, false, true, 2, false, 0, false},
        {"software only when asked", Profile::ShaderModel3, true, false, true, 0, true, kSoftwareFlags, true},
        {"asked for software, it fails", Profile::ShaderModel3, true, false, true, 1, false, 0, false},
        {"performance tool: plain object", Profile::ShaderModel3, false, true, true, 0, true, kHardwareFlags, false},
        {"no extended factory", Profile::ShaderModel3, false, false, false, 0, true, kHardwareFlags, false},
        {"pixel shader 1.4 on both", Profile::PixelShader14, false, false, true, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        StandIn::Reset();
        StandIn::SetAdapterProfile(c.mProfile == Profile::ShaderModel2   ? AdapterProfile::ShaderModel2()
                                   : c.mProfile == Profile::ShaderModel3 ? AdapterProfile::ShaderModel3()
                                                                         : PixelShader14Profile());
        StandIn::SetPerfStatus(c.mbPerfTool ? 1 : 0);
        StandIn::SetExtendedFactoryPresent(c.mbExtendedFactory);
        if (c.mFailedCreates > 0)
            StandIn::GetFaults().FailCreate(CreateCall::Device, E_OUTOFMEMORY, c.mFailedCreates);
        Preferences().SetKeyValue<bool>(Symbol("Force software vertex processing"), c.mbSoftwareVertexProcessing);

        EXPECT_EQ(RenderDevice::Initialize(mpWindow), c.mbCreated);
        EXPECT_EQ(RenderDevice::IsInitialized(), c.mbCreated);
        IDirect3DDevice9* const device = RenderDevice::GetDevice();
        EXPECT_EQ(device != nullptr, c.mbCreated);
        // The failure text and the device exclude each other: the text is empty exactly when
        // creation succeeded.
        EXPECT_EQ(RenderDevice::GetFailureText().empty(), c.mbCreated);
        if (device) {
            EXPECT_EQ(device->BehaviorFlags(), c.mFlags);
            EXPECT_EQ(device->IsExtended(), c.mbExtended);
            EXPECT_EQ(RenderDevice::IsExtendedDevice(), c.mbExtended);
            EXPECT_EQ(device->PresentParameters().hDeviceWindow, mpWindow);
            // Only the shader model 3 adapter draws into half floats.
            EXPECT_EQ(HasFloatingPointRenderTargets(), c.mProfile == Profile::ShaderModel3);
        }
        // A failed creation leaves no device behind.
        EXPECT_EQ(StandIn::LiveDeviceCount(), c.mbCreated ? 1 : 0);
        // This runs after failed rows too, so shutting down without a device has to work.
        RenderDevice::Shutdown();
    }
    // The flag outlives the device, and the shader model 2 row turns it off. It is put back to
    // true for the tests that run afterwards.
    SetFloatingPointRenderTargets(true);
}

// No creation failure is injected; the adapter itself is refused. The versions are Direct3D's own
// tokens in hexadecimal, FFFE for vertex and FFFF for pixel shaders, then major and minor number:
// 0300 is 3.0 and 0104 is 1.4.
TEST_F(RenderDeviceCreate, ComposesTheFailureTextWithTheShaderVersions) {
    StandIn::SetAdapterProfile(PixelShader14Profile());
    EXPECT_FALSE(RenderDevice::Initialize(mpWindow));
    EXPECT_EQ(RenderDevice::GetFailureText().ToStdString(),
              "Failed to create Direct3D Device: Unknown Error\nVertex Shader FFFE0300, Pixel Shader FFFF0104\n");
}

// No Direct3D object, or no desktop mode (the object is then given back).
TEST_F(RenderDeviceCreate, FailsWithoutFactoryOrDisplayMode) {
    StandIn::SetFactoryFails(true);
    // The extended factory has to be absent as well, so that there is no second way to obtain a
    // Direct3D object.
    StandIn::SetExtendedFactoryPresent(false);
    EXPECT_FALSE(RenderDevice::Initialize(mpWindow));
    StandIn::SetFactoryFails(false);
    // Here the Direct3D object exists before the failure, so the early return must release it. The
    // live count is compared with the one taken at the start.
    StandIn::SetDisplayModeFails(true);
    EXPECT_FALSE(RenderDevice::Initialize(mpWindow));
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::Direct3D), mDirect3DAtStart);
    StandIn::SetDisplayModeFails(false);
    // Two failed attempts must leave nothing that blocks a third, though no shutdown was called in
    // between.
    EXPECT_TRUE(RenderDevice::Initialize(mpWindow));
}

// Presentation parameters follow the mode: the window size with the
// immediate interval windowed, the full-screen size with interval one and
// the listed mode's refresh rate in full screen. The render window and the
// viewport follow the back buffer.
TEST_F(RenderDeviceCreate, PresentationFollowsTheWindowMode) {
    const struct {
        bool mbWindowed;
        uint32_t mWidth;
        uint32_t mHeight;
        uint32_t mInterval;
        // Direct3D 9 requires a refresh rate of 0 for a windowed device, so the rate of the mode
        // list applies to full screen alone.
        uint32_t mRefreshRate;
        BOOL mWindowed;
    } cases[] = {
        {true, 800, 450, D3DPRESENT_INTERVAL_IMMEDIATE, 0, 1},
        {false, 1024, 768, D3DPRESENT_INTERVAL_ONE, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mbWindowed);
        // The mode is chosen before Initialize, since the parameters under test are the ones the
        // device is created with.
        SetWindowed(c.mbWindowed);
        ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
        // This reference points into the device, so it must not be used after the Shutdown at the
        // end of the pass.
        const D3DPRESENT_PARAMETERS& parameters = RenderDevice::GetDevice()->PresentParameters();
        EXPECT_EQ(parameters.BackBufferWidth, c.mWidth);
        EXPECT_EQ(parameters.BackBufferHeight, c.mHeight);
        EXPECT_EQ(parameters.BackBufferFormat, D3DFMT_X8R8G8B8);
        EXPECT_EQ(parameters.PresentationInterval, c.mInterval);
        EXPECT_EQ(parameters.FullScreen_RefreshRateInHz, c.mRefreshRate);
        EXPECT_EQ(parameters.Windowed, c.mWindowed);
        EXPECT_EQ(parameters.AutoDepthStencilFormat, D3DFMT_D24S8);
        // The render window size must follow the back buffer in both modes, while the client area
        // is checked just for the windowed row.
        EXPECT_EQ(GetRenderWindowSize(), (ViewportExtent{int32_t(c.mWidth), int32_t(c.mHeight)}));
        if (c.mbWindowed) {
            EXPECT_EQ(mpWindow->GetClientRect().Width(), 800);
            EXPECT_EQ(mpWindow->GetClientRect().Height(), 450);
        }
        RenderDevice::Shutdown();
    }
}

// A desktop in A8R8G8B8 still gives an X8R8G8B8 back buffer; any other
// desktop format is used as it is.
TEST_F(RenderDeviceCreate, BackBufferFormatFollowsTheDesktop) {
    AdapterProfile profile = AdapterProfile::ShaderModel3();
    profile.mDesktopMode.Format = D3DFMT_A8R8G8B8;
    StandIn::SetAdapterProfile(profile);
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    EXPECT_EQ(RenderDevice::GetDevice()->PresentParameters().BackBufferFormat, D3DFMT_X8R8G8B8);
    // The device has to go before the next Initialize, so that it is created anew and reads the
    // changed desktop format.
    RenderDevice::Shutdown();

    // This 16-bit format has no alpha channel to drop, so it goes through unchanged.
    profile.mDesktopMode.Format = D3DFMT_R5G6B5;
    StandIn::SetAdapterProfile(profile);
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    EXPECT_EQ(RenderDevice::GetDevice()->PresentParameters().BackBufferFormat, D3DFMT_R5G6B5);
}

// The capabilities, the format table and the sampler set-up per profile.
TEST_F(RenderDeviceCreate, CapabilitiesFollowTheProfile) {
    // The lists hold bit numbers and not masks. All 32 bits are tested against them, so a
    // capability that is wrongly on fails just as one that is missing does.
    const std::vector<uint32_t> shaderModel3Bits = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20, 21};
    const std::vector<uint32_t> shaderModel2Bits = {7, 8, 11, 19, 20, 21};
    const struct FormatRow {
        // This is the engine's own format number. On the shader model 2 adapter 32 and 33 fall
        // back to 32-bit floats and 67 to DXT5, while the depth formats 48 to 52 have no
        // replacement. Number 9 maps to nothing on either adapter.
        int32_t mEngine;
        D3DFORMAT mShaderModel3;
        D3DFORMAT mShaderModel2;
    } formats[] = {
        {0, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {6, D3DFMT_L16, D3DFMT_L16},
        {32, D3DFMT_R16F, D3DFMT_R32F},
        {33, D3DFMT_G16R16F, D3DFMT_G32R32F},
        {34, D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F},
        {48, D3DFMT_D16, D3DFMT_UNKNOWN},
        {49, D3DFMT_D24X8, D3DFMT_UNKNOWN},
        {50, D3DFMT_DF16, D3DFMT_UNKNOWN},
        {51, D3DFMT_DF24, D3DFMT_UNKNOWN},
        {52, D3DFMT_INTZ, D3DFMT_UNKNOWN},
        {67, D3DFMT_ATI1, D3DFMT_DXT5},
        {68, D3DFMT_ATI2, D3DFMT_UNKNOWN},
        {9, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN},
    };
    for (const bool bShaderModel3 : {true, false}) {
        SCOPED_TRACE(bShaderModel3 ? "shader model 3" : "shader model 2");
        StandIn::SetAdapterProfile(bShaderModel3 ? AdapterProfile::ShaderModel3() : AdapterProfile::ShaderModel2());
        ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
        const std::vector<uint32_t>& expected = bShaderModel3 ? shaderModel3Bits : shaderModel2Bits;
        for (uint32_t bit = 0; bit < 32; ++bit) {
            const bool bExpected = std::find(expected.begin(), expected.end(), bit) != expected.end();
            EXPECT_EQ(RenderDevice::HasCapability(bit), bExpected) << "bit " << bit;
        }
        for (const FormatRow& row : formats)
            EXPECT_EQ(RenderDevice::GetSurfaceFormat(row.mEngine), bShaderModel3 ? row.mShaderModel3 : row.mShaderModel2)
                << "format " << row.mEngine;
        // A depth-only pass still needs a colour target bound in Direct3D 9. The NULL format
        // serves for that where the adapter offers it, and an ordinary A8R8G8B8 surface has to do
        // elsewhere.
        EXPECT_EQ(RenderDevice::GetDepthOnlyColorFormat(), bShaderModel3 ? D3DFMT_NULL : D3DFMT_A8R8G8B8);
        EXPECT_EQ(RenderDevice::GetAddressMode(1), D3DTADDRESS_WRAP);
        // Address mode 2 asks for border colour, and falls back to clamping when the adapter has
        // no border addressing.
        EXPECT_EQ(RenderDevice::GetAddressMode(2), bShaderModel3 ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP);
        // Anisotropy min(16, 4) on every pixel sampler, only where it exists.
        const DeviceState& state = RenderDevice::GetDevice()->State();
        for (uint32_t sampler = 0; sampler < 16; ++sampler)
            EXPECT_EQ(state.mSamplerStates[sampler][D3DSAMP_MAXANISOTROPY], bShaderModel3 ? 4u : 1u) << sampler;
        // Direct3D 9 starts with lighting on and the scissor test off, so the device set-up has to
        // write both states.
        EXPECT_EQ(state.mRenderStates[D3DRS_LIGHTING], 0u);
        EXPECT_EQ(state.mRenderStates[D3DRS_SCISSORTESTENABLE], 1u);
        RenderDevice::Shutdown();
    }
}

// The fixed conversions, pinned from the format list rather than the code.
TEST(RenderDeviceFormats, FixedConversions) {
    // This conversion takes no account of the adapter, so no device is needed. It gives plain
    // depth formats for 50, 51 and 52, whereas GetSurfaceFormat gives DF16, DF24 and INTZ on the
    // shader model 3 adapter.
    const struct {
        int32_t mEngine;
        D3DFORMAT mFormat;
    } toD3D[] = {{0, D3DFMT_A8R8G8B8},  {8, D3DFMT_A16B16G16R16}, {32, D3DFMT_R16F}, {33, D3DFMT_G16R16F},
                 {48, D3DFMT_D16},      {50, D3DFMT_D16},          {49, D3DFMT_D24X8}, {51, D3DFMT_D24X8},
                 {52, D3DFMT_D24S8},    {67, D3DFMT_ATI1},         {68, D3DFMT_ATI2}, {128, D3DFMT_X8R8G8B8},
                 {9, D3DFMT_UNKNOWN},   {-1, D3DFMT_UNKNOWN}};
    for (const auto& row : toD3D)
        EXPECT_EQ(RenderDevice::ToD3DFormat(row.mEngine), row.mFormat) << row.mEngine;
    // This is not the inverse of the table above. Number 0 becomes A8R8G8B8, yet X8R8G8B8 also
    // comes back as 0, and R16F gives -1 although 32 converts to it. A round trip may therefore
    // change the format.
    const struct {
        D3DFORMAT mFormat;
        int32_t mEngine;
    } fromD3D[] = {{D3DFMT_X8R8G8B8, 0}, {D3DFMT_X1R5G5B5, 2}, {D3DFMT_A4L4, 18},  {D3DFMT_D16_LOCKABLE, 50},
                   {D3DFMT_D32, 51},     {D3DFMT_D24S8, 52},   {D3DFMT_DXT2, 65},  {D3DFMT_DXT4, 66},
                   {D3DFMT_ATI1, 67},    {D3DFMT_R16F, -1},    {D3DFMT_INTZ, -1}};
    for (const auto& row : fromD3D)
        EXPECT_EQ(RenderDevice::FromD3DFormat(row.mFormat), row.mEngine) << row.mFormat;
    for (const D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24FS8, D3DFMT_INTZ})
        EXPECT_TRUE(RenderDevice::DepthFormatHasStencil(format));
    for (const D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_DF24})
        EXPECT_FALSE(RenderDevice::DepthFormatHasStencil(format));
}

// ---- Loss and reset -------------------------------------------------------------------------

class ListenerLog final : public RenderDevice::ResetListener {
public:
    // Both callbacks append to one string, so a single comparison checks the number of calls and
    // their order.
    void OnDeviceLost() override { mEvents += "lost "; }
    void OnDeviceReset() override { mEvents += "reset "; }
    std::string mEvents;
};

// Adds a listener that records loss and reset to the device fixture. The device is given the
// address of a member, so the listener is removed in TearDown before the fixture and its member
// are destroyed.
class RenderDeviceReset : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        RenderDevice::AddResetListener(&mListener);
    }
    void TearDown() override {
        RenderDevice::RemoveResetListener(&mListener);
        DeviceFixture::TearDown();
    }
    ListenerLog mListener;
};

// Counts the calls of one kind from position start to the end of the log. A start at or past the
// end gives 0.
size_t CountAfter(const std::vector<DeviceCall>& calls, size_t start, DeviceCallKind kind) {
    size_t count = 0;
    for (size_t i = start; i < calls.size(); ++i)
        count += calls[i].mKind == kind ? 1 : 0;
    return count;
}

// Presentation notices the loss, then polls until the device can be reset;
// the reset on the main thread brings it back. Both the plain and the
// extended path (a plain device cannot reset while its surfaces are held).
TEST_F(RenderDeviceReset, LossThenNotResetThenReset) {
    for (const bool bExtended : {true, false}) {
        SCOPED_TRACE(bExtended ? "extended" : "plain");
        // The choice between the extended and the plain object is made in Initialize, so this must
        // be set before it.
        StandIn::SetExtendedFactoryPresent(bExtended);
        // The listener outlives the device of each pass, so its record has to be emptied by hand.
        mListener.mEvents.clear();
        ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
        IDirect3DDevice9* const device = RenderDevice::GetDevice();
        RenderDevice::Present();
        EXPECT_EQ(device->PresentCount(), 1u);

        // The argument is the number of polls that still find the device lost. With 1, the first
        // Present notices the loss, the second polls in vain, and the third finds that the device
        // can be reset.
        StandIn::LoseAllDevices(1);
        RenderDevice::Present();
        EXPECT_FALSE(RenderDevice::IsDeviceUsable());
        RenderDevice::Present();  // still lost: one poll
        EXPECT_FALSE(RenderDevice::IsDeviceUsable());
        EXPECT_FALSE(RenderDevice::IsResetPending());
        RenderDevice::Present();  // can be reset now
        EXPECT_TRUE(RenderDevice::IsResetPending());
        // The device already counts as usable while the reset is still pending. Code that draws in
        // between has to check the pending flag as well.
        EXPECT_TRUE(RenderDevice::IsDeviceUsable());

        RenderDevice::ResetIfPending();
        EXPECT_FALSE(RenderDevice::IsResetPending());
        EXPECT_TRUE(RenderDevice::IsInitialized());
        EXPECT_EQ(RenderDevice::GetDevice(), device) << "reset, never recreated";
        EXPECT_EQ(device->CountCalls(bExtended ? DeviceCallKind::ResetEx : DeviceCallKind::Reset), 1u);
        EXPECT_NE(RenderDevice::GetBackBufferSurface(), nullptr);
        // Listeners hear of the loss before the reset. That is their chance to release what a
        // plain device may not hold during a reset.
        EXPECT_EQ(mListener.mEvents, "lost reset ");
        RenderDevice::Present();
        // The presentations made while the device was lost do not count: one before the loss and
        // one after the reset make two.
        EXPECT_EQ(device->PresentCount(), 2u);
        RenderDevice::Shutdown();
    }
}

// A reset that fails leaves the device lost with the reset pending, and the
// targets it did not get back are never asked for; the next attempt works.
TEST_F(RenderDeviceReset, FailedResetStaysLostAndTouchesNoTargets) {
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    IDirect3DDevice9* const device = RenderDevice::GetDevice();
    device->FailResets(1);
    // With 0 there is no further poll in vain: the first Present notices the loss and the second
    // marks the reset as pending.
    StandIn::LoseAllDevices(0);
    RenderDevice::Present();
    RenderDevice::Present();
    ASSERT_TRUE(RenderDevice::IsResetPending());
    mListener.mEvents.clear();
    // The log is emptied here, so every call counted below comes from the reset attempts and not
    // from the set-up.
    device->ClearCalls();

    // The first attempt fails. The surfaces were released for it and not fetched again, which is
    // why both pointers are null and IsInitialized is false although the device object still
    // exists.
    RenderDevice::ResetIfPending();
    EXPECT_TRUE(RenderDevice::IsResetPending());
    EXPECT_FALSE(RenderDevice::IsDeviceUsable());
    EXPECT_FALSE(RenderDevice::IsInitialized());
    EXPECT_EQ(RenderDevice::GetBackBufferSurface(), nullptr);
    EXPECT_EQ(RenderDevice::GetDepthSurface(), nullptr);
    EXPECT_EQ(mListener.mEvents, "lost ");
    const std::vector<DeviceCall>& calls = device->Calls();
    for (const DeviceCallKind kind : {DeviceCallKind::GetRenderTarget, DeviceCallKind::GetDepthStencilSurface,
                                      DeviceCallKind::SetRenderState, DeviceCallKind::Clear,
                                      DeviceCallKind::SetRenderTarget})
        EXPECT_EQ(CountAfter(calls, 0, kind), 0u) << int(kind);
    // Presentation on a device still lost presents nothing.
    RenderDevice::Present();
    EXPECT_EQ(device->PresentCount(), 0u);

    // The pending flag survived the failure, so this call alone starts the second attempt.
    RenderDevice::ResetIfPending();
    EXPECT_FALSE(RenderDevice::IsResetPending());
    EXPECT_TRUE(RenderDevice::IsDeviceUsable());
    EXPECT_TRUE(RenderDevice::IsInitialized());
    EXPECT_NE(RenderDevice::GetBackBufferSurface(), nullptr);
    // Each attempt reports the loss anew, even when no reset came between. A listener must accept
    // two losses in a row without releasing its resources twice.
    EXPECT_EQ(mListener.mEvents, "lost lost reset ");
    // Bound and cleared to black, depth 1, stencil 0.
    EXPECT_EQ(device->State().mpRenderTargets[0], RenderDevice::GetBackBufferSurface());
    // The one Clear belongs to the second attempt, since the loop above found none after the
    // first.
    EXPECT_EQ(CountAfter(device->Calls(), 0, DeviceCallKind::Clear), 1u);
}

// A reset asked for while the device cannot yet be reset waits for
// presentation to ask again.
TEST_F(RenderDeviceReset, PendingResetOfADeviceStillLostWaits) {
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    IDirect3DDevice9* const device = RenderDevice::GetDevice();
    // Five polls will find the device still lost, more than this test makes, so it cannot become
    // ready for a reset during the test.
    StandIn::LoseAllDevices(5);
    RenderDevice::SetResetPending();
    RenderDevice::ResetIfPending();
    // The request is dropped, not kept. No reset call reaches the device and no listener hears of
    // a loss; a later Present has to set the flag again.
    EXPECT_FALSE(RenderDevice::IsResetPending());
    EXPECT_EQ(device->CountCalls(DeviceCallKind::ResetEx) + device->CountCalls(DeviceCallKind::Reset), 0u);
    EXPECT_EQ(mListener.mEvents, "");
}

// ---- Windowed and full screen -----------------------------------------------------------------

// Toggling asks for a reset; the reset brings the new presentation. The
// full-screen styles are written once on the way in, the windowed ones once
// on the way out; resets in the same mode write nothing.
TEST_F(RenderDeviceReset, WindowModeSwitchWritesStylesOnlyOnChange) {
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    // Both styles are kept to show at the end that a trip to full screen and back restores them
    // bit for bit.
    const uint32_t windowedStyle = mpWindow->GetWindowLong(ui::GWL_STYLE);
    const uint32_t windowedExStyle = mpWindow->GetWindowLong(ui::GWL_EXSTYLE);
    EXPECT_EQ(mpWindow->GetStyleWriteCount(ui::GWL_STYLE), 0u);
    const struct Step {
        const char* mpName;
        void (*mRun)();
        bool mbWindowed;
        // The count runs over the whole test and not per step. It stays at 1 through three steps
        // in full screen and rises to 2 on the way back, so a reset that wrote the styles again
        // would show.
        uint32_t mStyleWrites;
        bool mbPopup;
    } steps[] = {
        {"to full screen", [] { RenderDevice::ToggleWindowed(true); }, false, 1, true},
        {"reset in full screen", [] { RenderDevice::ForceReset(); }, false, 1, true},
        {"same mode asked", [] { RenderDevice::SetWindowed(false); }, false, 1, true},
        {"back to a window", [] { RenderDevice::ToggleWindowed(true); }, true, 2, false},
        {"reset in a window", [] { RenderDevice::ForceReset(); }, true, 2, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        step.mRun();
        // The step merely asks for the change. The new mode and the window styles are in place
        // after this call.
        RenderDevice::ResetIfPending();
        EXPECT_FALSE(RenderDevice::IsResetPending());
        EXPECT_EQ(RenderDevice::IsWindowed(), step.mbWindowed);
        EXPECT_EQ(RenderDevice::GetDevice()->PresentParameters().Windowed, step.mbWindowed ? 1 : 0);
        // The variable starts with the opposite of the expected value, so a read that leaves it
        // untouched cannot pass.
        bool bStored = !step.mbWindowed;
        EXPECT_TRUE(Preferences().GetKeyValue<bool>(Symbol("Windowed"), bStored));
        EXPECT_EQ(bStored, step.mbWindowed);
        EXPECT_EQ(mpWindow->GetStyleWriteCount(ui::GWL_STYLE), step.mStyleWrites);
        EXPECT_EQ(mpWindow->GetStyleWriteCount(ui::GWL_EXSTYLE), step.mStyleWrites);
        EXPECT_EQ((mpWindow->GetWindowLong(ui::GWL_STYLE) & ui::WS_POPUP) != 0, step.mbPopup);
        EXPECT_EQ((mpWindow->GetWindowLong(ui::GWL_EXSTYLE) & ui::WS_EX_TOPMOST) != 0, step.mbPopup);
        // The switch stores the mode in the preferences, and a change there can call back into the
        // device. Running the queued callbacks now shows that this does not ask for another reset,
        // which would repeat without end.
        PropertySet::ProcessPendingCallbacks();
        EXPECT_FALSE(RenderDevice::IsResetPending()) << "writing \"Windowed\" called back again";
    }
    EXPECT_EQ(mpWindow->GetWindowLong(ui::GWL_STYLE), windowedStyle);
    EXPECT_EQ(mpWindow->GetWindowLong(ui::GWL_EXSTYLE), windowedExStyle);
}

// What the game window passes on: a new client size becomes the window size
// and asks for a reset; the same size or an empty one does nothing; Alt+Enter
// toggles the mode.
TEST_F(RenderDeviceReset, GameWindowSizeAndToggleReachTheDevice) {
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    InstallRenderServices();
    // The calls go through the service that the game window would use, not straight to the device,
    // so the installation of the service is tested too.
    WindowDeviceService* const service = Service<WindowDeviceService>::Get();
    ASSERT_NE(service, nullptr);
    const struct Step {
        const char* mpName;
        void (*mRun)(WindowDeviceService&);
        // This is the state right after the call and before the reset, while the width and the
        // mode below are read after it.
        bool mbPending;
        uint32_t mWidth;
        bool mbWindowed;
    } steps[] = {
        {"same size", [](WindowDeviceService& s) { s.OnClientSizeChanged(800, 450); }, false, 800, true},
        {"minimised", [](WindowDeviceService& s) { s.OnClientSizeChanged(0, 0); }, false, 800, true},
        {"new size", [](WindowDeviceService& s) { s.OnClientSizeChanged(1000, 500); }, true, 1000, true},
        {"toggle", [](WindowDeviceService& s) { s.OnToggleWindowed(); }, true, 1024, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        step.mRun(*service);
        EXPECT_EQ(RenderDevice::IsResetPending(), step.mbPending);
        // This runs in every step. Where nothing is pending it does nothing, and the back buffer
        // keeps its width of 800. After the toggle the width is the full-screen 1024 and not the
        // 1000 of the window.
        RenderDevice::ResetIfPending();
        EXPECT_EQ(RenderDevice::GetDevice()->PresentParameters().BackBufferWidth, step.mWidth);
        EXPECT_EQ(RenderDevice::IsWindowed(), step.mbWindowed);
    }
    RemoveRenderServices();
}

} // namespace RenderDeviceLifecycleTest
