#pragma once

// What the frame's upload queue asks of textures, which live above the
// renderer core: which textures stream, the streaming requests of a frame
// and the next frame's continuation of them, and the toon ramps made on the
// render side. The texture code installs it at start-up; without it no
// texture work is queued.

#include <cstdint>

class K3Texture;
struct Color;

class TextureUploadService {
public:
    static constexpr const char* kServiceName = "TextureUploadService";

    // The texture still streams its pixel data and is not empty.
    virtual bool NeedsUpload(const K3Texture& texture) = 0;
    virtual void SetLastUsedFrame(K3Texture& texture, uint32_t frame) = 0;

    // Render side. Applies a request of the kind (RenderFrameContext's
    // texture request kinds) for the mip count and keeps it for the next
    // frame. False when the device texture could not grow (the bytes it
    // lacked are recorded with ThreadTempHeap::AddFailedGraphicsBytes).
    virtual bool RequestMips(K3Texture& texture, int32_t kind, float mipCount) = 0;
    // Render side, before a frame's requests: the first call for a newer
    // frame number moves the streaming epoch on and continues the requests
    // kept from the frame before; later calls for the same frame do nothing.
    virtual void BeginFrameRequests(int32_t frameNumber) = 0;
    // Fills the texture with a ramp of bandCount bands from start to end.
    virtual void CreateToonLookupTexture(K3Texture& texture, const Color& start, const Color& end,
                                         int32_t bandCount) = 0;

protected:
    ~TextureUploadService() = default;
};
