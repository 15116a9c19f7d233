#include "GameEngine/render/resources/TextureStreaming.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <atomic>

namespace {

// Texture kinds that always load every mip: detail, lookup and environment
// maps look wrong without their large mips.
constexpr int32_t kSharpDetailMap = 11;
constexpr int32_t kEnvMap = 12;
constexpr int32_t kPrefilteredEnvCubeMap = 25;

bool KeepsAllMips(int32_t textureType) {
    return textureType == kSharpDetailMap || textureType == kEnvMap || textureType == K3Texture::eTxToonLookup ||
           textureType == kPrefilteredEnvCubeMap;
}

uint32_t RoundedMips(float mipCount) {
    return uint32_t(std::floor(std::max(mipCount, 0.0f) + 0.5f));
}

std::atomic<bool> gbStreamingEnabled{true};
// Written by the render thread, read by requests on the main thread.
std::atomic<int32_t> gStreamingEpoch{0};

} // namespace

namespace TextureStreaming {

uint32_t GetWantedSurfaces(uint32_t mipCount, uint32_t faceCount, int32_t textureType, int32_t mipSkip) {
    uint32_t mips = mipCount;
    if (mips > 1 && !KeepsAllMips(textureType))
        mips -= std::min(uint32_t(std::max(mipSkip, 0)), mips - 1);
    return mips * faceCount;
}

SurfaceRequest MipRequest(float mipCount, uint32_t faceCount) {
    SurfaceRequest request;
    request.mRequired = RoundedMips(mipCount) * faceCount;
    request.mRequested = uint32_t(std::floor(std::max(mipCount, 0.0f) + 1.0f)) * faceCount;
    return request;
}

SurfaceRequest SoftMipRequest(float mipCount, uint32_t faceCount) {
    SurfaceRequest request;
    request.mRequested = RoundedMips(mipCount) * faceCount;
    return request;
}

bool ShouldRead(uint32_t loaded, uint32_t required, uint32_t requested, int32_t epochMark, int32_t epoch) {
    return loaded < required || (loaded < requested && epochMark != epoch);
}

void SetEnabled(bool bEnabled) { gbStreamingEnabled.store(bEnabled, std::memory_order_relaxed); }

bool IsEnabled() { return gbStreamingEnabled.load(std::memory_order_relaxed); }

int32_t GetMipSkip() { return RenderDevice::GetTextureQuality(); }

int32_t GetEpoch() { return gStreamingEpoch.load(std::memory_order_acquire); }

void AdvanceEpoch() { gStreamingEpoch.fetch_add(1, std::memory_order_acq_rel); }

} // namespace TextureStreaming

