/*
 * Hands out vertex states with dynamic buffers for per-frame geometry and recycles them through
 * one locked free list. Acquire takes the best fitting set released at least two counts of the
 * frame counter ago, or makes one, links it into the caller's used list and queues its uploads;
 * ReleaseUsed later stamps the sets and puts them back. EndFrame ages out old sets and advances
 * the counter those stamps are compared with, so without it released sets would not become
 * reusable. CreatePool has to come first. The second half stands apart: helpers that build buffers
 * from a table of vertex layouts and push their CPU copies to the device.
 */
#include "GameEngine/render/core/DynamicDrawData.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

constexpr uint32_t kPoolLockSpinCount = 4000;

// The allocation operator is noexcept, so when it returns null the new expression yields null
// without running the constructor; the null test in CreatePool depends on that.
struct DynamicDrawPool {
    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }

    // Render iterations counted so far.
    std::atomic<uint32_t> mFrameCounter{0};
    // Guards the free list alone. The counter is atomic and is read without it.
    Win32::CriticalSection mLock{kPoolLockSpinCount};
    DynamicDrawData::List mFree;   // under mLock
    Ptr<K3MeshVertexState> mQuadCorners;
    Ptr<K3MeshBuffer> mQuadListIndices;
};

// A plain pointer that mLock does not cover, so creating or destroying the pool must not overlap
// with other calls that use it.
DynamicDrawPool* gpPool = nullptr;

// Looks the block pool up once, on first use. Allocation and release both go through here, so a
// set's block is handed back to the pool it was asked from.
BlockPool* DynamicDrawDataPool() {
    static BlockPool* const pool = BlockPool::FindForSize(uint32_t(sizeof(DynamicDrawData)));
    return pool;
}

// Attribute kinds of the presets.
constexpr int32_t kPosition = eVertexSemantic_Position;
constexpr int32_t kColor = eVertexSemantic_Color;
constexpr int32_t kTexCoord = eVertexSemantic_TexCoord;
constexpr int32_t kBlendWeight = eVertexSemantic_BlendWeight;
// Formats of the presets.
constexpr int32_t kFloat2 = 1;
constexpr int32_t kFloat3 = 2;
constexpr int32_t kSNorm16x4 = 20;
constexpr int32_t kUNorm8x4 = 25;

struct VertexPreset {
    int32_t mCount;
    K3MeshAttributeDesc mAttributes[kMaxPresetAttributes];
};

// Indexed by preset number, so the order is part of the interface: a row put in the middle would
// shift the VertexPresetId values after it. Index 5 has a row but no name there.
constexpr VertexPreset kVertexPresets[] = {
    {1, {{kFloat3, kPosition, 0}}},
    {1, {{kFloat2, kPosition, 0}}},
    {1, {{kUNorm8x4, kColor, 0}}},
    {1, {{kFloat2, kTexCoord, 0}}},
    {1, {{kUNorm8x4, kColor, 1}}},
    {1, {{kSNorm16x4, kBlendWeight, 0}}},
    {2, {{kFloat3, kPosition, 0}, {kUNorm8x4, kColor, 0}}},
    {2, {{kFloat2, kPosition, 0}, {kUNorm8x4, kColor, 0}}},
    {2, {{kFloat2, kPosition, 0}, {kFloat2, kTexCoord, 0}}},
    {2, {{kFloat3, kPosition, 0}, {kFloat2, kTexCoord, 0}}},
    {2, {{kFloat3, kPosition, 0}, {kFloat3, kTexCoord, 0}}},
    {3, {{kFloat3, kPosition, 0}, {kFloat2, kTexCoord, 0}, {kUNorm8x4, kColor, 0}}},
};

} // namespace

// ---- The pool -------------------------------------------------------------------

void* DynamicDrawData::operator new(size_t size) noexcept {
    return AllocPoolOrHeapBlock(DynamicDrawDataPool(), size, "DynamicDrawData", eGraphicsAlloc);
}

void DynamicDrawData::operator delete(void* block) noexcept {
    FreePoolOrHeapBlock(DynamicDrawDataPool(), block);
}

bool DynamicDrawData::CreatePool(K3MeshVertexState* quadCorners, K3MeshBuffer* quadListIndices) {
    if (gpPool)
        return false;
    DynamicDrawPool* const pool = new DynamicDrawPool;
    if (!pool)
        return false;
    // Both references are in place before gpPool is set, so whoever finds the pool also finds its
    // shared geometry.
    pool->mQuadCorners = quadCorners;
    pool->mQuadListIndices = quadListIndices;
    gpPool = pool;
    return true;
}

void DynamicDrawData::DestroyPool() {
    if (!gpPool)
        return;
    // Has to run while gpPool is still set, since it finds the free list through it. Sets in a
    // frame's used list are not touched; ReleaseUsed destroys those itself once the pool is gone.
    ReleaseAll();
    delete gpPool;
    gpPool = nullptr;
}

bool DynamicDrawData::PoolExists() {
    return gpPool != nullptr;
}

uint32_t DynamicDrawData::ComputeCapacity(uint32_t requested) {
    // Worked in 64 bits so that the multiplication cannot overflow. 100 gives 133 + 15 = 148,
    // rounded down to 144; 1 gives 16; 0 stays 0, which Create relies on to leave out an index
    // buffer. Huge requests are capped at 0xFFFFFFF0.
    const uint64_t capacity = uint64_t(requested) * 4 / 3 + 15;
    return uint32_t(std::min<uint64_t>(capacity, UINT32_MAX) & ~uint64_t(15));
}

// Acquire compares this key and not the attributes themselves, so a request's key must come from
// the very attributes it passes. Attributes beyond kGFXMaxAttributes are left out of the key, and
// a negative count is treated as 0.
uint32_t DynamicDrawData::ComputeLayoutKey(const K3MeshAttributeDesc* attributes, int32_t count) {
    static_assert(sizeof(K3MeshAttributeDesc) == 3 * sizeof(uint32_t));
    uint32_t records[kGFXMaxAttributes][3];
    const int32_t used = std::clamp(count, 0, kGFXMaxAttributes);
    for (int32_t i = 0; i < used; ++i) {
        records[i][0] = uint32_t(attributes[i].mFormat);
        records[i][1] = uint32_t(attributes[i].mKind);
        records[i][2] = uint32_t(attributes[i].mIndex);
    }
    return HashVertexLayout(records, used);
}

// Expects Acquire's checks to have passed: the pool and the shared geometry the request needs are
// used here without another test. The new set is in no list yet, so the caller has to link it into
// one.
DynamicDrawData* DynamicDrawData::Create(const DynamicDrawRequest& request) {
    DynamicDrawData* const set = new DynamicDrawData;
    if (!set)
        return nullptr;
    K3MeshVertexState* const state = new K3MeshVertexState;
    set->mVertexState = state;
    set->mIndexMode = request.mIndexMode;
    set->mSharedMode = request.mSharedMode;
    set->mLayoutKey = request.mLayoutKey;
    set->mVertexCapacity = ComputeCapacity(request.mVertexCount);
    set->mIndexCapacity = ComputeCapacity(request.mIndexCount);
    if (state) {
        set->mVertexBuffer = state->AddVertexBuffer(set->mVertexCapacity, request.mpAttributes,
                                                    request.mAttributeCount, eGFXUsage_Dynamic,
                                                    request.mSharedMode != 0, nullptr);
    }
    // Also catches a vertex state that could not be allocated, because the vertex buffer then
    // stays null.
    if (!set->mVertexBuffer) {
        Destroy(set);
        return nullptr;
    }
    if (request.mIndexMode == eDynamicIndex_SharedQuadList) {
        state->SetIndexBuffer(gpPool->mQuadListIndices);
    } else if (request.mIndexMode == eDynamicIndex_Own && set->mIndexCapacity > 0) {
        set->mIndexBuffer = K3MeshBuffer::CreateIndexBuffer(set->mIndexCapacity, 0, eGFXUsage_Dynamic);
        if (!set->mIndexBuffer) {
            Destroy(set);
            return nullptr;
        }
        state->SetIndexBuffer(set->mIndexBuffer);
    }
    if (request.mSharedMode == 1) {
        // Per-instance data over the four corners.
        state->MergeBuffersFrom(*gpPool->mQuadCorners);
        state->mVertexCountPerInstance = gpPool->mQuadCorners->GetMaxVertexCount();
    }
    return set;
}

void DynamicDrawData::Destroy(DynamicDrawData* set) {
    delete set;
}

void DynamicDrawData::DestroyAll(List& sets) {
    while (DynamicDrawData* const set = sets.GetHead()) {
        // Unlinked before it is destroyed, so the list does not keep a dead node and GetHead moves
        // on to the next one.
        sets.Remove(set);
        Destroy(set);
    }
}

// Finds or makes a set, links it into the used list, then queues the uploads. A false return after
// the linking leaves the set in the used list, from where ReleaseUsed recycles it like the others.
bool DynamicDrawData::Acquire(List& used, RenderFrameContext& context, DynamicDrawResult& result,
                              const DynamicDrawRequest& request) {
    DynamicDrawPool* const pool = gpPool;
    if (!pool || (request.mIndexMode == eDynamicIndex_SharedQuadList && !pool->mQuadListIndices) ||
        (request.mSharedMode == 1 && !pool->mQuadCorners))
        return false;

    const uint32_t counter = pool->mFrameCounter.load(std::memory_order_acquire);
    DynamicDrawData* set = nullptr;
    {
        Win32::ScopedLock lock(pool->mLock);
        for (DynamicDrawData* candidate : pool->mFree) {
            // Returned at least two render iterations ago: the GPU is done.
            if (counter - candidate->mReleaseStamp < 2 || candidate->mVertexCapacity < request.mVertexCount ||
                candidate->mIndexCapacity < request.mIndexCount || candidate->mLayoutKey != request.mLayoutKey ||
                candidate->mIndexMode != request.mIndexMode || candidate->mSharedMode != request.mSharedMode ||
                candidate->mVertexCapacity > kMaxReusedCapacity)
                continue;
            // Keeps the smallest vertex capacity that fits, so that large sets stay free for large
            // requests; among equals the later one wins. With free sets of 64, 32 and 32 vertices,
            // a request for 20 takes the last. Index capacity has to suffice but is not weighed.
            if (!set || candidate->mVertexCapacity <= set->mVertexCapacity)
                set = candidate;
        }
        // Removed under the same lock as the search, so two threads cannot pick the same set.
        if (set)
            pool->mFree.Remove(set);
    }
    if (!set) {
        // Made outside the lock, so other threads can use the free list while the buffers are
        // created.
        set = Create(request);
        if (!set)
            return false;
    }

    const uint32_t frame = uint32_t(context.GetFrameNumber());
    // Linked before the uploads are queued: if one of them fails, the set still has an owner and
    // finds its way back.
    used.PushBack(set);
    set->mLastUsedFrame = frame;
    set->mVertexState->SetLastUsedFrame(frame);

    // Without staging there is nothing to write into: the draw is skipped.
    void* const vertices = context.QueueMeshBufferUpload(set->mVertexState, set->mVertexBuffer, 0);
    if (!vertices)
        return false;
    void* indices = nullptr;
    if (set->mIndexBuffer) {
        indices = context.QueueMeshBufferUpload(set->mVertexState, set->mIndexBuffer, 0);
        if (!indices)
            return false;
    }
    // Filled in once every upload is queued, so a failed call leaves the caller's result as it
    // was.
    result.mpVertexState = set->mVertexState;
    result.mpVertices = vertices;
    result.mVertexStride = set->mVertexBuffer->mStride;
    if (indices)
        result.mpIndices = indices;
    return true;
}

bool DynamicDrawData::AcquireForPreset(List& used, RenderFrameContext& context, DynamicDrawResult& result,
                                       int32_t preset, uint32_t vertexCount, int32_t indexMode) {
    K3MeshAttributeDesc attributes[kMaxPresetAttributes];
    DynamicDrawRequest request;
    request.mpAttributes = attributes;
    request.mAttributeCount = GetVertexPreset(preset, attributes);
    // The request's index count stays 0, so a set newly made here with eDynamicIndex_Own has no
    // index buffer.
    request.mLayoutKey = ComputeLayoutKey(attributes, request.mAttributeCount);
    request.mIndexMode = indexMode;
    request.mVertexCount = vertexCount;
    return Acquire(used, context, result, request);
}

void DynamicDrawData::ReleaseUsed(List& used) {
    DynamicDrawPool* const pool = gpPool;
    if (used.IsEmpty())
        return;
    if (!pool) {
        DestroyAll(used);
        return;
    }
    const uint32_t counter = pool->mFrameCounter.load(std::memory_order_acquire);
    // Stamped before taking the lock: until they are pushed to the free list, the sets are
    // reachable through this frame's list alone. A set stamped 10 is passed over at counts 10 and
    // 11 and can go out again from 12.
    for (DynamicDrawData* set : used)
        set->mReleaseStamp = counter;
    Win32::ScopedLock lock(pool->mLock);
    while (DynamicDrawData* const set = used.GetHead()) {
        used.Remove(set);
        pool->mFree.PushBack(set);
    }
}

void DynamicDrawData::Trim(uint32_t frame, uint32_t minimumAge) {
    DynamicDrawPool* const pool = gpPool;
    if (!pool)
        return;
    List expired;
    {
        Win32::ScopedLock lock(pool->mLock);
        DynamicDrawData* set = pool->mFree.GetHead();
        while (set) {
            // Read before the set may move to the other list, which changes its links.
            DynamicDrawData* const next = List::Next(set);
            // At frame 1000 with a minimum age of 900, a set last used in frame 100 goes and one
            // from frame 101 stays. For a set used in frame 1001 the difference is -1, so it stays
            // too; unsigned, it would look extremely old.
            if (int32_t(frame - set->mLastUsedFrame) >= int32_t(minimumAge)) {
                pool->mFree.Remove(set);
                expired.PushBack(set);
            }
            set = next;
        }
    }
    // Dropping the buffers' references takes other locks: outside the pool's.
    DestroyAll(expired);
}

void DynamicDrawData::EndFrame(uint32_t frame) {
    if (!gpPool)
        return;
    Trim(frame, kMaxUnusedFrames);
    gpPool->mFrameCounter.fetch_add(1, std::memory_order_acq_rel);
}

void DynamicDrawData::TrimForMemory() {
    Trim(uint32_t(GetCurrentRenderFrameNumber()), kPressureUnusedFrames);
}

// Ignores both age and release stamp, unlike Trim and Acquire.
void DynamicDrawData::ReleaseAll() {
    DynamicDrawPool* const pool = gpPool;
    if (!pool)
        return;
    List all;
    {
        Win32::ScopedLock lock(pool->mLock);
        while (DynamicDrawData* const set = pool->mFree.GetHead()) {
            pool->mFree.Remove(set);
            all.PushBack(set);
        }
    }
    DestroyAll(all);
}

// ---- Presets --------------------------------------------------------------------

int32_t GetVertexPreset(int32_t preset, K3MeshAttributeDesc* attributes) {
    if (preset < 0 || preset >= int32_t(std::size(kVertexPresets)))
        return 0;
    const VertexPreset& entry = kVertexPresets[preset];
    // Copies just the entries the preset has; the rest of the caller's array is left untouched, so
    // the returned count must be respected.
    std::copy_n(entry.mAttributes, entry.mCount, attributes);
    return entry.mCount;
}

K3MeshBuffer* AddPresetVertexBuffer(K3MeshVertexState& state, uint32_t vertexCount, int32_t preset, int32_t usage) {
    K3MeshAttributeDesc attributes[kMaxPresetAttributes];
    const int32_t count = GetVertexPreset(preset, attributes);
    if (count == 0)
        return nullptr;
    return state.AddVertexBuffer(vertexCount, attributes, count, usage, false, nullptr);
}

void* AddPresetVertexBufferForWriting(K3MeshVertexState& state, int32_t preset, uint32_t vertexCount) {
    K3MeshBuffer* const buffer = AddPresetVertexBuffer(state, vertexCount, preset, eGFXUsage_Static);
    return buffer ? buffer->GetCPUData() : nullptr;
}

// An existing first buffer is taken as it is, and the preset then has no effect. The caller must
// make sure that its layout and size suit the data to be written.
void* QueuePresetVertexWrite(K3MeshVertexState& state, RenderFrameContext& context, int32_t preset,
                             uint32_t vertexCount) {
    K3MeshBuffer* buffer = state.GetVertexBuffer(0);
    if (!buffer)
        buffer = AddPresetVertexBuffer(state, vertexCount, preset, eGFXUsage_Static);
    return buffer ? context.QueueMeshBufferUpload(&state, buffer, vertexCount) : nullptr;
}

// The index count matters for a new buffer alone. A buffer already in the slot is returned
// whatever its size, so the caller must not write past what it was made for.
void* GetOrCreateIndexBufferForWriting(Ptr<K3MeshBuffer>& slot, uint32_t indexCount) {
    if (!slot)
        slot = K3MeshBuffer::CreateIndexBuffer(indexCount, 0, eGFXUsage_Static);
    return slot ? slot->GetCPUData() : nullptr;
}

void* GetOrCreateIndexBufferForWriting(K3MeshVertexState& state, uint32_t indexCount) {
    Ptr<K3MeshBuffer> slot = state.GetIndexBuffer();
    void* const data = GetOrCreateIndexBufferForWriting(slot, indexCount);
    // The slot above is a local copy, so a buffer made by the other overload has to be stored back
    // into the state.
    state.SetIndexBuffer(slot);
    return data;
}

bool UploadPendingBufferData(K3MeshBuffer* buffer) {
    // No buffer counts as success, so geometry without indices passes UploadPendingIndexData.
    return !buffer || buffer->UploadCPUData();
}

bool UploadPendingVertexData(K3MeshVertexState& state) {
    bool bUploaded = true;
    // The upload stands left of the && so that it runs for the remaining buffers even after one
    // has failed.
    for (int32_t i = 0; i < state.GetVertexBufferCount(); ++i)
        bUploaded = UploadPendingBufferData(state.GetVertexBuffer(i)) && bUploaded;
    return bUploaded;
}

bool UploadPendingIndexData(K3MeshVertexState& state) {
    return UploadPendingBufferData(state.GetIndexBuffer());
}
