#pragma once

// The render-target pool, the renderer's one cache of render-target
// textures: intermediate targets (colour buffers, depth buffers, shadow
// maps) made as textures on demand and recycled. Each frame's
// K3RenderTargetPool borrows its textures from here. A released
// target is pooled and handed out again to the next request with the same
// usage, size and mip count; pooled targets not used for kTrimAge GPU fences
// and idle on the GPU are destroyed.
//
// Lists: pooled (free for reuse), in use (handed out) and pending release
// (detached targets queued from any thread under the render thread's shared
// lock, RenderThread::GetLock(0); no lock while no render thread exists).
// Everything else runs on the thread that owns the frame: the main thread
// while building, the render thread while it flushes at the start of each
// executed frame. Textures come through RenderTargetTextureService.

#include "GameEngine/core/LinkedList.h"

#include <cstdint>

class K3Texture;

// What a target holds: it fixes the surface format, sRGB sampling,
// filtering and the kind of target made.
enum RenderTargetUsageType : int32_t {
    eRenderTargetUsage_Unused = -1,
    eRenderTargetUsage_Default = 0,
    eRenderTargetUsage_RGBA8 = 1,
    eRenderTargetUsage_sRGBA8 = 2,
    eRenderTargetUsage_RGB565 = 3,
    eRenderTargetUsage_RGBA16F = 4,
    eRenderTargetUsage_RGBA32F = 5,
    eRenderTargetUsage_RG16F = 8,
    eRenderTargetUsage_R16F = 9,
    eRenderTargetUsage_R32F = 10,
    eRenderTargetUsage_RGBA16 = 11,
    eRenderTargetUsage_RG16 = 12,
    eRenderTargetUsage_R16 = 13,
    eRenderTargetUsage_ShadowMap16 = 14,
    eRenderTargetUsage_ShadowMap24 = 15,
    eRenderTargetUsage_Depth = 16,
    eRenderTargetUsage_DepthStencil = 17,
    eRenderTargetUsage_WriteOnlyDepthStencil = 18,
    eRenderTargetUsage_LinearDepth = 19,
};

struct RenderTargetPoolEntry : ListNode<RenderTargetPoolEntry> {
    K3Texture* mpTexture = nullptr;
    int32_t mUsage = eRenderTargetUsage_Unused;
};

// Fences a pooled target must lie unused before a flush destroys it.
constexpr uint32_t kRenderTargetTrimAge = 10;

// The usage's name; "Unknown" for values without one.
const char* GetRenderTargetUsageName(int32_t usage);

// A new target, on no list; null when it cannot be made.
RenderTargetPoolEntry* CreateRenderTarget(int32_t usage, uint32_t width, uint32_t height, const char* name,
                                          uint32_t mipCount);
// A pooled target of the usage, size and mip count (renamed), else a new
// one; it joins the in-use list. Null when none can be made. A mip count of
// 0 never matches a pooled target (textures keep their real count).
K3Texture* AcquireRenderTarget(int32_t usage, uint32_t width, uint32_t height, const char* name, uint32_t mipCount);
// The texture counts as used by the frame of the fence, so trimming keeps it
// pooled for kRenderTargetTrimAge fences after that frame. Null is ignored.
void StampRenderTarget(K3Texture* texture, uint32_t fence);
// Back to the end of the pooled list; false when the texture is not in use.
bool ReleaseRenderTarget(K3Texture* texture);
// Out of the in-use list without pooling it (its owner keeps it); null when
// the texture is not in use.
RenderTargetPoolEntry* DetachRenderTarget(K3Texture* texture);
// Queues a detached entry for pooling at the next flush; any thread. Null is
// ignored.
void QueueRenderTargetRelease(RenderTargetPoolEntry* entry);
// Pools the queued entries (the most recently queued first), then trims the
// pool with kRenderTargetTrimAge and the fence number.
void FlushRenderTargetReleases(uint32_t fence);
// Destroys pooled targets last used at least minimumAge fences before the
// fence number and idle on the GPU.
void TrimRenderTargetPool(uint32_t minimumAge, uint32_t fence);
// Destroys every target: in use, pooled, then pending (renderer shutdown).
void DestroyRenderTargetPool();
// Destroys the pooled and pending targets. Targets in use stay with their
// owners.
void ReleasePooledRenderTargets();
// Before a device reset (a device cannot be reset while its default-pool
// textures live): the pooled and pending targets are destroyed and the
// targets in use lose their device objects, keeping usage, size and name.
void ReleaseRenderTargetDeviceObjects();
// After the reset: the targets in use get device objects again, of the
// same usage, size and mip count, so whoever holds them keeps them.
void RecreateRenderTargets();
// "Render Target <usage name> (<width>x<height>)" for every pooled target.
void DumpRenderTargets();

