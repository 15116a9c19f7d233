#pragma once

// What the frame's upload queue asks of textures, which live above the
// renderer core: their upload state and operations, and the toon ramps made
// on the render side. The texture code installs it at start-up; without it
// no texture work is queued.

#include <cstdint>

class K3Texture;
struct Color;

class TextureUploadService {
public:
    static constexpr const char* kServiceName = "TextureUploadService";

    // The texture has levels to upload that are not on the device yet.
    virtual bool NeedsUpload(const K3Texture& texture) = 0;
    // Loaded far enough to upload.
    virtual bool IsReady(const K3Texture& texture) = 0;
    // Callbacks of its own loading work still to run (render thread's queue).
    virtual bool HasPendingCallbacks(const K3Texture& texture) = 0;
    virtual void SetLastUsedFrame(K3Texture& texture, uint32_t frame) = 0;

    // Render side. False on a memory shortfall (recorded with
    // ThreadTempHeap::AddFailed*Bytes).
    virtual bool UploadFirstLevels(K3Texture& texture, float count) = 0;
    virtual bool UploadLevel(K3Texture& texture, float level) = 0;
    virtual bool UploadAll(K3Texture& texture) = 0;
    virtual void StampUploadPass(K3Texture& texture, uint32_t pass) = 0;
    virtual void FinishPartialUpload(K3Texture& texture) = 0;
    // Fills the texture with a ramp of bandCount bands from start to end.
    virtual void CreateToonLookupTexture(K3Texture& texture, const Color& start, const Color& end,
                                         int32_t bandCount) = 0;

protected:
    ~TextureUploadService() = default;
};
