#pragma once

// Texture streaming: the pixel data of a read texture stays in its stream
// and is read region by region, smallest mip first, as the renderer asks for
// mips. Here are the rules that decide how much is wanted, asked for and read
// at once, the per-texture streaming state, and the renderer-wide values the
// rules read: the streaming switch, the mip skip ("Texture Quality") and the
// streaming epoch, which the render thread moves on once per frame before it
// continues the textures asked for in the frame before.
//
// Counts are in surfaces (one face of one mip). A texture's stream holds its
// regions in order, so the first L regions are always the L loaded surfaces.
// Requests are made on the main thread while a frame is built and on the
// render thread; reads complete on the render thread (completion queue 1) or
// on a thread that waits for them.

#include "GameEngine/core/AsyncCallQueue.h"

#include <algorithm>
#include <cstdint>

class K3Texture;

namespace TextureStreaming {

// A batch holds regions while it is below this many bytes (a batch may pass
// it by its last region).
constexpr uint32_t kReadBudget = 65536;
// Under asynchronous-heap pressure one region is read at a time.
constexpr uint32_t kPressureReadBudget = 1;
// Job priority of a read that holds required surfaces.
constexpr int32_t kRequiredReadPriority = 1000;
// The epoch mark of a texture never asked for with kind 1 or 2.
constexpr int32_t kNoEpoch = -1;

// Surfaces the texture loads at most: mips less the mip skip (never its
// smallest mip; never for lookup, detail and environment maps) times faces.
uint32_t GetWantedSurfaces(uint32_t mipCount, uint32_t faceCount, int32_t textureType, int32_t mipSkip);

struct SurfaceRequest {
    uint32_t mRequired = 0;
    uint32_t mRequested = 0;
};
// Required: the count rounded, requested: one more mip (negative counts are 0).
SurfaceRequest MipRequest(float mipCount, uint32_t faceCount);
// Nothing required, the rounded count requested.
SurfaceRequest SoftMipRequest(float mipCount, uint32_t faceCount);

// Required surfaces are read at once; optional ones only once the epoch has
// moved on since the texture was last asked for with kind 1 or 2.
bool ShouldRead(uint32_t loaded, uint32_t required, uint32_t requested, int32_t epochMark, int32_t epoch);

// The regions of one read: [first, first + count) and their bytes.
struct ReadBatch {
    uint32_t mFirstRegion = 0;
    uint32_t mRegionCount = 0;
    uint64_t mBytes = 0;
};
// Regions from `first` while the surfaces they bring stay below the goal and
// the bytes below the budget; the first region always, none at or past the
// last. Region needs mMipCount and mDataSize.
template <class Region>
ReadBatch PlanReadBatch(const Region* regions, uint32_t regionCount, uint32_t first, uint32_t loaded, uint32_t goal,
                        uint32_t budget) {
    ReadBatch batch;
    batch.mFirstRegion = first;
    uint64_t surfaces = loaded;
    for (uint32_t index = first; index < regionCount; ++index) {
        if (batch.mRegionCount > 0 && (surfaces >= goal || batch.mBytes >= budget))
            break;
        surfaces += uint32_t(std::max(regions[index].mMipCount, 1));
        batch.mBytes += uint32_t(std::max(regions[index].mDataSize, 0));
        ++batch.mRegionCount;
    }
    return batch;
}

// ---- Renderer-wide values ----

// Off: every request loads all wanted surfaces. On at start.
void SetEnabled(bool bEnabled);
bool IsEnabled();
// Mips dropped from the top of streamed textures: the "Texture Quality"
// preference.
int32_t GetMipSkip();
int32_t GetEpoch();
// The render thread, at the start of a frame's uploads.
void AdvanceEpoch();

// A frame's requests are kept for the next frame's uploads (render thread).
void KeepRequest(K3Texture& texture, int32_t kind);
// The texture is finished or goes away: it leaves the kept requests.
void RemoveRequests(const K3Texture& texture);
// Moves the epoch on, then waits for the textures kept with kind 2 and
// continues the others; the list is emptied. Render thread, once a frame.
void ContinueKeptRequests();

} // namespace TextureStreaming

// The streaming state a texture holds beside its counts, its pending pixel
// data and the bytes of it consumed. Copies start empty: a read in flight
// belongs to the texture that started it.
struct TextureStreamingState {
    TextureStreamingState() = default;
    TextureStreamingState(const TextureStreamingState&) {}
    TextureStreamingState& operator=(const TextureStreamingState&) { return *this; }
    // Leaves the requests kept for the next frame, and lets a read in flight
    // complete without uploading or reading on.
    ~TextureStreamingState();

    // The first region not read yet, and one past the read in flight (equal
    // when none is).
    uint32_t mNextRegion = 0;
    uint32_t mEndRegion = 0;
    int32_t mEpochMark = TextureStreaming::kNoEpoch;
    // The read in flight; its completion clears it.
    AsyncOperationPtr mpPendingRead;
    // The single region of the read in flight is read into its locked
    // surface, which stays locked until the read completes.
    bool mbReadIntoLock = false;
    // The texture is going: a completion only lets go of a held lock.
    bool mbAbandoned = false;
};
