#include "GameEngine/render/resources/TextureStreaming.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Texture kinds that always load every mip: detail, lookup and environment
// maps look wrong without their large mips.
bool KeepsAllMips(int32_t textureType) {
    return textureType == eTxSDFDetailMap || textureType == eTxEnvMap || textureType == eTxToonLookup ||
           textureType == eTxPrefilteredEnvCubeMap;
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

namespace {

struct KeptRequest {
    const TextureStreamingState* mpState = nullptr;
    K3Texture* mpTexture = nullptr;
    int32_t mKind = 0;
};

// Requests of the frame just processed, for the next frame's uploads. Kept
// by state so that a texture going away finds its entries, whether they
// still wait or are being run: the one running holds off its texture's end.
struct KeptRequests {
    std::mutex mLock;
    std::condition_variable mRunDone;
    std::vector<KeptRequest> mRequests;
    std::vector<KeptRequest> mRunning;
    const TextureStreamingState* mpRunning = nullptr;
};

KeptRequests& GetKeptRequests() {
    static KeptRequests kept;
    return kept;
}

void ForgetState(const TextureStreamingState& state) {
    KeptRequests& kept = GetKeptRequests();
    std::unique_lock<std::mutex> guard(kept.mLock);
    const auto ofState = [&state](const KeptRequest& request) { return request.mpState == &state; };
    std::erase_if(kept.mRequests, ofState);
    std::erase_if(kept.mRunning, ofState);
    kept.mRunDone.wait(guard, [&kept, &state] { return kept.mpRunning != &state; });
}

} // namespace

TextureStreamingState::~TextureStreamingState() {
    ForgetState(*this);
    mbAbandoned = true;
    AsyncCallQueue* const calls = AsyncCallQueue::Get();
    while (calls && mpPendingRead)
        calls->WaitForCall(mpPendingRead, AsyncCallQueue::kRenderQueue);
}

namespace TextureStreaming {

void KeepRequest(K3Texture& texture, int32_t kind) {
    KeptRequests& kept = GetKeptRequests();
    const std::lock_guard<std::mutex> guard(kept.mLock);
    for (KeptRequest& request : kept.mRequests) {
        if (request.mpTexture == &texture) {
            // One entry a texture; a wait outranks a continuation.
            request.mKind = std::max(request.mKind, kind);
            return;
        }
    }
    kept.mRequests.push_back({&texture.GetStreamingState(), &texture, kind});
}

void RemoveRequests(const K3Texture& texture) {
    ForgetState(texture.GetStreamingState());
}

void ContinueKeptRequests() {
    AdvanceEpoch();
    KeptRequests& kept = GetKeptRequests();
    std::unique_lock<std::mutex> guard(kept.mLock);
    kept.mRunning.swap(kept.mRequests);
    // Taken one at a time under the lock: a texture destroyed meanwhile has
    // removed its entry, or waits until its request has run.
    std::reverse(kept.mRunning.begin(), kept.mRunning.end());
    while (!kept.mRunning.empty()) {
        const KeptRequest request = kept.mRunning.back();
        kept.mRunning.pop_back();
        kept.mpRunning = request.mpState;
        guard.unlock();
        if (request.mKind == RenderFrameContext::eTexture_All)
            request.mpTexture->WaitForPendingRead();
        else
            request.mpTexture->ContinueStreaming();
        guard.lock();
        kept.mpRunning = nullptr;
        kept.mRunDone.notify_all();
    }
}

} // namespace TextureStreaming
