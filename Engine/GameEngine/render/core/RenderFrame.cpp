/*
 * Builds a frame as scenes, views and passes allocated from a linear heap, and works out how long
 * each render target they name has to hold a texture. While the frame is put together,
 * K3RenderTargetUsage counts the uses of targets and numbers the temporary ones.
 * RenderFrame::Prepare then copies those counts into K3RenderTargetPool, so passes, temporaries
 * and releases have to be declared before it. During drawing, the pool takes a texture when a
 * target is first needed and gives it back when the releases have used up the count. EndFrame
 * returns what is left and passes handed-out targets to their holders.
 */
#include "GameEngine/render/core/RenderFrame.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/RenderTargetDescriptions.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/Viewport.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace {

// A default-constructed record from the heap, at the alignment asked for or
// the record's own when larger (records hold 64-bit pointers). Allocation
// failures are not handled: the heap chains pages as needed.
template <typename T>
T* NewRecord(LinearHeap& heap, uint32_t alignment) {
    // The larger alignment wins, so asking for 4 on a record that needs 8 gives 8. Nothing in
    // these functions destroys a record; it stays until its heap is recycled.
    return new (heap.Alloc(sizeof(T), std::max<uint32_t>(alignment, alignof(T)))) T();
}

// Formats into a fixed buffer, cutting what does not fit, and copies the
// result into the heap. Names come from content, so they may be long.
const char* FormatIntoHeap(LinearHeap& heap, const char* format, va_list arguments) {
    // The stack buffer bounds the name before any heap space is spent: at most
    // kRenderNameBufferSize - 1 characters survive, and vsnprintf still ends them with a zero.
    char buffer[kRenderNameBufferSize];
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    // A negative result is a formatting error, after which the buffer's contents can't be relied
    // on, so an empty string is copied. A result larger than the buffer only means the text was
    // cut.
    if (written < 0)
        buffer[0] = '\0';
    return heap.StrDup(buffer);
}

// Blocks of a camera parameter group: the camera's, and for scenes with
// effects the post and brush blocks.
constexpr int32_t kCameraBlockId = 0;
constexpr int32_t kPostBlockId = 11;
constexpr int32_t kBrushBlockId = 12;

// Block 0 from the record's camera, viewport and target size.
void FillCameraParameters(const RenderCameraParams& params, RenderFrameContext* context) {
    // Records of overlay scenes carry no parameter group, so they have no block to fill.
    if (!params.mpGroup)
        return;
    CameraParameterSetup setup;
    CameraSetupService* const cameras = Service<CameraSetupService>::Get();
    // An explicit camera state wins over a camera object. A camera without the camera service
    // falls through to the default below, like having neither.
    if (params.mpCameraState) {
        setup.SetCamera(*params.mpCameraState);
    } else if (params.mpCamera && cameras) {
        cameras->FillCameraSetup(*params.mpCamera, setup);
    } else {
        // The default camera: the orthographic unit square, x and y from 0
        // to 1 with y up, depth from 0 to 1.
        setup.mProjection.SetOrthoOffCenter(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        setup.mNear = 0.0f;
        setup.mFar = 1.0f;
    }
    // The pass area comes last in the setup and applies to all three camera sources alike. The
    // viewport here is the one CreatePass has already shrunk by the view's inset.
    setup.SetPassArea(params.mViewport, params.mTargetWidth, params.mTargetHeight);
    if (auto* const block = static_cast<float*>(
            params.mpGroup->GetParameterData(context, kCameraBlockId, kCameraBlockFloats * sizeof(float))))
        FillCameraParameterBuffer(block, setup);
    // The post and brush blocks keep their defaults until post effects fill them.
    for (const int32_t id : {kPostBlockId, kBrushBlockId}) {
        // The size comes from the parameter table, so the block requested and the defaults copied
        // have the same length. A block that can't be had is skipped.
        const K3EffectParameterInfo& info = GetEffectParameterInfo(id);
        if (auto* const block = static_cast<float*>(
                params.mpGroup->GetParameterData(context, id, info.mSizeInFloats * sizeof(float))))
            std::copy_n(info.mpDefault, info.mSizeInFloats, block);
    }
}

// A texture the table holds goes back to the pool.
void ReleaseHeld(K3Texture*& texture) {
    // Clearing the reference makes a second call harmless: one texture can't go back to the pool
    // twice through the same slot.
    if (texture)
        ReleaseRenderTarget(texture);
    texture = nullptr;
}

// The pass reads the target: it releases it after itself.
bool PassReads(const RenderPass& pass, int32_t id) {
    // Only the pass's own release list is searched, the one RenderPass::ReleaseAfter fills. A
    // release declared on the view doesn't make its passes count as readers.
    for (const RenderTargetRelease* release : pass.mReleases)
        if (release->mId == id)
            return true;
    return false;
}

// A size halved once per mip level, never below 1.
int32_t HalveForMip(int32_t size, int32_t mip) {
    // The division drops the remainder at each step: 5 at mip 2 goes 5, 2, 1, and further levels
    // stay at 1. At mip 0 the size comes back unchanged, even when it is 0.
    for (int32_t level = 0; level < mip; ++level)
        size = std::max(size / 2, 1);
    return size;
}

// The largest width and height over a set's colour targets at their mips
// and its depth target; targets of unknown size are skipped.
template <typename SizeOf>
void GetLargestSize(const RenderTargetSet& targets, int32_t& width, int32_t& height, const SizeOf& sizeOf) {
    // Width and height grow independently, so 1024x256 together with 512x512 gives 1024x512, a
    // size neither target has. When no target has a known size both stay 0, which GetTargetSize
    // takes as the sign to use the window.
    width = 0;
    height = 0;
    const auto widen = [&](int32_t id, int32_t mip) {
        int32_t w = 0;
        int32_t h = 0;
        if (id == eRenderTargetID_None || !sizeOf(id, mip, w, h))
            return;
        width = std::max(width, w);
        height = std::max(height, h);
    };
    // The colour target's mSlice serves as its mip level here, as it does in BindSet. The depth
    // target is measured at its full size.
    for (const RenderTargetSet::ColorTarget& color : targets.mColor)
        widen(color.mId, color.mSlice);
    widen(targets.mDepthId, 0);
}

// The view takes over the scene's flags as they are now; flags set on the scene later don't reach
// it. The view isn't linked into any list yet: the caller adds it to the frame or to a parent
// view.
RenderView* NewView(RenderScene& scene, const RenderViewDesc& desc) {
    RenderView* const view = NewRecord<RenderView>(*scene.mpHeap, 8);
    view->mpHeap = scene.mpHeap;
    view->mFrameNumber = scene.mFrameNumber;
    view->mpScene = &scene;
    view->mDesc = desc;
    view->mFlags = scene.mFlags;
    return view;
}

// The pixel rectangle of a fraction rectangle on a target.
RenderViewport ToPixels(const RenderViewRect& rect, int32_t width, int32_t height) {
    // Each product is cut towards zero on its own: a width of 0.5 on a 1279 pixel target gives
    // 639.
    RenderViewport viewport;
    viewport.mWidth = int32_t(rect.mWidth * float(width));
    viewport.mHeight = int32_t(rect.mHeight * float(height));
    viewport.mX = int32_t(rect.mX * float(width));
    viewport.mY = int32_t(rect.mY * float(height));
    viewport.mMinDepth = rect.mMinDepth;
    viewport.mMaxDepth = rect.mMaxDepth;
    return viewport;
}

} // namespace

// Any type other than the two G-buffer types and ePassType_None falls into class 1, including
// values outside the enumeration.
int32_t GetRenderPassClass(int32_t passType) {
    if (passType == ePassType_GBuffer || passType == ePassType_GBufferSimple)
        return 0;
    return passType == ePassType_None ? 2 : 1;
}

// ---- Target uses ------------------------------------------------------------

K3RenderTargetUsage::K3RenderTargetUsage(LinearHeap& heap, int32_t width, int32_t height, float renderScale)
    : mpHeap(&heap), mWidth(width), mHeight(height), mRenderScale(renderScale) {}

// Built-in ids index the count array directly, while temporaries keep the count on their own
// record. An id that is neither is ignored, so unused target slots can be passed without a check.
// The pool copies the counts in Prepare, and uses added later don't reach it.
void K3RenderTargetUsage::AddUse(int32_t id) {
    if (id >= 0 && id < eRenderTargetID_BuiltInCount)
        ++mUseCounts[id];
    else if (K3TemporaryRenderTarget* const target = const_cast<K3TemporaryRenderTarget*>(FindTemporary(id)))
        ++target->mUseCount;
}

// A target named in two slots is counted twice. K3RenderTargetPool::ReleaseSet walks the same
// slots, so the two must change together or the counts no longer meet at zero.
void K3RenderTargetUsage::AddUses(const RenderTargetSet& targets) {
    for (const RenderTargetSet::ColorTarget& color : targets.mColor)
        AddUse(color.mId);
    AddUse(targets.mDepthId);
}

// The list entry and the use are made together because ReleaseList later takes off one use per
// entry. An entry without its use would give the texture back while another pass still needs it.
void K3RenderTargetUsage::AddUseToReleaseList(LinearHeap& heap, RenderTargetReleaseList& list, int32_t id) {
    RenderTargetRelease* const release = NewRecord<RenderTargetRelease>(heap, alignof(RenderTargetRelease));
    release->mId = id;
    list.PushFront(release);
    AddUse(id);
}

int32_t K3RenderTargetUsage::GetUseCount(int32_t id) const {
    if (id >= 0 && id < eRenderTargetID_BuiltInCount)
        return mUseCounts[id];
    const K3TemporaryRenderTarget* const target = FindTemporary(id);
    return target ? target->mUseCount : 0;
}

bool K3RenderTargetUsage::IsUsed(int32_t id) const { return GetUseCount(id) > 0; }

// Ids run on from the built-in ones: the first temporary gets eRenderTargetID_BuiltInCount, the
// next one more. Appending at the tail keeps the list in id order, which FindTemporary relies on
// when it counts its way along.
K3TemporaryRenderTarget* K3RenderTargetUsage::NewTemporary(int32_t usage, int32_t width, int32_t height,
                                                           const RenderClearValues& clear) {
    K3TemporaryRenderTarget* const target =
        NewRecord<K3TemporaryRenderTarget>(*mpHeap, alignof(K3TemporaryRenderTarget));
    target->mId = eRenderTargetID_BuiltInCount + mTemporaryCount++;
    target->mUsage = usage;
    target->mWidth = width;
    target->mHeight = height;
    target->mClear = clear;
    if (mpTemporaryLast)
        mpTemporaryLast->mpNext = target;
    else
        mpTemporaryFirst = target;
    mpTemporaryLast = target;
    return target;
}

int32_t K3RenderTargetUsage::AddTemporary(int32_t usage, int32_t width, int32_t height,
                                          const RenderClearValues& clear) {
    return NewTemporary(usage, width, height, clear)->mId;
}

// The one use set here belongs to no pass. It keeps the count above zero after the passes have
// released the target, so the texture lasts until EndFrame delivers it. The holder is kept by
// address and its mPending goes up now and down in EndFrame, so it has to live until then.
int32_t K3RenderTargetUsage::AddHandedOutTemporary(RenderTargetHandOut& holder, int32_t usage, int32_t width,
                                                   int32_t height, const RenderClearValues& clear) {
    K3TemporaryRenderTarget* const target = NewTemporary(usage, width, height, clear);
    target->mUseCount = 1;
    target->mpHolder = &holder;
    holder.mPending.fetch_add(1, std::memory_order_acq_rel);
    return target->mId;
}

// The name is stored in the frame's heap and the pool copies only the pointer in Initialize, so a
// name set after that isn't seen. An id that is no temporary is ignored.
void K3RenderTargetUsage::SetTemporaryName(int32_t id, const char* format, ...) {
    K3TemporaryRenderTarget* const target = const_cast<K3TemporaryRenderTarget*>(FindTemporary(id));
    if (!target)
        return;
    va_list arguments;
    va_start(arguments, format);
    target->mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

const K3TemporaryRenderTarget* K3RenderTargetUsage::FindTemporary(int32_t id) const {
    if (id < eRenderTargetID_BuiltInCount || id >= eRenderTargetID_BuiltInCount + mTemporaryCount)
        return nullptr;
    // The range check above ensures that the walk ends on a record: eRenderTargetID_BuiltInCount +
    // 2 takes two steps from the first one. The cost grows with the number of temporaries.
    const K3TemporaryRenderTarget* target = mpTemporaryFirst;
    for (int32_t i = eRenderTargetID_BuiltInCount; i < id; ++i)
        target = target->mpNext;
    return target;
}

bool K3RenderTargetUsage::GetSize(int32_t id, int32_t mip, int32_t& width, int32_t& height) const {
    // Built-in targets follow the frame size and the render scale through their descriptor. A
    // temporary has the fixed size it was added with, and the render scale isn't applied to it.
    if (const RenderTargetDescriptor* const descriptor = GetRenderTargetDescriptor(id)) {
        ComputeRenderTargetSize(*descriptor, mWidth, mHeight, mRenderScale, mip, width, height);
        return true;
    }
    if (const K3TemporaryRenderTarget* const target = FindTemporary(id)) {
        width = HalveForMip(target->mWidth, mip);
        height = HalveForMip(target->mHeight, mip);
        return true;
    }
    return false;
}

void K3RenderTargetUsage::GetSetSize(const RenderTargetSet& targets, int32_t& width, int32_t& height) const {
    GetLargestSize(targets, width, height,
                   [this](int32_t id, int32_t mip, int32_t& w, int32_t& h) { return GetSize(id, mip, w, h); });
}

void K3RenderTargetUsage::GetTargetSize(const RenderTargetSet& targets, int32_t& width, int32_t& height) const {
    GetSetSize(targets, width, height);
    // Both are 0 when the set names no target of known size. The window size then stands in, so
    // the pass still gets an area to draw in.
    if (width == 0 && height == 0)
        GetWindowSize(width, height);
}

void K3RenderTargetUsage::GetWindowSize(int32_t& width, int32_t& height) const {
    width = mWidth;
    height = mHeight;
}

// ---- The frame's pool ---------------------------------------------------------

namespace {

// The built-in entries as the descriptors make them for one frame size and
// render scale, without their use counts and background colour. Frames keep
// their size, so each thread that prepares frames builds them again only
// when the size, the scale or the descriptor table changes.
class BuiltInTargetEntries {
public:
    const K3RenderTargetPoolEntry* For(const K3RenderTargetUsage& usage) {
        int32_t width = 0;
        int32_t height = 0;
        usage.GetWindowSize(width, height);
        // The scale is compared by its bits, an exact test that also treats a NaN as equal to
        // itself. A float comparison would find a NaN different on each call and rebuild the
        // entries for every frame.
        const uint32_t scale = std::bit_cast<uint32_t>(usage.GetRenderScale());
        const uint32_t generation = GetRenderTargetTableGeneration();
        // mbBuilt covers the first call, when the stored zeros could match the values asked for
        // although nothing has been built.
        if (!mbBuilt || width != mWidth || height != mHeight || scale != mScaleBits || generation != mGeneration) {
            Build(usage);
            mbBuilt = true;
            mWidth = width;
            mHeight = height;
            mScaleBits = scale;
            mGeneration = generation;
        }
        return mEntries;
    }

private:
    void Build(const K3RenderTargetUsage& usage) {
        for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id) {
            // The result is used without a null check, so every id below
            // eRenderTargetID_BuiltInCount must have a descriptor.
            const RenderTargetDescriptor& descriptor = *GetRenderTargetDescriptor(id);
            K3RenderTargetPoolEntry& entry = mEntries[id];
            // Starting from a fresh entry keeps values of an earlier build from staying behind in
            // fields that aren't assigned below.
            entry = K3RenderTargetPoolEntry();
            entry.mpName = descriptor.mpName;
            entry.mFormatKind = descriptor.mFormatKind;
            std::copy_n(descriptor.mClearColor, 4, entry.mClear.mColor);
            entry.mClear.mDepth = descriptor.mClearDepth;
            entry.mClear.mStencil = uint32_t(descriptor.mClearStencil);
            usage.GetSize(id, 0, entry.mWidth, entry.mHeight);
        }
    }

    // These serve as templates: callers get them as const and copy them, so no texture, holder or
    // use count of a running frame ends up here.
    K3RenderTargetPoolEntry mEntries[eRenderTargetID_BuiltInCount];
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint32_t mScaleBits = 0;
    uint32_t mGeneration = 0;
    bool mbBuilt = false;
};

// One cache per thread lets frames be prepared on several threads without a lock. The pointer that
// For returns leads into this object, and a later call on the same thread may rewrite what it
// points to.
thread_local BuiltInTargetEntries tBuiltInTargets;

} // namespace

bool K3RenderTargetPool::Initialize(LinearHeap& heap, const K3RenderTargetUsage& usage,
                                    const float backgroundColor[3]) {
    static_assert(std::is_trivially_copyable_v<K3RenderTargetPoolEntry>, "built-in entries are copied whole");
    *this = K3RenderTargetPool();
    // An entry's index is its target id, which works because temporaries are numbered straight on
    // from the built-in targets. Temporaries added to the usage after this point get no entry.
    const int32_t count = eRenderTargetID_BuiltInCount + usage.GetTemporaryCount();
    void* const memory = heap.Alloc(sizeof(K3RenderTargetPoolEntry) * uint32_t(count), alignof(K3RenderTargetPoolEntry));
    if (!memory)
        return false;
    mpEntries = static_cast<K3RenderTargetPoolEntry*>(memory);
    mCount = count;
    // The heap hands out raw memory, so the built-in entries are copy-constructed into it and the
    // temporary ones default-constructed below, before anything is assigned to them.
    std::uninitialized_copy_n(tBuiltInTargets.For(usage), eRenderTargetID_BuiltInCount, mpEntries);
    for (int32_t id = eRenderTargetID_BuiltInCount; id < count; ++id)
        new (&mpEntries[id]) K3RenderTargetPoolEntry();
    // Two copies of the count are kept: Release wears down mUseCount, and ResetUseCounts restores
    // it from mInitialUseCount.
    for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id)
        mpEntries[id].mInitialUseCount = mpEntries[id].mUseCount = usage.GetUseCount(id);
    // Only red, green and blue are replaced; alpha stays as the descriptor gives it. The colour
    // goes into the frame's copy because the cached entries aren't rebuilt when the background
    // changes.
    std::copy_n(backgroundColor, 3, mpEntries[eRenderTargetID_BackBuffer].mClear.mColor);
    std::copy_n(backgroundColor, 3, mpEntries[eRenderTargetID_BackBufferHDR].mClear.mColor);
    for (const K3TemporaryRenderTarget* target = usage.GetTemporaries(); target; target = target->mpNext) {
        K3RenderTargetPoolEntry& entry = mpEntries[target->mId];
        entry.mpName = target->mpName ? target->mpName : "Temporary Target";
        entry.mFormatKind = target->mUsage;
        entry.mClear = target->mClear;
        entry.mWidth = target->mWidth;
        entry.mHeight = target->mHeight;
        entry.mInitialUseCount = entry.mUseCount = target->mUseCount;
        entry.mpHolder = target->mpHolder;
    }
    return true;
}

// Only the counts go back to their starting values. Textures and holders in the entries are left
// as they are.
void K3RenderTargetPool::ResetUseCounts() {
    for (int32_t id = 0; id < mCount; ++id)
        mpEntries[id].mUseCount = mpEntries[id].mInitialUseCount;
}

K3RenderTargetPoolEntry* K3RenderTargetPool::Acquire(int32_t id, uint32_t tag) {
    if (id < 0 || id >= mCount)
        return nullptr;
    K3RenderTargetPoolEntry& entry = mpEntries[id];
    // The texture is taken on first need and kept, so later calls return the same one and their
    // tag isn't stamped. The use count isn't consulted: a target acquired after its last release
    // holds its texture until EndFrame.
    if (!entry.mpTexture) {
        entry.mpTexture = AcquireRenderTarget(entry.mFormatKind, uint32_t(entry.mWidth), uint32_t(entry.mHeight),
                                              entry.mpName, 1);
        StampRenderTarget(entry.mpTexture, tag);
    }
    return &entry;
}

K3Texture* K3RenderTargetPool::AcquireTexture(int32_t id, uint32_t tag) {
    K3RenderTargetPoolEntry* const entry = Acquire(id, tag);
    return entry ? entry->mpTexture : nullptr;
}

K3Texture* K3RenderTargetPool::GetTexture(int32_t id) const {
    const K3RenderTargetPoolEntry* const entry = GetEntry(id);
    if (!entry)
        return nullptr;
    // While a pass draws into mpTexture, readers get the finished image in mpPromoted. Without a
    // promoted texture there is only the one, which then serves both purposes.
    return entry->mpPromoted ? entry->mpPromoted : entry->mpTexture;
}

// The current texture becomes the readable one and its slot is emptied, so the next Acquire
// fetches a fresh texture. The previous readable texture must go back first, since the assignment
// would lose the only reference the entry has to it. Use counts don't change.
void K3RenderTargetPool::Promote(int32_t id) {
    if (id < 0 || id >= mCount)
        return;
    K3RenderTargetPoolEntry& entry = mpEntries[id];
    ReleaseHeld(entry.mpPromoted);
    entry.mpPromoted = entry.mpTexture;
    entry.mpTexture = nullptr;
}

void K3RenderTargetPool::Release(int32_t id) {
    if (id < 0 || id >= mCount || mpEntries[id].mUseCount <= 0)
        return;
    K3RenderTargetPoolEntry& entry = mpEntries[id];
    // With a count of 2, the first release leaves 1 and keeps the texture, and the second reaches
    // 0 and returns both textures the entry may hold. Further releases stop at the check above, so
    // the count never goes below zero.
    if (--entry.mUseCount == 0) {
        ReleaseHeld(entry.mpPromoted);
        ReleaseHeld(entry.mpTexture);
    }
}

// The counterpart of K3RenderTargetUsage::AddUses, slot for slot. Slots without a target are
// dropped by Release's range check.
void K3RenderTargetPool::ReleaseSet(const RenderTargetSet& targets) {
    for (const RenderTargetSet::ColorTarget& color : targets.mColor)
        Release(color.mId);
    Release(targets.mDepthId);
}

void K3RenderTargetPool::ReleaseList(const RenderTargetReleaseList& list) {
    for (const RenderTargetRelease* release : list)
        Release(release->mId);
}

bool K3RenderTargetPool::GetSize(int32_t id, int32_t mip, int32_t& width, int32_t& height) const {
    const K3RenderTargetPoolEntry* const entry = GetEntry(id);
    if (!entry)
        return false;
    // The entry holds the size at mip 0, fixed when the table was initialized, and smaller mips
    // are halved from it.
    width = HalveForMip(entry->mWidth, mip);
    height = HalveForMip(entry->mHeight, mip);
    return true;
}

void K3RenderTargetPool::GetSetSize(const RenderTargetSet& targets, int32_t& width, int32_t& height) const {
    GetLargestSize(targets, width, height,
                   [this](int32_t id, int32_t mip, int32_t& w, int32_t& h) { return GetSize(id, mip, w, h); });
}

void K3RenderTargetPool::EndFrame() {
    for (int32_t id = 0; id < mCount; ++id) {
        K3RenderTargetPoolEntry& entry = mpEntries[id];
        // Takes off the use that AddHandedOutTemporary reserved, since no pass releases it.
        if (entry.mpHolder) {
            if (entry.mUseCount > 0)
                --entry.mUseCount;
            // The finished image is the promoted one if there is one. A second texture in the
            // entry isn't handed out and goes back to the pool below.
            K3Texture*& finished = entry.mpPromoted ? entry.mpPromoted : entry.mpTexture;
            if (finished) {
                // The holder takes over the texture, and clearing the slot keeps ReleaseHeld from
                // returning it to the pool as well.
                entry.mpHolder->mpNode = DetachRenderTarget(finished);
                finished = nullptr;
            }
            // The count falls after mpNode is written, and the release ordering makes the node
            // visible to a thread that sees the lower count with an acquire load. It falls even
            // when the target was never drawn, so nobody waits for an image that won't come.
            entry.mpHolder->mPending.fetch_sub(1, std::memory_order_acq_rel);
            // Without its holder the entry is an ordinary one, so another EndFrame on the same
            // table wouldn't lower mPending twice.
            entry.mpHolder = nullptr;
        }
        ReleaseHeld(entry.mpTexture);
        ReleaseHeld(entry.mpPromoted);
    }
}

int32_t K3RenderTargetPool::GetUseCount(int32_t id) const {
    const K3RenderTargetPoolEntry* const entry = GetEntry(id);
    return entry ? entry->mUseCount : 0;
}

const K3RenderTargetPoolEntry* K3RenderTargetPool::GetEntry(int32_t id) const {
    return id >= 0 && id < mCount ? &mpEntries[id] : nullptr;
}

// Prefers what the target already holds, the promoted texture first, and takes a new one only for
// a target that has nothing.
K3Texture* K3RenderTargetPool::ResolveTexture(int32_t id, uint32_t tag) {
    if (K3Texture* const held = GetTexture(id))
        return held;
    return AcquireTexture(id, tag);
}

K3Texture* K3RenderTargetPool::ResolveWriteTexture(int32_t id, bool bReadByThePass, uint32_t tag) {
    K3Texture* const held = ResolveTexture(id, tag);
    if (!held)
        return nullptr;
    // The index is valid here: ResolveTexture returns null for an id outside the table, and that
    // case has already left.
    K3RenderTargetPoolEntry& entry = mpEntries[id];
    // What the target holds stays readable; the pass draws into a fresh one.
    if (bReadByThePass && !entry.mpPromoted)
        Promote(id);
    // A pass that reads the target, or one that finds a fresh texture already begun, draws into
    // mpTexture, taken now if missing. A pass that only writes to a target with just a promoted
    // texture goes on drawing into that one. For example, a reading pass on a target holding
    // texture A promotes A and gets a new B; a second pass before FinishTarget also gets B.
    if (entry.mpPromoted && (bReadByThePass || entry.mpTexture))
        return AcquireTexture(id, tag);
    return held;
}

// Acts only when there are two textures: the fresh one becomes readable and the older one goes
// back to the pool. With a single texture, readers already get it through GetTexture.
void K3RenderTargetPool::FinishTarget(int32_t id) {
    const K3RenderTargetPoolEntry* const entry = GetEntry(id);
    if (entry && entry->mpPromoted && entry->mpTexture)
        Promote(id);
}

RenderTextureView K3RenderTargetPool::BindSet(const RenderPass& pass, RenderClearValues& clear, uint32_t tag) {
    const RenderTargetSet& targets = pass.mDesc.mTargets;
    RenderTextureView view;
    for (int32_t slot = 0; slot < RenderTargetSet::kColorCount; ++slot) {
        const int32_t id = targets.mColor[slot].mId;
        view.mColor[slot].mpTexture = ResolveWriteTexture(id, PassReads(pass, id), tag);
        view.mColor[slot].mMipLevel = targets.mColor[slot].mSlice;
        // All colour slots write to the same clear colour, so the last slot with a known target
        // decides it. If no slot has one, the caller's colour stays.
        if (const K3RenderTargetPoolEntry* const entry = GetEntry(id))
            std::copy_n(entry->mClear.mColor, 4, clear.mColor);
    }
    // Depth isn't doubled as colour is: a pass that also reads its depth target gets the same
    // texture for both.
    view.mpDepth = ResolveTexture(targets.mDepthId, tag);
    if (const K3RenderTargetPoolEntry* const entry = GetEntry(targets.mDepthId)) {
        clear.mDepth = entry->mClear.mDepth;
        clear.mStencil = entry->mClear.mStencil;
    }
    view.mWidth = pass.mTargetWidth;
    view.mHeight = pass.mTargetHeight;
    return view;
}

// ---- Passes -------------------------------------------------------------------

RenderInst* RenderPass::AddRenderInst() {
    RenderInst* const draw = NewRecord<RenderInst>(*mpHeap, 8);
    // CreatePass has put the camera group into the pass's groups, so a draw starts out with its
    // camera. Draws are linked at the front, which puts the newest first in the list.
    draw->mParameterGroups = mParameterGroups;
    mDraws.PushFront(draw);
    return draw;
}

RenderInst* RenderPass::AddRenderInstCopy(const RenderInst& source) {
    // NewRecord only default-constructs, so the allocation is spelled out here. Unlike
    // AddRenderInst, this doesn't assign the pass's parameter groups; the draw has what the source
    // gave it.
    RenderInst* const draw =
        new (mpHeap->Alloc(sizeof(RenderInst), std::max<uint32_t>(8, alignof(RenderInst)))) RenderInst(source);
    mDraws.PushFront(draw);
    return draw;
}

// This also marks the target as read by the pass. If the pass draws into the same target, BindSet
// sees the entry and gives it a second texture to draw into.
void RenderPass::ReleaseAfter(K3RenderTargetUsage& usage, int32_t id) {
    usage.AddUseToReleaseList(*mpHeap, mReleases, id);
}

void RenderPass::SetName(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

// Undoes what AddPass and ReleaseAfter counted for this pass. Passes on the back buffer had no
// target set counted, so releasing one would take uses away from others.
void RenderPass::ReleaseTargets(K3RenderTargetPool& table) const {
    if (!mDesc.mbBackBuffer)
        table.ReleaseSet(mDesc.mTargets);
    table.ReleaseList(mReleases);
}

const Scene* RenderPass::GetScene() const {
    return mpView && mpView->mpScene ? mpView->mpScene->mpScene : nullptr;
}

// ---- Views --------------------------------------------------------------------

RenderPass* RenderView::CreatePass(const RenderPassDesc& desc, K3RenderTargetUsage& usage) {
    // The pass is measured and given its camera here, but its targets aren't counted and the view
    // doesn't list it until AddPass. Temporaries it names must exist already, or their size is
    // unknown.
    RenderPass* const pass = NewRecord<RenderPass>(*mpHeap, 8);
    pass->mpView = this;
    pass->mpHeap = mpHeap;
    pass->mDesc = desc;
    if (desc.mbBackBuffer)
        usage.GetWindowSize(pass->mTargetWidth, pass->mTargetHeight);
    else
        usage.GetTargetSize(desc.mTargets, pass->mTargetWidth, pass->mTargetHeight);
    RenderViewport viewport = ToPixels(desc.mbOwnViewport ? desc.mRect : mDesc.mRect, pass->mTargetWidth,
                                       pass->mTargetHeight);
    // The inset moves the corner in and shrinks the size by twice as much: an inset of 8 on
    // 1280x720 gives 1264x704 at 8, 8. It is in pixels and applies to a pass's own viewport as
    // well.
    viewport.mX += mDesc.mInset;
    viewport.mY += mDesc.mInset;
    viewport.mWidth -= 2 * mDesc.mInset;
    viewport.mHeight -= 2 * mDesc.mInset;
    pass->mViewport = viewport;
    // The lookup has to follow the inset, since the final viewport is part of what tells camera
    // records apart.
    RenderCameraParams& camera = mpScene->GetCameraParameters(mDesc.mpCamera, pass->mTargetWidth,
                                                              pass->mTargetHeight, viewport, mDesc.mpCameraState);
    pass->mCameraParameters = camera.mParameters;
    if (camera.mpGroup)
        pass->mParameterGroups.AddGroup(*mpHeap, camera.mpGroup);
    // The pass joins the scene's list here and the view's list in AddPass, so RenderFrame::Reset
    // has to empty both.
    mpScene->mPasses.PushBack(pass);
    return pass;
}

void RenderView::AddPass(RenderPass* pass, K3RenderTargetUsage& usage) {
    const int32_t type = pass->mDesc.mPassType;
    // A later pass of the same type replaces the earlier one in this table, and GetPass and
    // AddRenderInst then reach only the newest. Both remain in the view's list.
    if (type >= 0 && type < kRenderPassTypeCount)
        mpPassByType[type] = pass;
    if (!pass->mDesc.mbBackBuffer)
        usage.AddUses(pass->mDesc.mTargets);
    if (type >= 0 && type <= kRenderPassTypeNone)
        mPassTypeMask |= 1u << type;
    mPasses.PushBack(pass);
}

RenderPass* RenderView::CreateAndAddPass(const RenderPassDesc& desc, K3RenderTargetUsage& usage) {
    RenderPass* const pass = CreatePass(desc, usage);
    AddPass(pass, usage);
    return pass;
}

void RenderView::AddMainPasses(const RenderMainPassClear& clear, K3RenderTargetUsage& usage,
                               const RenderTargetSet* targets) {
    static constexpr const char* kNames[] = {"Main_Shadows", "Main_NoShadows", "Main_Alpha",
                                             "Main_AfterPostEffects", "Main_AfterAntialiasing"};
    for (int32_t i = 0; i < 5; ++i) {
        RenderPassDesc desc;
        // This relies on the five main pass types having consecutive values in the order of
        // kNames; a type inserted between them would shift the names and the classes.
        desc.mPassType = ePassType_MainShadows + i;
        desc.mPassClass = GetRenderPassClass(desc.mPassType);
        if (targets)
            desc.mTargets = *targets;
        else
            desc.mbBackBuffer = true;
        // The caller's clear settings go to the first pass alone. The passes share their targets,
        // so clearing again in a later one would wipe what the earlier ones drew.
        if (i == 0) {
            std::memcpy(desc.mClearColor, clear.mColor, sizeof(desc.mClearColor));
            desc.mClearDepth = clear.mDepth;
            desc.mClearStencil = clear.mStencil;
            desc.mbClearColor = clear.mbClearColor;
            desc.mbClearDepth = clear.mbClearDepth;
            desc.mbClearStencil = clear.mbClearStencil;
            desc.mbOwnClearValues = true;
        }
        CreateAndAddPass(desc, usage)->SetName("%s", kNames[i]);
    }
}

void RenderView::AddSubView(bool bFlag, RenderView* view) {
    RenderSubView* const node = NewRecord<RenderSubView>(*mpHeap, 8);
    // Sub-views and passes share one list, and mKind is what ReleaseWithoutDrawing and ClearPasses
    // go by before they cast a node. A wrong kind would make them treat the node as the other
    // type.
    node->mKind = RenderPassNode::kKindSubView;
    node->mbFlag = bFlag;
    node->mpView = view;
    mPasses.PushBack(node);
}

RenderView* RenderView::CreateSubView(bool bFlag) {
    // The sub-view starts from this view's own description, camera and rectangle included. It
    // isn't added to the frame's views and is reached only through its parent.
    RenderView* const view = mpScene->CreateView(mDesc);
    AddSubView(bFlag, view);
    return view;
}

// Returns null when the view has no pass of that type, so callers have to check before filling in
// the draw.
RenderInst* RenderView::AddRenderInst(int32_t passType) {
    RenderPass* const pass = GetPass(passType);
    return pass ? pass->AddRenderInst() : nullptr;
}

void RenderView::ReleaseAfter(K3RenderTargetUsage& usage, int32_t id) {
    usage.AddUseToReleaseList(*mpHeap, mReleases, id);
}

// However often it is asked for, the target gets one entry in the view's release list and one use.
// Calling ReleaseAfter directly adds another of each every time.
void RenderView::AddTargetDependency(K3RenderTargetUsage& usage, int32_t id) {
    for (const RenderTargetRelease* release : mReleases) {
        if (release->mId == id)
            return;
    }
    ReleaseAfter(usage, id);
}

RenderPass* RenderView::GetPass(int32_t passType) const {
    return passType >= 0 && passType < kRenderPassTypeCount ? mpPassByType[passType] : nullptr;
}

const CameraParameterSetup* RenderView::GetCameraSetup() {
    // The setup is filled once and then shared, so camera changes after the first call don't show
    // in this view. A null result isn't remembered, and a later call tries again.
    if (mpCameraSetup)
        return mpCameraSetup;
    CameraSetupService* const cameras = Service<CameraSetupService>::Get();
    if (!mDesc.mpCamera || !cameras || !mpHeap)
        return nullptr;
    CameraParameterSetup* const setup = mpHeap->New<CameraParameterSetup>();
    if (setup) {
        cameras->FillCameraSetup(*mDesc.mpCamera, *setup);
        mpCameraSetup = setup;
    }
    return setup;
}

// A skipped view still has to give up the uses it declared. Otherwise targets it shares with other
// views would never count down to zero and would hold their textures until EndFrame. Sub-views are
// walked the same way.
void RenderView::ReleaseWithoutDrawing(K3RenderTargetPool& table) {
    table.ReleaseList(mReleases);
    for (RenderPassNode* node : mPasses) {
        if (node->mKind == RenderPassNode::kKindSubView)
            static_cast<RenderSubView*>(node)->mpView->ReleaseWithoutDrawing(table);
        else
            static_cast<RenderPass*>(node)->ReleaseTargets(table);
    }
}

void RenderView::ReleaseViewTargets(K3RenderTargetPool& table) const {
    table.ReleaseList(mReleases);
}

void RenderView::ClearPasses() {
    // Nodes are taken off the head until the list is empty, which avoids stepping on from a node
    // already unlinked. They are only unlinked; their memory belongs to the frame heap.
    while (RenderPassNode* const node = mPasses.GetHead()) {
        mPasses.Remove(node);
        if (node->mKind == RenderPassNode::kKindSubView)
            static_cast<RenderSubView*>(node)->mpView->ClearPasses();
    }
}

void RenderView::SetName(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

// ---- Scenes ---------------------------------------------------------------------

RenderView* RenderScene::CreateView(const RenderViewDesc& desc) {
    // A null camera stays null: the camera fill draws it as the orthographic
    // unit square, so no camera object has to live in the frame heap.
    return NewView(*this, desc);
}

RenderCameraParams& RenderScene::GetCameraParameters(const Camera* camera, int32_t width, int32_t height,
                                                     const RenderViewport& viewport,
                                                     const RenderCameraState* cameraState) {
    // Passes with the same camera, state, target size and viewport share one record, and with it
    // one parameter group that is filled once. Cameras and states are compared by address, so
    // equal contents in two objects still make two records.
    for (RenderCameraParams* params : mCameraParams) {
        if (params->mpCamera == camera && params->mpCameraState == cameraState && params->mTargetWidth == width &&
            params->mTargetHeight == height && params->mViewport == viewport)
            return *params;
    }
    RenderCameraParams* const params = NewRecord<RenderCameraParams>(*mpHeap, 4);
    params->mpCamera = camera;
    params->mpCameraState = cameraState;
    params->mViewport = viewport;
    params->mTargetWidth = width;
    params->mTargetHeight = height;
    params->mParameters = mParameters;
    // Overlay scenes keep a null group, which CreatePass and FillCameraParameters both check for.
    if (!mbOverlay) {
        EffectParameterSet set;
        set.Add(kCameraBlockId);
        if (mbEffects) {
            set.Add(kPostBlockId);
            set.Add(kBrushBlockId);
        }
        // The list only serves to create the group and is dropped afterwards; each pass adds the
        // group to its own list in CreatePass.
        K3EffectParameterGroupList list;
        params->mpGroup = RenderInst::AddParameterGroup(list, *mpHeap, set);
    }
    mCameraParams.PushBack(params);
    return *params;
}

void RenderScene::SetName(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

// ---- Frames -------------------------------------------------------------------

RenderFrame::RenderFrame(LinearHeap& heap, int32_t frameNumber, RenderFrameContext* context, bool bLinearDepth)
    : mpHeap(&heap), mFrameNumber(frameNumber), mpFrameContext(context) {
    // The flag says what is missing, so it is set when linear depth is off. Scenes take it from
    // the frame and views from their scene.
    if (!bLinearDepth)
        mFlags |= kFlagNoLinearDepth;
}

void RenderFrame::CreateFrameParameters() {
    // The frame's group binds the occlusion and linear-depth targets once the
    // effect parameter buffers exist; until then the allocation stays empty.
    mFrameParameters = RenderParameterAllocation();
}

RenderScene* RenderFrame::CreateScene(const RenderSceneDesc& desc) {
    RenderScene* const scene = NewRecord<RenderScene>(*mpHeap, 4);
    scene->mpHeap = mpHeap;
    scene->mFrameNumber = mFrameNumber;
    scene->mpFrame = this;
    scene->mpScene = desc.mpScene;
    scene->mWord = desc.mWord;
    scene->mbEffects = desc.mbEffects;
    scene->mPostEffects = desc.mPostEffects;
    scene->mFlags = mFlags;
    // The frame's parameters are taken at this moment, so CreateFrameParameters has to run before
    // the scenes are made.
    scene->mParameters = mFrameParameters;
    scene->mThirdColor = desc.mShadowColor;
    if (desc.mbTint) {
        scene->mSecondColor = desc.mTint;
        scene->mFlags |= RenderScene::kFlagTint;
    } else {
        scene->mSecondColor = Color();
    }
    if (desc.mbFirstColor) {
        scene->mFirstColor = desc.mFirstColor;
        scene->mFirstColorValues[0] = desc.mFirstColorValues[0];
        scene->mFirstColorValues[1] = desc.mFirstColorValues[1];
    } else {
        scene->mFirstColor = Color();
    }
    if (desc.mbSceneFlag)
        scene->mFlags |= RenderScene::kFlagSceneSetting;
    if (desc.mbDrawsText)
        scene->mFlags |= RenderScene::kFlagDrawsText;
    if (desc.mbBrush)
        scene->mFlags |= RenderScene::kFlagBrush;
    // The conversion must follow all three colour assignments above, or they would overwrite it.
    // The two mFirstColorValues aren't converted.
    if (desc.mbGammaCorrect) {
        scene->mFirstColor.GammaToLinear();
        scene->mSecondColor.GammaToLinear();
        scene->mThirdColor.GammaToLinear();
    }
    mScenes.PushBack(scene);
    return scene;
}

RenderScene* RenderFrame::CreateOverlayScene() {
    RenderScene* const scene = NewRecord<RenderScene>(*mpHeap, 4);
    scene->mpHeap = mpHeap;
    scene->mFrameNumber = mFrameNumber;
    scene->mpFrame = this;
    scene->mFlags = mFlags;
    // This has to be set before the scene's first pass is made, because GetCameraParameters reads
    // it when it decides whether to create a parameter group.
    scene->mbOverlay = true;
    scene->mParameters = mFrameParameters;
    mScenes.PushBack(scene);
    return scene;
}

RenderView* RenderFrame::CreateView(RenderScene* scene, const RenderViewDesc& desc) {
    RenderView* const view = scene->CreateView(desc);
    mViews.PushBack(view);
    return view;
}

RenderView* RenderFrame::CreateViewFirst(RenderScene* scene, const RenderViewDesc& desc) {
    RenderView* const view = scene->CreateView(desc);
    // Places the view ahead of those already in the frame's list, for work whose result the other
    // views need.
    mViews.PushFront(view);
    return view;
}

void RenderFrame::Prepare(const K3RenderTargetUsage& usage) {
    const Color background = GetBackgroundColor();
    const float backgroundColor[3] = {background.r, background.g, background.b};
    // Takes a snapshot of sizes and use counts, so this runs after the last pass, temporary and
    // release has been declared and before any target is bound.
    mTargetPool.Initialize(*mpHeap, usage, backgroundColor);
    // Going through the camera records rather than the passes fills each shared block once,
    // however many passes use it.
    for (RenderScene* scene : mScenes) {
        for (const RenderCameraParams* params : scene->mCameraParams)
            FillCameraParameters(*params, mpFrameContext);
    }
}

void RenderFrame::Reset() {
    // Passes sit in two lists, so they are unlinked from the scenes here and from the views below,
    // where ClearPasses also goes down into sub-views. The scenes and views themselves stay in the
    // frame.
    for (RenderScene* scene : mScenes) {
        while (RenderPass* const pass = scene->mPasses.GetHead())
            scene->mPasses.Remove(pass);
    }
    for (RenderView* view : mViews)
        view->ClearPasses();
}

const char* FormatInFrameHeap(RenderFrame& frame, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The text lives in the frame's heap and is cut to the same length as names, so it mustn't be
    // kept beyond the frame.
    const char* const text = FormatIntoHeap(*frame.mpHeap, format, arguments);
    va_end(arguments);
    return text;
}
