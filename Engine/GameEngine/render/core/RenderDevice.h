#pragma once

// The render device. Here so far: render-target binding (up to four colour
// targets and a depth target, pushed and popped, cleared, with the viewport,
// scissor rectangle and depth bounds), and the record of the render-target
// stack: what was bound before a push, restored by the matching pop.
//
// Binding runs on the thread that holds the device (the render thread while
// one runs); attaching and detaching the device run on the main thread with
// the render thread stopped or flushed.

#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/RenderCameraState.h"

#include "Platform/d3d9/D3D9.h"

#include <cstdint>

class K3Texture;
namespace d3d9 {
class IDirect3DDevice9;
class IDirect3DSurface9;
}

// A viewport in pixels with its depth range.
struct RenderViewport {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;

    bool operator==(const RenderViewport& other) const;
};

// What a clear asks for: the values, and which parts are cleared.
struct RenderClearRecord {
    float mColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mDepth = 1.0f;
    int32_t mStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
};

// A set of targets to bind: up to four colour targets, a depth target and
// the size of the targets.
struct RenderTextureView {
    static constexpr int32_t kColorSlotCount = 4;

    struct ColorSlot {
        K3Texture* mpTexture = nullptr;
        int32_t mMipLevel = 0;
    };

    ColorSlot mColor[kColorSlotCount];
    K3Texture* mpDepth = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;

    // A new view is zero-filled, as Init leaves it without a texture.
    RenderTextureView() = default;
    RenderTextureView(const RenderTextureView&) = default;
    RenderTextureView& operator=(const RenderTextureView&) = default;

    // Zero-fills the view; given a texture, colour slot 0 takes it at the
    // level and the size becomes that level's, halved per level and never
    // below 1. It reads the texture's size, so it is defined beside the
    // texture (render/resources).
    RenderTextureView& Init(K3Texture* texture, int32_t mipLevel);
    // Forgets every texture; the sizes stay.
    void ClearPointers();
};

class RenderDevice {
public:
    // What binding needs of the device, given when the device is made or
    // reset. Surfaces are the device's own references (none added).
    struct TargetBindingDevice {
        d3d9::IDirect3DDevice9* mpDevice = nullptr;
        d3d9::IDirect3DSurface9* mpBackBuffer = nullptr;
        d3d9::IDirect3DSurface9* mpDepthSurface = nullptr;
        // The colour surface bound in slot 0 with depth-only targets.
        d3d9::D3DFORMAT mDepthOnlyColorFormat = d3d9::D3DFMT_A8R8G8B8;
        bool mbDepthBounds = false;
        // Depth clears and viewport depth ranges are mirrored (1 - z).
        bool mbReversedDepth = false;
    };

    // How binding reaches a texture's device surfaces. The texture code
    // installs it; without it a texture target binds nothing in its slot.
    class TargetTextureSource {
    public:
        // The surface of the level with one reference for the caller; null
        // when the texture has none.
        virtual d3d9::IDirect3DSurface9* GetTargetSurface(const K3Texture& texture, int32_t mipLevel) = 0;
        // The texture is written with sRGB conversion.
        virtual bool IsSRGBTarget(const K3Texture& texture) = 0;

    protected:
        ~TargetTextureSource() = default;
    };
    static void SetTargetTextureSource(TargetTextureSource* source);

    // Forgets the bound state, empties the stack and the scratch pool, and
    // takes the device's facts (a null device detaches). The current
    // viewport becomes zero-sized, so the next one is always set.
    static void AttachTargetBinding(const TargetBindingDevice& device);
    static void DetachTargetBinding();
    // Whether the sRGB write state follows the targets' gamma.
    static void SetGammaCorrectTargets(bool bGammaCorrect);

    // Binds the view's colour targets and/or depth target at the view's
    // size, sets the viewport to the whole view and clears what the record
    // asks when bClear is set. A view of width or height 0 binds nothing.
    static void SetRenderTargets(const RenderTextureView& view, const RenderClearRecord& clear, bool bBindColor,
                                 bool bBindDepth, bool bClear);
    // The back buffer and the device's depth surface, cleared as asked,
    // with the letterboxed viewport.
    static void BindBackBuffer(const RenderClearRecord& clear);
    static void BindTargets(const RenderTextureView& view, const RenderClearRecord& clear);
    // Colour slots only; the bound depth stays.
    static void BindColorTargets(const RenderTextureView& view, const RenderClearRecord& clear);
    // Saves what is bound, then binds the view with every part.
    static void PushRenderTargets(const RenderTextureView& view, const RenderClearRecord& clear);
    // Binds what the last push saved, without clearing; nothing when empty.
    static void PopRenderTargets();
    // Unbinds the colour slots whose bit is clear in keepMask (slot 0 gets a
    // scratch surface of the bound size: the device needs one there).
    static void UnbindColorTargets(uint32_t keepMask);
    // Clears the bound targets as the record asks.
    static void Clear(const RenderClearRecord& clear);
    // Viewport and scissor rectangle; nothing when equal to the current one.
    static void SetViewport(const RenderViewport& viewport);
    // The raw bits of two floats; only on a device with the depth-bounds test.
    static void SetDepthBounds(uint32_t minimum, uint32_t maximum);
    // A plain render target of the size in the depth-only colour format, one
    // reference for the caller; pooled and reused by size.
    static d3d9::IDirect3DSurface9* GetScratchSurface(int32_t width, int32_t height);
    static void ReleaseScratchSurfaces();
    // After the device's EndScene: the bound targets are forgotten, the
    // current viewport stays.
    static void ForgetBoundTargets();
    static bool IsBackBufferBound();
    static const RenderViewport& GetCurrentViewport();
    // GPU timing is not measured on this device.
    static void BeginGPUTiming() {}
    static void EndGPUTiming() {}

    // Packs clear colour channels (clamped to [0, 1]) as ARGB, each channel
    // the value times 255 truncated.
    static d3d9::D3DCOLOR PackClearColor(const float color[4]);

    // Retries of one failed device call after freeing memory.
    static constexpr int32_t kMaxOutOfMemoryRetries = 3;

    // After a failed device call: reports the error; for the two
    // out-of-memory results frees at least twice the size hint through the
    // object cache and answers whether that freed anything (retry then).
    static bool HandleD3DError(int32_t result, int32_t sizeHint);
    // The same freeing, without messages.
    static bool FreeMemoryForSize(int32_t sizeHint);
    // Runs `create` (answering a device result) until it succeeds, fails
    // otherwise than for memory, freeing gains nothing, or the retries are
    // used up; answers the last result.
    template <class Create>
    static int32_t CreateWithRetry(int32_t sizeHint, Create&& create) {
        int32_t result = create();
        for (int32_t retry = 0; retry < kMaxOutOfMemoryRetries && result < 0 && HandleD3DError(result, sizeHint);
             ++retry)
            result = create();
        return result;
    }

    // The bound view, viewport and clear values at the time of a push.
    struct RenderTargetStackEntry {
        RenderTextureView mView;
        RenderClearValues mClearValues;
        RenderViewport mViewport;
        // The back buffer was bound (its targets are not textures).
        bool mbBackBuffer = false;

        // No texture; clear colour zero, stencil 0, depth 1.
        RenderTargetStackEntry() = default;
        RenderTargetStackEntry(const RenderTargetStackEntry&) = default;
        RenderTargetStackEntry& operator=(const RenderTargetStackEntry&) = default;
        ~RenderTargetStackEntry() { mView.ClearPointers(); }
    };
};

// Described with no members and no meta operations; its object operations
// are the constructors and destructor above.
ENGINE_TYPE_NAME(RenderDevice::RenderTargetStackEntry, "struct RenderDevice::RenderTargetStackEntry");
