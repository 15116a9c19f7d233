#include "GameEngine/render/core/RenderDevice.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/RenderTargetTextureService.h"

#include "../../platform/d3d9/StandInFixture.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// Binding is checked against the stand-in device: what its state holds
// afterwards and which calls its log shows.

namespace {

using namespace d3d9;

// Acts as the surface service too: RenderDevice hands back the texture pointers made by
// MakeTarget, and the overrides below read them as Target records.
class TargetBindingTest : public d3d9test::StandInTest, public RenderTargetSurfaceService {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        MakeDevice();
        // The device must exist before it can be attached. The service is installed last and is in
        // place before a test binds a texture.
        Attach(false, false);
        mInstalled.emplace(*this);
    }

    void TearDown() override {
        // The binding is detached before the service and the surfaces go, so that it does not
        // outlive what it refers to. The fixture's own reference to each surface is released
        // before the base class tears down.
        RenderDevice::DetachTargetBinding();
        mInstalled.reset();
        // The preferences outlive the test, so the sRGB test's setting must not leak into the next
        // one.
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
        for (Target& target : mTargets)
            target.mpSurface->Release();
        StandInTest::TearDown();
    }

    // Tests call this again to switch a capability or the depth direction. It also empties the
    // call log, so counts restart from that point.
    void Attach(bool bDepthBounds, bool bReversedDepth) {
        RenderDevice::TargetBindingDevice binding;
        binding.mpDevice = mpDevice;
        binding.mpBackBuffer = mpDevice->BackBuffer();
        binding.mpDepthSurface = mpDevice->AutoDepthStencil();
        binding.mbDepthBounds = bDepthBounds;
        binding.mbReversedDepth = bReversedDepth;
        RenderDevice::AttachTargetBinding(binding);
        mpDevice->ClearCalls();
    }

    // A target texture standing for a device surface of the format.
    K3Texture* MakeTarget(D3DFORMAT format, uint32_t width = 16, uint32_t height = 8, bool bSRGB = false) {
        // The returned pointer is the address of this record, so the record must not move while a
        // view holds it.
        Target& target = mTargets.emplace_back();
        // Depth formats need a different creation call; a format missing from this list would be
        // created as a colour target.
        const bool bDepth = format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
        const HRESULT result =
            bDepth ? mpDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, 0,
                                                         &target.mpSurface, nullptr)
                   : mpDevice->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, 0,
                                                  &target.mpSurface, nullptr);
        EXPECT_EQ(result, D3D_OK);
        target.mbSRGB = bSRGB;
        // Keeps the surface's creation out of the counts the tests make.
        mpDevice->ClearCalls();
        return reinterpret_cast<K3Texture*>(&target);
    }

    // Null for a null texture, so an empty view slot compares equal to an unbound device slot.
    IDirect3DSurface9* SurfaceOf(K3Texture* texture) {
        return texture ? reinterpret_cast<Target*>(texture)->mpSurface : nullptr;
    }

    IDirect3DSurface9* GetTargetSurface(const K3Texture& texture, int32_t) override {
        IDirect3DSurface9* surface = reinterpret_cast<const Target&>(texture).mpSurface;
        // The caller receives a reference of its own and has to release it; the fixture keeps the
        // one from creation.
        surface->AddRef();
        return surface;
    }
    bool IsSRGBTarget(const K3Texture& texture) override { return reinterpret_cast<const Target&>(texture).mbSRGB; }

    // The logged clears as (flags, colour).
    std::vector<std::pair<uint32_t, uint32_t>> Clears() const {
        std::vector<std::pair<uint32_t, uint32_t>> clears;
        // In the log, a Clear call keeps its flags in mIndex and its packed colour in mValue.
        for (const DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::Clear)
                clears.emplace_back(call.mIndex, call.mValue);
        return clears;
    }

    const DeviceState& Bound() const { return mpDevice->State(); }

    struct Target {
        // Holds the reference from creation, given up in TearDown.
        IDirect3DSurface9* mpSurface = nullptr;
        bool mbSRGB = false;
    };
    // A deque, because adding at the end leaves earlier elements at their addresses; a vector
    // could move them and break the texture pointers already handed out.
    std::deque<Target> mTargets;
    // Optional, so that SetUp and TearDown choose when the service is installed and removed.
    std::optional<ScopedService<RenderTargetSurfaceService>> mInstalled;
};

// Asks for all three parts. The default colour packs to 0xFFFF7F00, and the depth of 0.25 is off
// centre so that mirroring it gives a different number.
RenderClearRecord ClearAll(float r = 1.0f, float g = 0.5f, float b = 0.0f, float a = 1.0f) {
    RenderClearRecord clear;
    clear.mColor[0] = r;
    clear.mColor[1] = g;
    clear.mColor[2] = b;
    clear.mColor[3] = a;
    clear.mDepth = 0.25f;
    clear.mStencil = 3;
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
    return clear;
}

constexpr uint32_t kAll = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;

TEST_F(TargetBindingTest, SetRenderTargetsBindsAndClearsAsAsked) {
    // eScratch stands for a surface the binding code supplies itself, and eNone for a slot that
    // gets nothing from the view.
    enum SlotExpect { eNone, eTexture, eScratch };
    struct Case {
        const char* mName;
        D3DFORMAT mColor[4];
        D3DFORMAT mDepth;
        bool mbClearColor, mbClearDepth, mbClearStencil;
        uint32_t mBinding;
        SlotExpect mSlot[4];
        bool mbDepthBound;     // the view's depth surface is bound (else what was bound stays)
        uint32_t mClearFlags;  // 0: no Clear call
    };
    const D3DFORMAT argb = D3DFMT_A8R8G8B8, none = D3DFMT_UNKNOWN;
    const uint32_t colour = RenderDevice::eBind_Color, depth = RenderDevice::eBind_Depth,
                   clearing = RenderDevice::eBind_Clear, both = RenderDevice::eBind_ColorAndDepth;
    // What is cleared is the overlap of three things: the parts asked for, the parts bound by this
    // call and the parts the surface has. In the second row stencil is asked for, but D24X8 has
    // none, so just the depth flag remains.
    const Case cases[] = {
        {"colour and stencil depth, everything cleared", {argb, none, none, none}, D3DFMT_D24S8, true, true, true,
         both | clearing, {eTexture, eNone, eNone, eNone}, true, kAll},
        {"a depth format without stencil clears only depth", {argb, none, none, none}, D3DFMT_D24X8, false, true,
         true, both | clearing, {eTexture, eNone, eNone, eNone}, true, D3DCLEAR_ZBUFFER},
        {"depth only: a scratch surface in slot 0, never cleared", {none, none, none, none}, D3DFMT_D24S8, true,
         true, false, both | clearing, {eScratch, eNone, eNone, eNone}, true, D3DCLEAR_ZBUFFER},
        {"four colour targets", {argb, argb, argb, argb}, none, true, false, false, both | clearing,
         {eTexture, eTexture, eTexture, eTexture}, true, D3DCLEAR_TARGET},
        {"colour only keeps the bound depth and clears no depth", {argb, none, none, none}, D3DFMT_D24S8, true,
         true, true, colour | clearing, {eTexture, eNone, eNone, eNone}, false, D3DCLEAR_TARGET},
        {"depth only binding keeps the colour", {argb, argb, none, none}, D3DFMT_D24S8, true, true, false,
         depth | clearing, {eNone, eNone, eNone, eNone}, true, D3DCLEAR_ZBUFFER},
        {"clearing off", {argb, none, none, none}, D3DFMT_D24S8, true, true, true, both,
         {eTexture, eNone, eNone, eNone}, true, 0},
        {"nothing asked, nothing cleared", {argb, none, none, none}, D3DFMT_D24S8, false, false, false,
         both | clearing, {eTexture, eNone, eNone, eNone}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Attach(false, false);
        // Read after attaching and before the call, as rows that bind one part expect the other to
        // stay as it was here.
        IDirect3DSurface9* const colourBefore = Bound().mpRenderTargets[0];
        IDirect3DSurface9* const depthBefore = Bound().mpDepthStencil;
        RenderTextureView view;
        view.mWidth = 16;
        view.mHeight = 8;
        for (int slot = 0; slot < 4; ++slot)
            if (c.mColor[slot] != none)
                view.mColor[slot].mpTexture = MakeTarget(c.mColor[slot]);
        if (c.mDepth != none)
            view.mpDepth = MakeTarget(c.mDepth);
        RenderClearRecord clear = ClearAll();
        clear.mbClearColor = c.mbClearColor;
        clear.mbClearDepth = c.mbClearDepth;
        clear.mbClearStencil = c.mbClearStencil;

        RenderDevice::SetRenderTargets(view, clear, c.mBinding);

        for (int slot = 0; slot < 4; ++slot) {
            IDirect3DSurface9* bound = Bound().mpRenderTargets[slot];
            switch (c.mSlot[slot]) {
            case eTexture:
                EXPECT_EQ(bound, SurfaceOf(view.mColor[slot].mpTexture)) << "slot " << slot;
                break;
            // A scratch surface belongs to no texture in the view, so it is recognised by having
            // the view's size.
            case eScratch: {
                ASSERT_NE(bound, nullptr);
                D3DSURFACE_DESC desc;
                ASSERT_EQ(bound->GetDesc(&desc), D3D_OK);
                EXPECT_EQ(desc.Width, 16u);
                EXPECT_EQ(desc.Height, 8u);
                break;
            }
            case eNone:
                // An empty slot means two things. When colour is being bound, the slot must be
                // null; when it is not, slot 0 must still hold its earlier surface.
                if (c.mBinding & colour) {
                    EXPECT_EQ(bound, nullptr) << "slot " << slot;
                } else if (slot == 0) {
                    EXPECT_EQ(bound, colourBefore);
                }
                break;
            }
        }
        // In the row with four colour targets the view has no depth, so the expected surface is
        // null: binding depth from such a view unbinds the old one.
        EXPECT_EQ(Bound().mpDepthStencil, c.mbDepthBound ? SurfaceOf(view.mpDepth) : depthBefore);
        const auto clears = Clears();
        if (c.mClearFlags == 0) {
            EXPECT_TRUE(clears.empty());
        } else {
            ASSERT_EQ(clears.size(), 1u);
            EXPECT_EQ(clears[0].first, c.mClearFlags);
            // The colour is passed along even when the flags leave the colour target out.
            EXPECT_EQ(clears[0].second, 0xFFFF7F00u);
        }
        // The viewport always covers the whole view, set again even when equal.
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetViewport), 1u);
        EXPECT_EQ(Bound().mViewport, (D3DVIEWPORT9{0, 0, 16, 8, 0.0f, 1.0f}));
        EXPECT_EQ(Bound().mScissorRect, (RECT{0, 0, 16, 8}));
    }
}

TEST_F(TargetBindingTest, ZeroSizedViewBindsNothing) {
    RenderTextureView view;
    view.mColor[0].mpTexture = MakeTarget(D3DFMT_A8R8G8B8);
    // The height stays 0, and one zero side is enough to make the whole call do nothing, clears
    // included.
    view.mWidth = 16;
    RenderDevice::SetRenderTargets(view, ClearAll(), RenderDevice::eBind_ColorAndDepth | RenderDevice::eBind_Clear);
    EXPECT_TRUE(mpDevice->Calls().empty());
}

TEST_F(TargetBindingTest, DepthOnlyViewsOfOneSizeShareTheScratchSurface) {
    RenderTextureView view;
    view.mpDepth = MakeTarget(D3DFMT_D24S8);
    view.mWidth = 16;
    view.mHeight = 8;
    RenderDevice::BindTargets(view, RenderClearRecord());
    IDirect3DSurface9* const first = Bound().mpRenderTargets[0];
    // Takes the scratch surface out of slot 0, so that the second BindTargets has to find it again
    // instead of meeting it still bound.
    RenderDevice::BindBackBuffer(RenderClearRecord());
    RenderDevice::BindTargets(view, RenderClearRecord());
    EXPECT_EQ(Bound().mpRenderTargets[0], first);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::CreateRenderTarget), 1u);
    // Held by the pool and the device's binding only.
    EXPECT_EQ(first->RefCount(), 2u);

    // Another width needs another scratch surface, so a second one is created.
    view.mWidth = 4;
    RenderDevice::BindTargets(view, RenderClearRecord());
    EXPECT_NE(Bound().mpRenderTargets[0], first);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::CreateRenderTarget), 2u);
}

TEST_F(TargetBindingTest, ClearColoursAreClampedBeforePacking) {
    struct Case {
        float mColor[4];
        D3DCOLOR mPacked;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Channels are packed as alpha, red, green, blue after scaling by 255 and cutting the
    // fraction: 0.5 gives 127.5, so 0x7F, and 0.999 gives 254.7, so 0xFE. In the third row red is
    // limited to 0xFF, while the negative green and the NaN blue become 0.
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF7F00u},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u},
        {{2.0f, -1.0f, nan, 0.5f}, 0x7FFF0000u},
        {{0.999f, 0.004f, 1.0f, 1.5f}, 0xFFFE01FFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderDevice::PackClearColor(c.mColor), c.mPacked)
            << c.mColor[0] << " " << c.mColor[1] << " " << c.mColor[2] << " " << c.mColor[3];
}

// Clear takes no view, so the flags have to come from the targets bound beforehand.
TEST_F(TargetBindingTest, ClearUsesWhatIsBound) {
    struct Case {
        const char* mName;
        D3DFORMAT mDepth;  // D3DFMT_UNKNOWN: colour only bound
        bool mbColor, mbDepth, mbStencil;
        uint32_t mFlags;
    };
    const Case cases[] = {
        {"all parts on a stencil format", D3DFMT_D24S8, true, true, true, kAll},
        {"stencil dropped without stencil", D3DFMT_D24X8, false, true, true, D3DCLEAR_ZBUFFER},
        {"no depth bound: colour only", D3DFMT_UNKNOWN, true, true, true, D3DCLEAR_TARGET},
        {"no depth bound, no colour asked: no call", D3DFMT_UNKNOWN, false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderTextureView view;
        view.mColor[0].mpTexture = MakeTarget(D3DFMT_A8R8G8B8);
        view.mpDepth = c.mDepth == D3DFMT_UNKNOWN ? nullptr : MakeTarget(c.mDepth);
        view.mWidth = 16;
        view.mHeight = 8;
        RenderDevice::BindTargets(view, RenderClearRecord());
        // BindTargets logs calls of its own, which must not mix with those of Clear.
        mpDevice->ClearCalls();
        RenderClearRecord clear = ClearAll();
        clear.mbClearColor = c.mbColor;
        clear.mbClearDepth = c.mbDepth;
        clear.mbClearStencil = c.mbStencil;
        RenderDevice::Clear(clear);
        const auto clears = Clears();
        if (c.mFlags == 0) {
            EXPECT_TRUE(clears.empty());
        } else {
            ASSERT_EQ(clears.size(), 1u);
            EXPECT_EQ(clears[0].first, c.mFlags);
            // Direct3D refuses a clear of depth or stencil that the bound surfaces lack, so the
            // result shows that the flags suit them.
            EXPECT_EQ(mpDevice->Calls().back().mResult, D3D_OK);
        }
    }
}

TEST_F(TargetBindingTest, PushAndPopRestoreTargetsAndViewport) {
    RenderDevice::BindBackBuffer(ClearAll());
    EXPECT_TRUE(RenderDevice::IsBackBufferBound());
    // RenderViewport lists width and height first, D3DVIEWPORT9 x and y, so this appears as {2, 1,
    // 10, 6} below. It is smaller than the back buffer's full area on purpose, to tell a restored
    // viewport from a default one.
    RenderDevice::SetViewport(RenderViewport{10, 6, 2, 1, 0.0f, 1.0f});

    RenderTextureView inner;
    inner.mColor[0].mpTexture = MakeTarget(D3DFMT_A8R8G8B8);
    inner.mpDepth = MakeTarget(D3DFMT_D24S8);
    inner.mWidth = 16;
    inner.mHeight = 8;
    RenderDevice::PushRenderTargets(inner, ClearAll());
    EXPECT_FALSE(RenderDevice::IsBackBufferBound());
    EXPECT_EQ(Bound().mpRenderTargets[0], SurfaceOf(inner.mColor[0].mpTexture));

    RenderTextureView nested;
    // Uses slot 1, which the outer view leaves empty, so that the pop has to clear that slot as
    // well as refill slot 0.
    nested.mColor[1].mpTexture = MakeTarget(D3DFMT_A8R8G8B8, 4, 4);
    nested.mWidth = 4;
    nested.mHeight = 4;
    RenderDevice::PushRenderTargets(nested, RenderClearRecord());

    // Emptied once before both pops, so the check for clears further down covers the two of them.
    mpDevice->ClearCalls();
    RenderDevice::PopRenderTargets();
    EXPECT_EQ(Bound().mpRenderTargets[0], SurfaceOf(inner.mColor[0].mpTexture));
    EXPECT_EQ(Bound().mpRenderTargets[1], nullptr);
    EXPECT_EQ(Bound().mpDepthStencil, SurfaceOf(inner.mpDepth));
    EXPECT_EQ(Bound().mViewport, (D3DVIEWPORT9{0, 0, 16, 8, 0.0f, 1.0f}));

    RenderDevice::PopRenderTargets();
    EXPECT_EQ(Bound().mpRenderTargets[0], mpDevice->BackBuffer());
    EXPECT_EQ(Bound().mpDepthStencil, mpDevice->AutoDepthStencil());
    EXPECT_EQ(Bound().mViewport, (D3DVIEWPORT9{2, 1, 10, 6, 0.0f, 1.0f}));
    EXPECT_TRUE(RenderDevice::IsBackBufferBound());
    // Pops never clear.
    EXPECT_TRUE(Clears().empty());

    // Both pushes are undone by now; one pop too many must not reach the device.
    mpDevice->ClearCalls();
    RenderDevice::PopRenderTargets();
    EXPECT_TRUE(mpDevice->Calls().empty());
}

TEST_F(TargetBindingTest, ViewportIsSetOnlyOnChange) {
    const RenderViewport viewport{32, 16, 4, 2, 0.0f, 1.0f};
    RenderDevice::SetViewport(viewport);
    // The same viewport a second time sends neither a viewport nor a scissor call.
    RenderDevice::SetViewport(viewport);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetViewport), 1u);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetScissorRect), 1u);
    // The scissor rectangle holds edges, not sizes: 4 + 32 = 36 and 2 + 16 = 18.
    EXPECT_EQ(Bound().mScissorRect, (RECT{4, 2, 36, 18}));

    // A change in the depth range alone counts as a change.
    RenderDevice::SetViewport(RenderViewport{32, 16, 4, 2, 0.0f, 0.5f});
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetViewport), 2u);

    Attach(false, true);
    RenderDevice::SetViewport(RenderViewport{8, 8, 0, 0, 0.25f, 1.0f});
    EXPECT_EQ(Bound().mViewport, (D3DVIEWPORT9{0, 0, 8, 8, 1.0f, 0.25f})) << "reversed depth swaps the range";
}

TEST_F(TargetBindingTest, ReversedDepthMirrorsTheClearDepth) {
    for (const bool bReversed : {false, true}) {
        SCOPED_TRACE(bReversed);
        Attach(false, bReversed);
        RenderDevice::BindBackBuffer(ClearAll());
        ASSERT_EQ(Clears().size(), 1u);
        EXPECT_EQ(Clears()[0].first, kAll);
        // With reversed depth the clear value becomes 1 - 0.25 = 0.75, while the stencil value
        // stays 3 either way.
        EXPECT_NEAR(ReadDepth(*mpDevice->AutoDepthStencil(), 1, 1), bReversed ? 0.75f : 0.25f, 1e-6f);
        EXPECT_EQ(ReadStencil(*mpDevice->AutoDepthStencil(), 1, 1), 3u);
    }
}

TEST_F(TargetBindingTest, DepthBoundsNeedTheCapability) {
    for (const bool bCapable : {false, true}) {
        SCOPED_TRACE(bCapable);
        Attach(bCapable, false);
        // Without the capability the call must send nothing. With it, the first bound goes out
        // through the Z state and the second through the W state, bits unchanged.
        RenderDevice::SetDepthBounds(0x3E800000u, 0x3F800000u);
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetRenderState, D3DRS_ADAPTIVETESS_Z), bCapable ? 1u : 0u);
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetRenderState, D3DRS_ADAPTIVETESS_W), bCapable ? 1u : 0u);
        if (bCapable) {
            uint32_t value = 0;
            mpDevice->GetRenderState(D3DRS_ADAPTIVETESS_W, &value);
            EXPECT_EQ(value, 0x3F800000u);
        }
    }
}

TEST_F(TargetBindingTest, UnbindColorTargetsKeepsTheMaskedSlots) {
    RenderTextureView view;
    for (auto& slot : view.mColor)
        slot.mpTexture = MakeTarget(D3DFMT_A8R8G8B8);
    view.mWidth = 16;
    view.mHeight = 8;
    RenderDevice::BindTargets(view, RenderClearRecord());
    // The mask names the slots to keep: 0x4 is bit 2, so slot 2 stays and the others are unbound.
    RenderDevice::UnbindColorTargets(0x4);
    EXPECT_NE(Bound().mpRenderTargets[0], SurfaceOf(view.mColor[0].mpTexture));
    // Direct3D 9 does not accept a null target in slot 0, so unbinding it means putting a scratch
    // surface there.
    EXPECT_NE(Bound().mpRenderTargets[0], nullptr) << "slot 0 holds a scratch surface";
    EXPECT_EQ(Bound().mpRenderTargets[1], nullptr);
    EXPECT_EQ(Bound().mpRenderTargets[2], SurfaceOf(view.mColor[2].mpTexture));
    EXPECT_EQ(Bound().mpRenderTargets[3], nullptr);

    // Slots already unbound are not touched again.
    mpDevice->ClearCalls();
    RenderDevice::UnbindColorTargets(0x4);
    EXPECT_TRUE(mpDevice->Calls().empty());
}

TEST_F(TargetBindingTest, SRGBWritingFollowsGammaCorrectTargets) {
    struct Case {
        bool mbGammaCorrect, mbSRGBTexture, mbBindColor;
        uint32_t mState;
    };
    // The write state goes on when the preference is set, the texture is sRGB and colour is bound
    // by the call; each later row takes one of these away.
    const Case cases[] = {
        {true, true, true, 1},
        {false, true, true, 0},
        {true, false, true, 0},
        {true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mbGammaCorrect << c.mbSRGBTexture << c.mbBindColor);
        RenderDevice::GetRenderPrefs().mbGammaCorrect = c.mbGammaCorrect;
        RenderTextureView view;
        view.mColor[0].mpTexture = MakeTarget(D3DFMT_A8R8G8B8, 16, 8, c.mbSRGBTexture);
        view.mWidth = 16;
        view.mHeight = 8;
        RenderDevice::SetRenderTargets(view, RenderClearRecord(),
                                       c.mbBindColor ? RenderDevice::eBind_ColorAndDepth : RenderDevice::eBind_Depth);
        // Starts at a value no row expects, so a query that wrote nothing would fail the check.
        uint32_t value = 7;
        mpDevice->GetRenderState(D3DRS_SRGBWRITEENABLE, &value);
        EXPECT_EQ(value, c.mState);
    }
}

TEST_F(TargetBindingTest, EndOfSceneForgetsTargetsButKeepsTheViewport) {
    RenderDevice::BindBackBuffer(RenderClearRecord());
    RenderDevice::SetViewport(RenderViewport{8, 4, 0, 0, 0.0f, 1.0f});
    // Drops the record of what is bound, while the current viewport can still be read.
    RenderDevice::ForgetBoundTargets();
    EXPECT_FALSE(RenderDevice::IsBackBufferBound());
    EXPECT_EQ(RenderDevice::GetCurrentViewport(), (RenderViewport{8, 4, 0, 0, 0.0f, 1.0f}));
    // Nothing bound: unbinding has nothing to do.
    mpDevice->ClearCalls();
    // Mask 0 protects no slot, so the silence here comes from nothing being recorded as bound.
    RenderDevice::UnbindColorTargets(0);
    EXPECT_TRUE(mpDevice->Calls().empty());
}

} // namespace
