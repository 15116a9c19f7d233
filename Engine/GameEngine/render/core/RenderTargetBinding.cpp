/*
 * Binds colour and depth targets on the Direct3D 9 device and keeps a record of them, so earlier
 * bindings can be restored and redundant viewport calls skipped. A binding resolves a view's
 * textures, or the back buffer, to referenced surfaces, sets them, resets viewport and sRGB
 * writing, and clears last. Pushing saves the record before binding anew; popping binds the saved
 * view again without clearing. A pool of scratch colour surfaces fills slot 0 when there is no
 * real colour target. A device must be attached first, since without one these calls leave the
 * device alone.
 */
#include "GameEngine/render/core/RenderDevice.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/RenderTargetTextureService.h"
#include "GameEngine/render/core/Viewport.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Surface.h"

#include <algorithm>
#include <cmath>
#include <vector>

// What is bound on the device and the stack of earlier bindings. Device
// thread only; attached and detached while no frame executes.

namespace {

using namespace d3d9;

constexpr int32_t kColorSlots = RenderTextureView::kColorSlotCount;

// Mirrors what was last set on the device. Setting targets or viewport on the device by another
// route leaves this record stale.
struct BindingState {
    RenderDevice::TargetBindingDevice mDevice;

    // Holds textures, not surfaces. The back buffer and scratch surfaces appear here as null
    // textures, which is why the flags below exist.
    RenderTextureView mBound;
    // Slots holding a surface (the back buffer is not a texture).
    bool mbColorBound[kColorSlots] = {};
    // D3DFMT_UNKNOWN stands for no depth surface, and Clear then leaves out depth and stencil.
    D3DFORMAT mBoundDepthFormat = D3DFMT_UNKNOWN;
    bool mbBackBufferBound = false;
    // Kept with the caller's depth range, before any swap for reversed depth.
    RenderViewport mViewport;

    std::vector<RenderDevice::RenderTargetStackEntry> mStack;
    // Each held once by the pool.
    std::vector<IDirect3DSurface9*> mScratch;
};

BindingState& Binding() {
    static BindingState state;
    return state;
}

// The reset value: nothing, so the next viewport is always set.
RenderViewport ZeroViewport() { return RenderViewport{0, 0, 0, 0, 0.0f, 1.0f}; }

D3DFORMAT SurfaceFormat(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc;
    if (!surface || !Succeeded(surface->GetDesc(&desc)))
        return D3DFMT_UNKNOWN;
    return desc.Format;
}

// The surface comes with a reference that ResolvedTargets releases. No texture or no installed
// service gives null, which binds as an empty slot.
IDirect3DSurface9* TextureSurface(const K3Texture* texture, int32_t mipLevel) {
    RenderTargetSurfaceService* const surfaces = Service<RenderTargetSurfaceService>::Get();
    return texture && surfaces ? surfaces->GetTargetSurface(*texture, mipLevel) : nullptr;
}

bool IsSRGB(const K3Texture* texture) {
    RenderTargetSurfaceService* const surfaces = Service<RenderTargetSurfaceService>::Get();
    return texture && surfaces && surfaces->IsSRGBTarget(*texture);
}

// Targets resolved to surfaces, one reference each.
struct ResolvedTargets {
    IDirect3DSurface9* mpColor[kColorSlots] = {};
    IDirect3DSurface9* mpDepth = nullptr;
    bool mbSRGB = false;

    ResolvedTargets() = default;
    // A copy would release the same references twice.
    ResolvedTargets(const ResolvedTargets&) = delete;
    ResolvedTargets& operator=(const ResolvedTargets&) = delete;
    // Runs right after the binding, which relies on the device holding its own references to the
    // surfaces set on it.
    ~ResolvedTargets() {
        for (IDirect3DSurface9* surface : mpColor)
            if (surface)
                surface->Release();
        if (mpDepth)
            mpDepth->Release();
    }
};

void ResolveView(const RenderTextureView& view, ResolvedTargets& out) {
    for (int32_t slot = 0; slot < kColorSlots; ++slot) {
        out.mpColor[slot] = TextureSurface(view.mColor[slot].mpTexture, view.mColor[slot].mMipLevel);
        // One sRGB target is enough to set the flag for all slots, because the device has a single
        // sRGB write state.
        if (out.mpColor[slot] && IsSRGB(view.mColor[slot].mpTexture))
            out.mbSRGB = true;
    }
    out.mpDepth = TextureSurface(view.mpDepth, 0);
}

void ResolveBackBuffer(ResolvedTargets& out) {
    const RenderDevice::TargetBindingDevice& device = Binding().mDevice;
    out.mpColor[0] = device.mpBackBuffer;
    out.mpDepth = device.mpDepthSurface;
    // These surfaces belong to the attached device record, so a reference is added to balance the
    // release in the destructor. mbSRGB stays false for the back buffer.
    if (out.mpColor[0])
        out.mpColor[0]->AddRef();
    if (out.mpDepth)
        out.mpDepth->AddRef();
}

// With reversed depth a clear to the far value 1.0 reaches the device as 0.0.
float DeviceDepth(float depth) { return Binding().mDevice.mbReversedDepth ? 1.0f - depth : depth; }

// Direct3D clears only inside the current viewport, so callers that want the whole target must set
// the full viewport first.
void ClearDevice(uint32_t flags, const RenderClearRecord& clear) {
    Binding().mDevice.mpDevice->Clear(0, nullptr, flags, RenderDevice::PackClearColor(clear.mColor),
                                      DeviceDepth(clear.mDepth), uint32_t(clear.mStencil));
}

// The core of every binding: the resolved surfaces at the given size.
void BindResolved(const RenderTextureView& view, const ResolvedTargets& targets, const RenderClearRecord& clear,
                  uint32_t binding) {
    BindingState& state = Binding();
    IDirect3DDevice9* device = state.mDevice.mpDevice;
    // An empty view returns before anything changes on the device or in mBound.
    if (!device || view.mWidth == 0 || view.mHeight == 0)
        return;

    // The flags are only gathered while surfaces are set; the clear waits until the viewport
    // covers the new targets.
    uint32_t flags = 0;
    if (binding & RenderDevice::eBind_Depth) {
        const D3DFORMAT format = SurfaceFormat(targets.mpDepth);
        if (targets.mpDepth && RenderDevice::DepthFormatHasStencil(format) && clear.mbClearStencil)
            flags |= D3DCLEAR_STENCIL;
        if (targets.mpDepth && clear.mbClearDepth)
            flags |= D3DCLEAR_ZBUFFER;
        // A null surface is passed on too, which unbinds depth instead of leaving the earlier
        // buffer in place.
        device->SetDepthStencilSurface(targets.mpDepth);
        state.mBound.mpDepth = view.mpDepth;
        state.mBoundDepthFormat = format;
    }

    bool bSRGB = false;
    if (binding & RenderDevice::eBind_Color) {
        // The upper slots are emptied first, so no target of the earlier binding stays beside the
        // new slot 0. The loop below skips null surfaces and depends on this.
        for (uint32_t slot = 1; slot < uint32_t(kColorSlots); ++slot)
            device->SetRenderTarget(slot, nullptr);
        for (int32_t slot = 0; slot < kColorSlots; ++slot) {
            IDirect3DSurface9* surface = targets.mpColor[slot];
            IDirect3DSurface9* scratch = nullptr;
            // Tested before the scratch surface is substituted, so a depth-only binding does not
            // ask for a colour clear.
            if (surface && clear.mbClearColor)
                flags |= D3DCLEAR_TARGET;
            // Direct3D 9 does not accept a null render target in slot 0, so a scratch surface of
            // the view's size takes its place.
            if (!surface && slot == 0)
                surface = scratch = RenderDevice::GetScratchSurface(view.mWidth, view.mHeight);
            if (surface)
                device->SetRenderTarget(uint32_t(slot), surface);
            // Drops the reference GetScratchSurface gave out; the pool keeps its own.
            if (scratch)
                scratch->Release();
            state.mBound.mColor[slot] = view.mColor[slot];
            // True for a scratch surface as well, although mColor then holds no texture.
            state.mbColorBound[slot] = surface != nullptr;
        }
        bSRGB = RenderDevice::GetRenderPrefs().mbGammaCorrect && targets.mbSRGB;
    }

    // Setting render target 0 makes Direct3D reset the viewport itself, so the remembered one no
    // longer holds. Zeroing it keeps SetViewport from skipping the call as redundant.
    state.mViewport = ZeroViewport();
    RenderDevice::SetViewport(RenderViewport{view.mWidth, view.mHeight, 0, 0, 0.0f, 1.0f});
    state.mBound.mWidth = view.mWidth;
    state.mBound.mHeight = view.mHeight;
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, bSRGB ? 1u : 0u);

    // PopRenderTargets omits eBind_Clear, so restored targets keep their contents.
    if (flags != 0 && (binding & RenderDevice::eBind_Clear))
        ClearDevice(flags, clear);
}

// The back buffer's size, read from its surface.
RenderTextureView BackBufferView() {
    RenderTextureView view;
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* backBuffer = Binding().mDevice.mpBackBuffer;
    if (backBuffer && Succeeded(backBuffer->GetDesc(&desc))) {
        view.mWidth = int32_t(desc.Width);
        view.mHeight = int32_t(desc.Height);
    }
    return view;
}

void BindBackBufferTargets(const RenderClearRecord& clear, uint32_t binding) {
    ResolvedTargets targets;
    ResolveBackBuffer(targets);
    BindResolved(BackBufferView(), targets, clear, binding);
    // The view of the back buffer names no textures, so this flag is the only sign by which a
    // later pop knows to bind it again.
    Binding().mbBackBufferBound = true;
}

void ReleaseScratch(BindingState& state) {
    for (IDirect3DSurface9* surface : state.mScratch)
        surface->Release();
    state.mScratch.clear();
}

// Resets the record only: the device keeps its targets, and the viewport and the stack are
// untouched.
void ForgetBound(BindingState& state) {
    state.mBound = RenderTextureView();
    std::fill(std::begin(state.mbColorBound), std::end(state.mbColorBound), false);
    state.mBoundDepthFormat = D3DFMT_UNKNOWN;
    state.mbBackBufferBound = false;
}

} // namespace

// The order is width, height, x, y, then the depth range. {0.5, 1, 0.5, 0, 0, 1} on a 1280x720
// target gives 640x720 at (640, 0). Fractions are cut off, not rounded.
void RenderViewport::FromNormalized(RenderViewport& out, const float normalized[6], int32_t targetWidth,
                                    int32_t targetHeight) {
    const float width = float(targetWidth);
    const float height = float(targetHeight);
    out.mWidth = int32_t(normalized[0] * width);
    out.mHeight = int32_t(normalized[1] * height);
    out.mX = int32_t(normalized[2] * width);
    out.mY = int32_t(normalized[3] * height);
    out.mMinDepth = normalized[4];
    out.mMaxDepth = normalized[5];
}

// Shrinks by n on each side: 100x50 at (0, 0) with n = 2 becomes 96x46 at (2, 2).
void RenderViewport::Inset(RenderViewport& viewport, int32_t n) {
    viewport.mX += n;
    viewport.mY += n;
    viewport.mWidth -= 2 * n;
    viewport.mHeight -= 2 * n;
}

bool RenderViewport::operator==(const RenderViewport& other) const {
    return mWidth == other.mWidth && mHeight == other.mHeight && mX == other.mX && mY == other.mY &&
           mMinDepth == other.mMinDepth && mMaxDepth == other.mMaxDepth;
}

// Everything tied to the earlier device goes before the new one is stored: pooled surfaces, the
// bound record and the saved bindings. Detaching is the same with an empty device record.
void RenderDevice::AttachTargetBinding(const TargetBindingDevice& device) {
    BindingState& state = Binding();
    ReleaseScratch(state);
    ForgetBound(state);
    state.mStack.clear();
    state.mViewport = ZeroViewport();
    state.mDevice = device;
}

void RenderDevice::DetachTargetBinding() { AttachTargetBinding(TargetBindingDevice()); }

// Leaves mbBackBufferBound alone; a caller that moves away from the back buffer has to clear it.
void RenderDevice::SetRenderTargets(const RenderTextureView& view, const RenderClearRecord& clear, uint32_t binding) {
    ResolvedTargets targets;
    ResolveView(view, targets);
    BindResolved(view, targets, clear, binding);
}

void RenderDevice::BindBackBuffer(const RenderClearRecord& clear) {
    // Clears at the full back buffer size before the viewport narrows below, so the area around
    // the picture is cleared too.
    BindBackBufferTargets(clear, eBind_ColorAndDepth | eBind_Clear);
    // Without a render window the whole back buffer is the viewport.
    const ViewportExtent size = GetViewportSize();
    if (size.mX > 0 && size.mY > 0) {
        const ViewportExtent offset = GetViewportOffset();
        SetViewport(RenderViewport{size.mX, size.mY, offset.mX, offset.mY, 0.0f, 1.0f});
    }
}

void RenderDevice::BindTargets(const RenderTextureView& view, const RenderClearRecord& clear) {
    SetRenderTargets(view, clear, eBind_ColorAndDepth | eBind_Clear);
    Binding().mbBackBufferBound = false;
}

// Without eBind_Depth the depth surface and its recorded format stay as they were, so the new
// colour targets are used with the earlier depth buffer.
void RenderDevice::BindColorTargets(const RenderTextureView& view, const RenderClearRecord& clear) {
    SetRenderTargets(view, clear, eBind_Color | eBind_Clear);
    Binding().mbBackBufferBound = false;
}

void RenderDevice::PushRenderTargets(const RenderTextureView& view, const RenderClearRecord& clear) {
    BindingState& state = Binding();
    RenderTargetStackEntry entry;
    // Saved before SetRenderTargets overwrites the record. The clear settings are not saved, as a
    // pop never clears.
    entry.mView = state.mBound;
    entry.mViewport = state.mViewport;
    entry.mbBackBuffer = state.mbBackBufferBound;
    state.mStack.push_back(entry);
    SetRenderTargets(view, clear, eBind_ColorAndDepth | eBind_Clear);
    state.mbBackBufferBound = false;
}

void RenderDevice::PopRenderTargets() {
    BindingState& state = Binding();
    // A pop without a matching push leaves the current binding in place.
    if (state.mStack.empty())
        return;
    // Copied, because pop_back destroys the element that back() refers to.
    const RenderTargetStackEntry entry = state.mStack.back();
    state.mStack.pop_back();
    if (entry.mbBackBuffer)
        BindBackBufferTargets(RenderClearRecord(), eBind_ColorAndDepth);
    else
        SetRenderTargets(entry.mView, RenderClearRecord(), eBind_ColorAndDepth);
    // Must follow the binding, which has just set the viewport to the whole target.
    SetViewport(entry.mViewport);
}

// Bit n of keepMask keeps slot n: a mask of 1 keeps slot 0 and unbinds the others. Depth is not
// touched.
void RenderDevice::UnbindColorTargets(uint32_t keepMask) {
    BindingState& state = Binding();
    IDirect3DDevice9* device = state.mDevice.mpDevice;
    if (!device)
        return;
    for (int32_t slot = 0; slot < kColorSlots; ++slot) {
        if ((keepMask & (1u << slot)) != 0 || !state.mbColorBound[slot])
            continue;
        if (slot == 0) {
            // Slot 0 cannot be empty, so a scratch surface of the current binding's size replaces
            // it.
            IDirect3DSurface9* scratch = GetScratchSurface(state.mBound.mWidth, state.mBound.mHeight);
            device->SetRenderTarget(0, scratch);
            if (scratch)
                scratch->Release();
            state.mbBackBufferBound = false;
        } else {
            device->SetRenderTarget(uint32_t(slot), nullptr);
        }
        state.mBound.mColor[slot] = RenderTextureView::ColorSlot();
        state.mbColorBound[slot] = false;
    }
}

// Clears what is bound within the current viewport, unlike the clear of a binding, which covers
// the whole target.
void RenderDevice::Clear(const RenderClearRecord& clear) {
    const BindingState& state = Binding();
    if (!state.mDevice.mpDevice)
        return;
    uint32_t flags = clear.mbClearColor ? D3DCLEAR_TARGET : 0;
    // Direct3D rejects a clear that asks for depth or stencil without a depth surface, and the
    // colour clear would be lost with it.
    if (state.mBoundDepthFormat != D3DFMT_UNKNOWN) {
        if (clear.mbClearDepth)
            flags |= D3DCLEAR_ZBUFFER;
        if (clear.mbClearStencil && RenderDevice::DepthFormatHasStencil(state.mBoundDepthFormat))
            flags |= D3DCLEAR_STENCIL;
    }
    if (flags != 0)
        ClearDevice(flags, clear);
}

void RenderDevice::SetViewport(const RenderViewport& viewport) {
    BindingState& state = Binding();
    IDirect3DDevice9* device = state.mDevice.mpDevice;
    // Skips the device call when nothing changed, so mViewport must be zeroed whenever the
    // device's own viewport may have moved.
    if (!device || viewport == state.mViewport)
        return;
    D3DVIEWPORT9 deviceViewport;
    deviceViewport.X = uint32_t(viewport.mX);
    deviceViewport.Y = uint32_t(viewport.mY);
    deviceViewport.Width = uint32_t(viewport.mWidth);
    deviceViewport.Height = uint32_t(viewport.mHeight);
    deviceViewport.MinZ = viewport.mMinDepth;
    deviceViewport.MaxZ = viewport.mMaxDepth;
    // A range of 0..1 goes to the device as 1..0, matching the flipped clear depth.
    if (state.mDevice.mbReversedDepth)
        std::swap(deviceViewport.MinZ, deviceViewport.MaxZ);
    device->SetViewport(&deviceViewport);
    // The scissor follows the viewport, with right and bottom as exclusive edges: 640 wide at x
    // 100 gives 100..740.
    const RECT scissor{viewport.mX, viewport.mY, viewport.mX + viewport.mWidth, viewport.mY + viewport.mHeight};
    device->SetScissorRect(&scissor);
    state.mViewport = viewport;
}

void RenderDevice::SetDepthBounds(uint32_t minimum, uint32_t maximum) {
    const BindingState& state = Binding();
    if (!state.mDevice.mpDevice || !state.mDevice.mbDepthBounds)
        return;
    // Direct3D 9 has no depth bounds state of its own, so these two tessellation states carry the
    // limits where mbDepthBounds says the device takes them. Both values are passed on as raw
    // 32-bit words without conversion.
    state.mDevice.mpDevice->SetRenderState(D3DRS_ADAPTIVETESS_Z, minimum);
    state.mDevice.mpDevice->SetRenderState(D3DRS_ADAPTIVETESS_W, maximum);
}

// Returns a pooled surface of exactly this size, or makes one. The caller owns one reference and
// must release it; null means no device, an empty size or a failed creation.
IDirect3DSurface9* RenderDevice::GetScratchSurface(int32_t width, int32_t height) {
    BindingState& state = Binding();
    for (IDirect3DSurface9* surface : state.mScratch) {
        D3DSURFACE_DESC desc;
        if (Succeeded(surface->GetDesc(&desc)) && int32_t(desc.Width) == width && int32_t(desc.Height) == height) {
            surface->AddRef();
            return surface;
        }
    }
    IDirect3DSurface9* surface = nullptr;
    if (!state.mDevice.mpDevice || width <= 0 || height <= 0 ||
        !Succeeded(state.mDevice.mpDevice->CreateRenderTarget(uint32_t(width), uint32_t(height),
                                                              state.mDevice.mDepthOnlyColorFormat,
                                                              D3DMULTISAMPLE_NONE, 0, 0, &surface, nullptr)))
        return nullptr;
    // The pool keeps the reference from the creation, and the AddRef below makes the caller's.
    state.mScratch.push_back(surface);
    surface->AddRef();
    return surface;
}

// Render targets live in Direct3D's default pool, whose resources must be released before a device
// can be reset.
void RenderDevice::ReleaseScratchSurfaces() { ReleaseScratch(Binding()); }

void RenderDevice::ForgetBoundTargets() { ForgetBound(Binding()); }

bool RenderDevice::IsBackBufferBound() { return Binding().mbBackBufferBound; }

const RenderViewport& RenderDevice::GetCurrentViewport() { return Binding().mViewport; }

// Takes red, green, blue, alpha and packs alpha into the top byte. Channels are cut, not rounded:
// 0.5 gives 127.
D3DCOLOR RenderDevice::PackClearColor(const float color[4]) {
    // Out-of-range and NaN channels would wrap into the neighbouring byte.
    const auto channel = [](float value) {
        const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        return uint32_t(clamped * 255.0f);
    };
    return D3DCOLOR_ARGB(channel(color[3]), channel(color[0]), channel(color[1]), channel(color[2]));
}
