#pragma once

// The render device. So far only the record of its render-target stack: what
// was bound before a push, restored by the matching pop.

#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/RenderCameraState.h"

#include <cstdint>

class K3Texture;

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

    // The bound view and the clear values at the time of a push.
    struct RenderTargetStackEntry {
        RenderTextureView mView;
        RenderClearValues mClearValues;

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
