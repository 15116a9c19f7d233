/*
 * Keeps render-target textures in three lists and moves their entries between them. A request
 * takes a matching pooled entry or makes a new one and puts it in use. From there it returns to
 * the pool directly, or is detached, queued as pending and pooled by the next flush, which then
 * destroys pooled targets that have lain unused too long. Only the pending list is locked; the
 * other two rely on being used by one thread at a time. Around a device reset,
 * ReleaseRenderTargetDeviceObjects must run before and RecreateRenderTargets after, so that
 * targets in use keep their textures' identity.
 */
#include "GameEngine/render/core/RenderTargetPool.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderTargetTextureService.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/SurfaceFormat.h"
#include "Platform/win32/Win32.h"

#include <iterator>

namespace {

// Filtering field of a target's sampler word: the engine default, or off.
enum TargetFilter : int32_t {
    // Never written to the sampler: it means the field is left as the state block set it up.
    eFilter_Default = -1,
    eFilter_Off = 0,
    // Also marks the usages that GetUsageInfo must replace when the device lacks shadow depth
    // textures.
    eFilter_Compare = 1,
};

// How one usage is made. The usage value is the index into kUsages, so entries must keep the order
// of RenderTargetUsageType, including those for the unnamed values 6 and 7.
struct UsageInfo {
    const char* mpName;   // null: "Unknown"
    int32_t mFormat;
    bool mbSRGB;
    int32_t mFilter;
    int32_t mTargetKind;
};

constexpr int32_t kKindTarget = RenderTargetDesc::kKindRenderTarget;
// Formats 38 and 39 are no format this device maps: such targets fail.
constexpr UsageInfo kUsages[] = {
    {"eRenderTargetUsage_Default", eSurface_ARGB8, false, eFilter_Default, kKindTarget},
    {"eRenderTargetUsage_RGBA8", eSurface_ARGB8, false, eFilter_Default, kKindTarget},
    {"eRenderTargetUsage_sRGBA8", eSurface_ARGB8, true, eFilter_Default, kKindTarget},
    {"eRenderTargetUsage_RGB565", eSurface_RGB565, false, eFilter_Default, kKindTarget},
    {"eRenderTargetUsage_RGBA16F", eSurface_RGBA16F, false, eFilter_Default, kKindTarget},
    {"eRenderTargetUsage_RGBA32F", eSurface_RGBA32F, false, eFilter_Default, kKindTarget},
    {nullptr, 38, false, eFilter_Default, kKindTarget},
    {nullptr, 39, false, eFilter_Default, kKindTarget},
    {"eRenderTargetUsage_RG16F", eSurface_RG16F, false, eFilter_Default, kKindTarget},
    {nullptr, eSurface_R16F, false, eFilter_Off, kKindTarget},
    {nullptr, eSurface_R32F, false, eFilter_Off, kKindTarget},
    {nullptr, eSurface_RGBA16, false, eFilter_Default, kKindTarget},
    {nullptr, eSurface_RG16, false, eFilter_Default, kKindTarget},
    {nullptr, eSurface_R16, false, eFilter_Default, kKindTarget},
    // The shadow maps compare depth in hardware where the device can
    // (replaced below when it cannot).
    {"eRenderTargetUsage_ShadowMap16", eSurface_DepthPCF16, false, eFilter_Compare, kKindTarget},
    {"eRenderTargetUsage_ShadowMap24", eSurface_DepthPCF24, false, eFilter_Compare, kKindTarget},
    {"eRenderTargetUsage_Depth", eSurface_Depth24, false, eFilter_Off, kKindTarget},
    {"eRenderTargetUsage_DepthStencil", eSurface_DepthStencil32, false, eFilter_Off, kKindTarget},
    {"eRenderTargetUsage_WriteOnlyDepthStencil", eSurface_DepthStencil32, false, eFilter_Off,
     RenderTargetDesc::kKindWriteOnlyDepthStencil},
    {"eRenderTargetUsage_LinearDepth", eSurface_R32F, false, eFilter_Off, kKindTarget},
};
constexpr int32_t kUsageCount = int32_t(std::size(kUsages));
// Stands in for values outside the table, which are therefore described as plain ARGB8.
constexpr UsageInfo kOtherUsage = {nullptr, eSurface_ARGB8, false, eFilter_Default, kKindTarget};

UsageInfo GetUsageInfo(int32_t usage) {
    if (usage < 0 || usage >= kUsageCount)
        return kOtherUsage;
    // A copy, since the fallback below changes it while kUsages stays constant.
    UsageInfo info = kUsages[usage];
    // Without the capability, ShadowMap16 becomes Depth16 and ShadowMap24 becomes Depth24, both
    // with filtering off. These two are the only usages with eFilter_Compare, so the second choice
    // needs no test.
    if (info.mFilter == eFilter_Compare && !RenderDevice::HasCapability(RenderDevice::eCap_ShadowDepthTextures)) {
        info.mFormat = usage == eRenderTargetUsage_ShadowMap16 ? eSurface_Depth16 : eSurface_Depth24;
        info.mFilter = eFilter_Off;
    }
    return info;
}

using EntryList = LinkedList<RenderTargetPoolEntry>;

// An entry is on one list at most, and is removed from its list before it is added to another. A
// detached entry is on none.
struct PoolLists {
    EntryList mPooled;
    EntryList mInUse;
    EntryList mPending;   // under the render thread's shared lock
};

PoolLists& Lists() {
    static PoolLists lists;
    return lists;
}

// The shared lock while a render thread exists; nothing otherwise.
class PendingLock {
public:
    // The pointer is kept so that the destructor leaves the very lock entered here, even if
    // GetLock would by then return something else.
    PendingLock() : mpLock(RenderThread::GetLock(0)) {
        if (mpLock)
            mpLock->Enter();
    }
    ~PendingLock() {
        if (mpLock)
            mpLock->Leave();
    }
    // A copy would leave the lock a second time.
    PendingLock(const PendingLock&) = delete;
    PendingLock& operator=(const PendingLock&) = delete;

private:
    Win32::CriticalSection* const mpLock;
};

RenderTargetTextureService* Textures() { return Service<RenderTargetTextureService>::Get(); }

// The entry must already be off its list, because it is deleted here.
void DestroyEntry(RenderTargetPoolEntry* entry) {
    if (entry->mpTexture) {
        if (RenderTargetTextureService* const textures = Textures())
            textures->DeleteTexture(entry->mpTexture);
    }
    delete entry;
}

// Searches only the targets in use. A texture that was already released or detached is not found,
// so releasing it twice returns false and does not pool it twice.
RenderTargetPoolEntry* FindInUse(const K3Texture* texture) {
    for (RenderTargetPoolEntry* entry : Lists().mInUse)
        if (entry->mpTexture == texture)
            return entry;
    return nullptr;
}

void DestroyAll(EntryList& list) {
    while (RenderTargetPoolEntry* const entry = list.GetHead()) {
        // Unlinked first, since the list must not reach a deleted entry when the loop asks for the
        // next head.
        list.Remove(entry);
        DestroyEntry(entry);
    }
}

// Used for both creation and recreation, so a target made again after a reset gets its format by
// the same rules, including the shadow map fallback.
RenderTargetDesc DescribeTarget(int32_t usage, uint32_t width, uint32_t height, uint32_t mipCount) {
    const UsageInfo info = GetUsageInfo(usage);
    RenderTargetDesc desc;
    desc.mSurfaceFormat = info.mFormat;
    desc.mbSRGB = info.mbSRGB;
    desc.mTargetKind = info.mTargetKind;
    desc.mWidth = width;
    desc.mHeight = height;
    desc.mMipCount = mipCount;
    return desc;
}

} // namespace

const char* GetRenderTargetUsageName(int32_t usage) {
    if (usage == eRenderTargetUsage_Unused)
        return "eRenderTargetUsage_Unused";
    // Table entries without a name, such as R16F (9), also end up as "Unknown".
    const char* const name = usage >= 0 && usage < kUsageCount ? kUsages[usage].mpName : nullptr;
    return name ? name : "Unknown";
}

RenderTargetPoolEntry* CreateRenderTarget(int32_t usage, uint32_t width, uint32_t height, const char* name,
                                          uint32_t mipCount) {
    // An unused slot names no target.
    RenderTargetTextureService* const textures = Textures();
    if (!textures || usage == eRenderTargetUsage_Unused)
        return nullptr;
    RenderTargetPoolEntry* const entry = new RenderTargetPoolEntry;
    const UsageInfo info = GetUsageInfo(usage);
    K3SamplerStateBlock sampler;
    sampler.SetValue(eSamplerState_AddressU, 0);
    sampler.SetValue(eSamplerState_AddressV, 0);
    // Writing eFilter_Default would store -1 converted to unsigned, so the field is skipped for
    // it.
    if (info.mFilter != eFilter_Default)
        sampler.SetValue(eSamplerState_Filtered, uint32_t(info.mFilter));
    const RenderTargetDesc desc = DescribeTarget(usage, width, height, mipCount);
    entry->mpTexture = textures->CreateRenderTarget(desc, name ? name : "", sampler.mData);
    // The entry is dropped at once, so the lists never hold an entry without a texture.
    if (!entry->mpTexture) {
        delete entry;
        return nullptr;
    }
    // Kept because AcquireRenderTarget matches on it and RecreateRenderTargets needs it to
    // describe the target again.
    entry->mUsage = usage;
    return entry;
}

K3Texture* AcquireRenderTarget(int32_t usage, uint32_t width, uint32_t height, const char* name, uint32_t mipCount) {
    PoolLists& lists = Lists();
    RenderTargetPoolEntry* found = nullptr;
    if (RenderTargetTextureService* const textures = Textures()) {
        // The first match from the head wins, and released entries join at the tail, so among
        // equal targets the one pooled longest goes out first.
        for (RenderTargetPoolEntry* entry : lists.mPooled) {
            // Usages are compared by value, not by format: a pooled Default target does not serve
            // an RGBA8 request, though both are ARGB8.
            if (entry->mUsage != usage)
                continue;
            const RenderTargetExtent extent = textures->GetExtent(*entry->mpTexture);
            if (extent.mWidth == width && extent.mHeight == height && extent.mMipCount == mipCount) {
                found = entry;
                break;
            }
        }
        if (found) {
            // The texture still carries its previous borrower's name.
            textures->SetName(*found->mpTexture, name ? name : "");
            lists.mPooled.Remove(found);
        }
    }
    if (!found)
        found = CreateRenderTarget(usage, width, height, name, mipCount);
    if (!found)
        return nullptr;
    // Both reused and new entries must be listed here, or ReleaseRenderTarget could not find them
    // by texture.
    lists.mInUse.PushBack(found);
    return found->mpTexture;
}

void StampRenderTarget(K3Texture* texture, uint32_t fence) {
    RenderTargetTextureService* const textures = Textures();
    if (texture && textures)
        textures->MarkUsedAtFence(*texture, fence);
}

bool ReleaseRenderTarget(K3Texture* texture) {
    RenderTargetPoolEntry* const entry = texture ? FindInUse(texture) : nullptr;
    if (!entry)
        return false;
    Lists().mInUse.Remove(entry);
    Lists().mPooled.PushBack(entry);
    return true;
}

// The caller now holds the entry and should hand it back through QueueRenderTargetRelease. Until
// then it is on no list, so the destroy and device-reset functions do not reach it.
RenderTargetPoolEntry* DetachRenderTarget(K3Texture* texture) {
    RenderTargetPoolEntry* const entry = texture ? FindInUse(texture) : nullptr;
    if (entry)
        Lists().mInUse.Remove(entry);
    return entry;
}

void QueueRenderTargetRelease(RenderTargetPoolEntry* entry) {
    if (!entry)
        return;
    // The entry must be on no list at this point. The lock covers only mPending, which is what
    // lets other threads call this.
    PendingLock lock;
    Lists().mPending.PushBack(entry);
}

void FlushRenderTargetReleases(uint32_t fence) {
    PoolLists& lists = Lists();
    {
        // The block ends the lock before trimming, so threads that queue releases do not wait
        // while textures are destroyed.
        PendingLock lock;
        // Taken from the tail: entries queued as A, B, C are pooled as C, B, A.
        while (RenderTargetPoolEntry* const entry = lists.mPending.GetTail()) {
            lists.mPending.Remove(entry);
            lists.mPooled.PushBack(entry);
        }
    }
    // Entries pooled just above are included, so one that was last stamped long ago can be
    // destroyed in the same flush.
    TrimRenderTargetPool(kRenderTargetTrimAge, fence);
}

void TrimRenderTargetPool(uint32_t minimumAge, uint32_t fence) {
    RenderTargetTextureService* const textures = Textures();
    if (!textures)
        return;
    EntryList& pooled = Lists().mPooled;
    RenderTargetPoolEntry* entry = pooled.GetHead();
    while (entry) {
        // Read before the entry may be deleted, as its links go with it.
        RenderTargetPoolEntry* const next = EntryList::Next(entry);
        const K3Texture& texture = *entry->mpTexture;
        // Unsigned subtraction keeps the age right when the fence number wraps: last used at
        // 0xFFFFFFFE and now at 5 gives 7. With a minimum age of 10 at fence 20, a target last
        // used at 10 goes and one used at 11 stays. Age alone is not enough, as the GPU may still
        // be working with the texture.
        if (fence - textures->GetLastUsedFence(texture) >= minimumAge && !textures->IsGPUBusy(texture)) {
            pooled.Remove(entry);
            DestroyEntry(entry);
        }
        entry = next;
    }
}

// Textures in use are deleted too, so whoever still holds one must not touch it afterwards.
void DestroyRenderTargetPool() {
    DestroyAll(Lists().mInUse);
    ReleasePooledRenderTargets();
}

void ReleasePooledRenderTargets() {
    PoolLists& lists = Lists();
    DestroyAll(lists.mPooled);
    // Taken only for the pending list and held until the function returns.
    PendingLock lock;
    DestroyAll(lists.mPending);
}

void ReleaseRenderTargetDeviceObjects() {
    // Nobody holds these targets, so they are destroyed outright. Those in use keep their
    // K3Texture and lose only the device object, which leaves the holders' pointers valid.
    ReleasePooledRenderTargets();
    if (RenderTargetTextureService* const textures = Textures())
        for (RenderTargetPoolEntry* entry : Lists().mInUse)
            textures->ReleaseDeviceTarget(*entry->mpTexture);
}

void RecreateRenderTargets() {
    RenderTargetTextureService* const textures = Textures();
    if (!textures)
        return;
    for (RenderTargetPoolEntry* entry : Lists().mInUse) {
        // The size and mip count come from the texture itself, which outlives its device object.
        const RenderTargetExtent extent = textures->GetExtent(*entry->mpTexture);
        // A failure is reported and the loop goes on; the entry stays in use, so its holder can
        // still release it.
        if (!textures->RecreateDeviceTarget(*entry->mpTexture,
                                            DescribeTarget(entry->mUsage, extent.mWidth, extent.mHeight, extent.mMipCount)))
            ConsolePrintf("Render target %s (%ux%u) could not be made again after the device reset\n",
                          GetRenderTargetUsageName(entry->mUsage), extent.mWidth, extent.mHeight);
    }
}

void DumpRenderTargets() {
    RenderTargetTextureService* const textures = Textures();
    for (const RenderTargetPoolEntry* entry : Lists().mPooled) {
        // Without the texture service a default extent is printed in place of the real size.
        const RenderTargetExtent extent = textures ? textures->GetExtent(*entry->mpTexture) : RenderTargetExtent();
        ConsolePrintf("Render Target %s (%dx%d)\n", GetRenderTargetUsageName(entry->mUsage), int32_t(extent.mWidth),
                      int32_t(extent.mHeight));
    }
}
