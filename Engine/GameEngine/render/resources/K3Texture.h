#pragma once

// The texture resource ("d3dtx"). Its name, size and the device memory it
// accounts for are held so far: the pixel data, its formats and the device
// texture arrive with the texture loader. Handles to textures can be made,
// stored in keys and compared already.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"

#include <cstdint>
#include <vector>

class K3Texture {
public:
    static constexpr const char* kExtension = "d3dtx";

    // Moves the accounted bytes to the given kind of the device memory
    // statistics; the same kind changes nothing, and a texture without
    // accounted bytes only changes its kind.
    void SetMemoryCategory(int32_t category) { mMemory.SetKind(category); }
    // Replaces the accounted bytes under the current kind.
    void SetAccountedBytes(int32_t bytes) { mMemory.SetBytes(bytes); }
    int32_t GetMemoryCategory() const { return mMemory.GetKind(); }
    int32_t GetAccountedBytes() const { return mMemory.GetBytes(); }

    // Raised atomically, never lowered.
    void SetLastUsedFrame(uint32_t frame);
    uint32_t GetLastUsedFrame() const;
    // ---- Device uploads (render side) ----
    // No pixels are read yet: until the texture loader brings levels a
    // texture has none, and nothing to upload. Made textures (toon ramps)
    // hold their texels and count as uploaded.
    bool IsValid() const { return mMipCount > 0; }
    bool IsCompletelyUploaded() const;
    // Levels from 0; the count rounded to the nearest (negative: none).
    bool UploadFirstLevels(float count);
    bool UploadLevel(float level);
    bool UploadAll();
    void StampUploadPass(uint32_t pass) { mUploadPass = pass; }
    // Nothing is staged in parts yet.
    void FinishPartialUpload() {}
    // 64 x 1 ARGB texels in bands of ceil(64 / n): the first band the start
    // colour, each later one (end - start) / (n - 1) further.
    void CreateToonLookupTexture(const Color& start, const Color& end, int32_t bandCount);

    static constexpr uint32_t kToonWidth = 64;
    static constexpr int32_t kToonLookupType = 14;

    String mName;
    // Size of mip 0; not stored yet.
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // How shaders sample the texture.
    K3SamplerStateBlock mSamplerState;
    uint32_t mMipCount = 0;
    // Bit per level on the device.
    uint32_t mUploadedLevels = 0;
    uint32_t mUploadPass = 0;
    // Callbacks of its loading still to run on the render thread's queue.
    int32_t mPendingCallbacks = 0;
    int32_t mType = 0;
    int32_t mAlphaMode = 0;
    int32_t mColorMode = 0;
    float mToonGradientCutoff = 0.0f;
    // Level 0 as ARGB words, for textures the engine makes.
    std::vector<uint32_t> mTexels;

private:
    GFXMemoryEntry mMemory;
    uint32_t mLastUsedFrame = 0;   // atomic through std::atomic_ref
};

// Installs the upload operations the renderer core's frame queue calls.
void InstallTextureUploadService();
void RemoveTextureUploadService();

ENGINE_CLASS_TYPE_NAME(K3Texture);

// The texture layer's answers to the renderer core (the binding of textures
// to shaders); installed at start-up, removed at shutdown.
void InstallTextureServices();
void RemoveTextureServices();

// Members in order: mName. The extension is "d3dtx".
template <>
struct MetaClassBuilder<K3Texture> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<K3Texture>;
extern template struct DCArrayMeta<K3Texture>;
extern template struct SArrayMeta<Handle<K3Texture>, 1>;
