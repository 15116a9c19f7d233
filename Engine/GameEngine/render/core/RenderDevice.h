#pragma once

// The render device: the one owner of the Direct3D object, the device, its
// presentation parameters and what the adapter can do. It is made from the
// preference keys ("Window Size", "Fullscreen Size", "Windowed", "Force
// software vertex processing"), publishes capability bits and a table from
// engine surface formats to device formats, switches the game window between
// windowed and full-screen styles, presents, notices loss and resets.
//
// Threads: Initialize, ResetIfPending, ForceReset, Shutdown and the
// preference setters run on the main thread, which flushes or stops the
// render thread before it touches the device. Present, BeginScene and
// EndScene run on whichever thread holds the device (the render thread while
// one runs). The reset-pending and usable flags are written by presentation
// and read between frames, so they are atomic.
//
// Also here: render-target binding (up to four colour targets and a depth
// target, pushed and popped, cleared, with the viewport, scissor rectangle
// and depth bounds; on the thread that holds the device), the record of the
// render-target stack (what was bound before a push, restored by the
// matching pop) and the render preferences.

#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "Platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

class K3Texture;
class String;
namespace d3d9 {
class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DSurface9;
}
namespace ui {
class Window;
}

// A viewport in pixels with its depth range.
struct RenderViewport {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;

    RenderViewport() = default;
    RenderViewport(int32_t width, int32_t height, int32_t x, int32_t y, float minDepth, float maxDepth)
        : mWidth(width), mHeight(height), mX(x), mY(y), mMinDepth(minDepth), mMaxDepth(maxDepth) {}

    bool operator==(const RenderViewport& other) const;
    // Zero area at the origin, depths 0 to 1.
    void Reset() { *this = RenderViewport(); }
    // Scales fractions of a target (width, height, x, y, depths) to pixels,
    // each product truncated toward zero.
    static void FromNormalized(RenderViewport& out, const float normalized[6], int32_t targetWidth,
                               int32_t targetHeight);
    // Moves each edge n pixels inwards; a negative n widens. Not clamped.
    static void Inset(RenderViewport& viewport, int32_t n);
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

    // Forgets the bound state, empties the stack and the scratch pool, and
    // takes the device's facts (a null device detaches). The current
    // viewport becomes zero-sized, so the next one is always set.
    static void AttachTargetBinding(const TargetBindingDevice& device);
    static void DetachTargetBinding();

    // What SetRenderTargets does with a view, as bits.
    enum TargetBinding : uint32_t {
        eBind_Color = 1u << 0,   // the colour slots
        eBind_Depth = 1u << 1,   // the depth target
        eBind_Clear = 1u << 2,   // clears what the record asks of what is bound
        eBind_ColorAndDepth = eBind_Color | eBind_Depth,
    };
    // Binds the view's colour targets and/or depth target at the view's
    // size, sets the viewport to the whole view and clears what the record
    // asks when the binding says so. A view of width or height 0 binds
    // nothing. sRGB writing is on when "Gamma Correct" is and a target is
    // sRGB.
    static void SetRenderTargets(const RenderTextureView& view, const RenderClearRecord& clear, uint32_t binding);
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

    // Capability bits: what the adapter offers the rest of the renderer.
    enum Capability : uint32_t {
        eCap_ShadowDepthTextures = 0,
        eCap_ReadableDepth = 1,
        eCap_ReadableDepthStencil = 2,
        eCap_NullColorSurface = 3,
        eCap_DepthBounds = 4,
        eCap_SampleDepth = 5,
        eCap_ShaderModel3 = 6,
        eCap_Fixed7 = 7,
        eCap_Trilinear = 8,
        eCap_Anisotropic = 9,
        eCap_BorderAddressing = 10,
        eCap_Fixed11 = 11,
        eCap_VertexShader3 = 12,
        eCap_VertexTextures = 13,
        eCap_FourTargets = 17,
        eCap_MixedTargetFormats = 18,
        eCap_Fixed19 = 19,
        eCap_Fixed20 = 20,
        eCap_Extended = 21,
    };

    // Engine surface formats the table spans (the back buffer is 128).
    static constexpr int32_t kSurfaceFormatCount = 129;
    static constexpr int32_t kBackBufferFormat = 128;
    static constexpr int32_t kUnknownSurfaceFormat = -1;
    static constexpr int32_t kAddressModeCount = 3;
    // Samplers get at most this anisotropy.
    static constexpr uint32_t kMaxAnisotropy = 4;
    static constexpr uint32_t kSamplerCount = 16;
    // The preferences' sizes before any read, and the window size a
    // full-screen fallback puts back.
    static constexpr float kDefaultWindowWidth = 800.0f;
    static constexpr float kDefaultWindowHeight = 450.0f;
    static constexpr float kDefaultFullscreenWidth = 1024.0f;
    static constexpr float kDefaultFullscreenHeight = 768.0f;

    // Creates the device when none exists, otherwise resets it with freshly
    // read settings. A null window keeps the current one. False when no
    // device could be made, or when a reset failed (the device then stays
    // lost with the reset pending).
    static bool Initialize(ui::Window* window);
    // Resets when a reset is pending and the device can be reset.
    static void ResetIfPending();
    // The same without looking at the pending flag.
    static void ForceReset();
    // Presents the back buffer, or polls a lost device until it can be
    // reset. Device thread.
    static void Present();
    // Returns at the display's next refresh: a frame that presented nothing
    // keeps the display's pace too (nothing where the device cannot wait).
    static void WaitForVerticalBlank();
    // True when this call began the scene.
    static bool BeginScene();
    static void EndScene();
    // Releases the device and the Direct3D object and puts the mode and
    // sizes back to their start values; always true.
    static bool Shutdown();

    // The game window's styles; each style long is written only on change.
    static bool SetWindowedStyle();
    static bool SetFullscreenStyle();

    // Display modes of adapter 0 in X8R8G8B8.
    static bool FindDisplayMode(d3d9::D3DDISPLAYMODE* out, int32_t width, int32_t height);
    static bool IsResolutionSupported(int32_t width, int32_t height);
    // Appends every resolution not yet in the list, in enumeration order.
    static void GetDisplayResolutions(std::vector<Vector2>& list);
    // Replaces a size the adapter does not offer by the nearest one it
    // offers: the width decides first, then the height; the later of equals.
    static void ChooseFullscreenSize(float& width, float& height);

    static void EvictManagedResources();
    static void SetGamma(float gamma);
    static float GetGamma();

    // The fixed conversions, independent of the device.
    static d3d9::D3DFORMAT ToD3DFormat(int32_t engineFormat);
    static int32_t FromD3DFormat(d3d9::D3DFORMAT format);
    static bool DepthFormatHasStencil(d3d9::D3DFORMAT format);
    // What the adapter offers for an engine format; D3DFMT_UNKNOWN when
    // unsupported (filled at every creation).
    static d3d9::D3DFORMAT GetSurfaceFormat(int32_t engineFormat);
    // Engine address mode 0 clamp, 1 wrap, 2 border (clamp without border
    // addressing).
    static d3d9::D3DTEXTUREADDRESS GetAddressMode(int32_t mode);
    // The colour surface bound with depth-only targets.
    static d3d9::D3DFORMAT GetDepthOnlyColorFormat();

    static bool HasCapability(uint32_t bit);
    // Bits are only added while a device lives.
    static void SetCapability(uint32_t bit);
    static bool IsExtendedDevice();

    // Profiler markers; the colour index is GetPerfEventColor's kind.
    static void BeginPerfEvent(int32_t colorIndex, const char* name);
    static void EndPerfEvent();

    // What the other device operations use. Null without a device.
    static d3d9::IDirect3DDevice9* GetDevice();
    // The device's back buffer and automatic depth surface, held by the
    // device between creation or reset and the next reset; null while lost.
    static d3d9::IDirect3DSurface9* GetBackBufferSurface();
    static d3d9::IDirect3DSurface9* GetDepthSurface();
    static ui::Window* GetWindow();
    static bool IsInitialized();
    static bool IsResetPending();
    static void SetResetPending();
    // False while presentation has found the device lost.
    static bool IsDeviceUsable();
    static bool IsInScene();
    static bool IsReversedDepth();
    // The text composed when creation failed; empty otherwise.
    static const String& GetFailureText();

    // The settings the device reads and the setters behind their change
    // callbacks.
    static bool IsWindowed();
    static Vector2 GetWindowSize();
    static Vector2 GetFullscreenSize();
    // "Windowed" changed: toggles when the value differs.
    static void SetWindowed(bool bWindowed);
    // Flips the mode, writes "Windowed" when asked and the preferences are
    // loaded, gives a window its windowed styles, asks for a reset.
    static void ToggleWindowed(bool bWrite);
    static void SetWindowSize(const Vector2& size);
    // Nothing for a size less than 0.001 away from the stored one.
    static void SetFullscreenSize(const Vector2& size);
    static void SetTextureQuality(int32_t quality);
    static int32_t GetTextureQuality();
    static bool GetFXAntiAliasing();
    static int32_t GetFXAntiAliasingType();
    static int32_t GetFXBrushQuality();

    // Told around a reset: lost before the device resets (release every
    // default-pool object), reset after it succeeded (make them again). A
    // failed reset tells nothing further. Main thread.
    class ResetListener {
    public:
        virtual void OnDeviceLost() = 0;
        virtual void OnDeviceReset() = 0;

    protected:
        ~ResetListener() = default;
    };
    static void AddResetListener(ResetListener* listener);
    static void RemoveResetListener(ResetListener* listener);

    // The render switches kept in the preferences, each bound to one key by a
    // change callback registered under this object.
    struct RenderPrefs {
        bool mbRegistered = false;
        bool mbLegacyLightLimits = true;
        bool mbExtendedSpecular = false;
        bool mbForceLoadFullTextures = false;
        bool mbEnableBrushOutline = false;
        bool mbGammaCorrect = false;
        bool mbUseLegacyDOF = false;
        bool mbLegacyUseDefaultLightingGroup = true;
        bool mbTextLeadingFix = false;

        // Registers the callbacks once and applies the current values; nothing
        // while the preferences are not loaded.
        void Register();
        // Removes them; nothing while the preferences are not loaded.
        void Unregister();

        void SetLegacyLightLimits(bool bValue);
        void SetExtendedSpecular(bool bValue);
        void SetForceLoadFullTextures(bool bValue);
        void SetEnableBrushOutline(bool bValue);
        void SetUseLegacyDOF(bool bValue);
        void SetGammaCorrect(bool bValue);
        void SetLegacyUseDefaultLightingGroup(bool bValue);
        void SetTextLeadingFix(bool bValue);
    };
    static RenderPrefs& GetRenderPrefs();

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
