/*
 * Shares constant-buffer slots between draws whose batch records are equal byte for byte. An
 * acquire hashes the record, walks the slots filed under that hash and compares their stored
 * copies; a miss pops a slot from a page's free list, stages the block for upload and files the
 * slot. The reference count decides a slot's life: the last release unfiles it and returns it to
 * its page's list, while the page stays. Each successful acquire therefore needs one matching
 * release.
 */
#include "GameEngine/render/core/SharedParameterBufferCache.h"

#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include <cstring>

namespace {

constexpr int32_t kBatchBuffer = 4;
// "BufferBatch" is 28 floats, already whole float4 registers.
constexpr uint32_t kSlotFloats = 28;
constexpr uint32_t kSlotBytes = kSlotFloats * sizeof(float);
constexpr uint32_t kTransformRows = 6;
constexpr uint32_t kLightmapIntensity = 24;
constexpr uint32_t kLightmapGamma = 25;
constexpr uint32_t kAlphaRef = 26;
// Page ids are int16_t indices into the page list, so the list stops at 32767 pages and the
// highest id is 32766.
constexpr int16_t kLastPageId = INT16_MAX;

SharedParameterBufferCache* gpCache = nullptr;

// The slot's "BufferBatch" block from a record.
void FillBatchBlock(float* block, const float* record) {
    // Float 27 has no source in the record and keeps this zero.
    std::memset(block, 0, kSlotBytes);
    for (uint32_t row = 0; row < kTransformRows; ++row) {
        const float* const source = record + row * 4;
        float* const target = block + row * 4;
        // A row (a, b, c, d) is stored as (c, d, a, b).
        target[0] = source[2];
        target[1] = source[3];
        target[2] = source[0];
        target[3] = source[1];
    }
    block[kLightmapIntensity] = record[24];
    block[kLightmapGamma] = RenderDevice::GetRenderPrefs().mbGammaCorrect ? 2.2f : 1.0f;
    block[kAlphaRef] = record[25];
}

} // namespace

// Free slots form a linked list inside the page: mFreeHead is the first, mNext leads to the
// following one, and -1 ends the list or marks a full page. A slot in use also has -1 in mNext.
// mRecords keeps the source words, not the uploaded block, because lookups compare records.
struct SharedParameterBufferCache::Page {
    K3EffectParameterBuffer* mpBuffer = nullptr;   // one reference
    int16_t mNext[kSharedBufferPageSlots];
    int32_t mReferences[kSharedBufferPageSlots] = {};
    uint32_t mHashes[kSharedBufferPageSlots] = {};
    float mRecords[kSharedBufferPageSlots][kBatchRecordWords] = {};
    int16_t mFreeHead = 0;
    int16_t mId = 0;
};

// Works on bytes, as the memcmp in AcquireBatch does, so 0.0 and -0.0 count as different records
// and get separate slots.
uint32_t HashBatchRecord(const float record[kBatchRecordWords]) {
    const auto* const bytes = reinterpret_cast<const uint8_t*>(record);
    uint32_t hash = 0;
    for (uint32_t i = 0; i < kBatchRecordWords * sizeof(float); ++i)
        hash = (hash * 16777619u) ^ bytes[i];
    return hash;
}

SharedParameterBufferCache* GetSharedParameterBufferCache() { return gpCache; }

void SharedParameterBufferCache::Create() {
    if (!gpCache)
        gpCache = new SharedParameterBufferCache();
}

void SharedParameterBufferCache::Destroy() {
    delete gpCache;
    gpCache = nullptr;
}

SharedParameterBufferCache::~SharedParameterBufferCache() {
    // Gives back the one reference AllocateSlot took on each buffer; Page has no destructor that
    // would do it.
    for (const std::unique_ptr<Page>& page : mPages)
        page->mpBuffer->ModifyRefCount(-1);
}

SharedParameterBufferCache::Page* SharedParameterBufferCache::FindPage(int16_t pageId) const {
    return pageId >= 0 && size_t(pageId) < mPages.size() ? mPages[size_t(pageId)].get() : nullptr;
}

// Only takes the slot off the free list. The caller still has to fill it, file it under its hash
// and count the reference, or hand it back with FreeSlot.
bool SharedParameterBufferCache::AllocateSlot(SharedParameterBufferHandle& key) {
    Page* page = nullptr;
    for (const std::unique_ptr<Page>& candidate : mPages) {
        if (candidate->mFreeHead >= 0) {
            page = candidate.get();
            break;
        }
    }
    if (!page) {
        if (mPages.size() == size_t(kLastPageId))
            return false;
        auto made = std::make_unique<Page>();
        made->mpBuffer = new K3EffectParameterBuffer();
        if (!made->mpBuffer)
            return false;
        made->mpBuffer->ModifyRefCount(1);
        made->mpBuffer->SetSize(kSharedBufferPageSlots * kSlotFloats, 1);
        // Chains slot 0 to 1, 1 to 2 and so on; slot 255 ends the list.
        for (int16_t slot = 0; slot < kSharedBufferPageSlots; ++slot)
            made->mNext[slot] = slot + 1 < kSharedBufferPageSlots ? int16_t(slot + 1) : int16_t(-1);
        made->mId = int16_t(mPages.size());
        page = made.get();
        // The vector owns pages through pointers, so page stays valid here and when the vector
        // grows later.
        mPages.push_back(std::move(made));
    }
    key = {page->mId, page->mFreeHead};
    page->mFreeHead = page->mNext[key.mSlot];
    page->mNext[key.mSlot] = -1;
    return true;
}

// Also serves a slot that was allocated but never filed: no entry names its page and slot, so the
// search erases nothing. The freed slot becomes the head of the list and is the next one this page
// hands out.
void SharedParameterBufferCache::FreeSlot(Page& page, int16_t slot) {
    const uint32_t hash = page.mHashes[slot];
    auto [first, last] = mSlotsByHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second.mPage == page.mId && it->second.mSlot == slot) {
            mSlotsByHash.erase(it);
            break;
        }
    }
    page.mHashes[slot] = 0;
    page.mReferences[slot] = 0;
    page.mNext[slot] = page.mFreeHead;
    page.mFreeHead = slot;
}

bool SharedParameterBufferCache::AcquireBatch(SharedParameterBufferHandle& handle, K3EffectParameterGroup& group,
                                              RenderFrameContext* context, const float record[kBatchRecordWords]) {
    // Releasing first leaves the handle empty on every failure below. If it held the last
    // reference to an equal record, that slot is freed and the record is uploaded anew.
    Release(handle);
    const uint32_t hash = HashBatchRecord(record);
    const size_t recordBytes = kBatchRecordWords * sizeof(float);
    Page* page = nullptr;
    SharedParameterBufferHandle key;
    // Equal hashes need not mean equal records.
    auto [first, last] = mSlotsByHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        Page* const candidate = FindPage(it->second.mPage);
        if (candidate && std::memcmp(candidate->mRecords[it->second.mSlot], record, recordBytes) == 0) {
            page = candidate;
            key = it->second;
            break;
        }
    }
    if (!page) {
        // A context is needed only for a new slot; a record already stored can be bound without
        // one.
        if (!context || !AllocateSlot(key))
            return false;
        page = FindPage(key.mPage);
        void* const staging = context->QueueGFXResourceUpload(page->mpBuffer, uint32_t(key.mSlot) * kSlotBytes,
                                                              kSlotBytes, eGFXKind_EffectParameter);
        if (!staging) {
            FreeSlot(*page, key.mSlot);
            return false;
        }
        FillBatchBlock(static_cast<float*>(staging), record);
        // The record is stored and filed only after staging succeeded, so a lookup never finds a
        // slot without contents.
        std::memcpy(page->mRecords[key.mSlot], record, recordBytes);
        page->mHashes[key.mSlot] = hash;
        mSlotsByHash.emplace(hash, key);
    }
    ++page->mReferences[key.mSlot];
    handle = key;
    // The upload offset is in bytes but this one is in floats: slot 3 starts at byte 336, which is
    // float 84.
    group.SetBuffer(kBatchBuffer, page->mpBuffer, uint32_t(key.mSlot) * kSlotFloats);
    return true;
}

void SharedParameterBufferCache::Release(SharedParameterBufferHandle& handle) {
    if (Page* const page = handle.IsEmpty() ? nullptr : FindPage(handle.mPage)) {
        // The count is tested before it is lowered, so a slot already at zero is not freed again,
        // which would corrupt the free list.
        if (handle.mSlot >= 0 && handle.mSlot < kSharedBufferPageSlots && page->mReferences[handle.mSlot] > 0 &&
            --page->mReferences[handle.mSlot] == 0)
            FreeSlot(*page, handle.mSlot);
    }
    handle = SharedParameterBufferHandle();
}

int32_t SharedParameterBufferCache::GetReferenceCount(const SharedParameterBufferHandle& handle) const {
    const Page* const page = handle.IsEmpty() ? nullptr : FindPage(handle.mPage);
    return page && handle.mSlot >= 0 && handle.mSlot < kSharedBufferPageSlots ? page->mReferences[handle.mSlot] : 0;
}

K3EffectParameterBuffer* SharedParameterBufferCache::GetPageBuffer(int16_t pageId) const {
    const Page* const page = FindPage(pageId);
    return page ? page->mpBuffer : nullptr;
}
