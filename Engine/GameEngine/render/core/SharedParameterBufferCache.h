#pragma once

// Per-batch constant blocks ("BufferBatch") stored once however many draws
// use them. A block is made from a 26-word batch record; equal records share
// one reference-counted slot of a page buffer of 256 slots, and a slot's
// contents are uploaded once, in the frame that made it. Records are kept
// and compared, so two records with one hash never share a slot.
//
// Main thread only; no lock. Made at renderer start-up, destroyed at
// shutdown. Pages live until then.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class K3EffectParameterBuffer;
class RenderFrameContext;
struct K3EffectParameterGroup;

constexpr uint32_t kBatchRecordWords = 26;
constexpr int32_t kSharedBufferPageSlots = 256;

// A slot: page id and slot index; (-1, -1) is empty.
struct SharedParameterBufferHandle {
    int16_t mPage = -1;
    int16_t mSlot = -1;

    bool IsEmpty() const { return mPage < 0; }
    bool operator==(const SharedParameterBufferHandle&) const = default;
};

class SharedParameterBufferCache {
public:
    static void Create();
    static void Destroy();

    // Releases what the handle held, then finds or makes the slot for the
    // record, takes a reference, stores it in the handle and binds the
    // group's "BufferBatch" to it. A new slot's contents are staged through
    // the frame context: the six float4 rows of words 0 to 23 (halves
    // swapped) to the lightmap, shadow-map and four texture-coordinate
    // transforms, word 24 the lightmap intensity, word 25 the alpha
    // reference, and the lightmap gamma from "Gamma Correct". False, with
    // the handle empty and the group unchanged, when no staging memory can
    // be had (the shortfall is recorded; the caller skips its draw).
    bool AcquireBatch(SharedParameterBufferHandle& handle, K3EffectParameterGroup& group, RenderFrameContext* context,
                      const float record[kBatchRecordWords]);
    // Drops one reference; the handle becomes empty. A page id that names
    // no page is ignored.
    void Release(SharedParameterBufferHandle& handle);

    // The references on the handle's slot; 0 for a free or unknown slot.
    int32_t GetReferenceCount(const SharedParameterBufferHandle& handle) const;
    // The page's buffer, or null.
    K3EffectParameterBuffer* GetPageBuffer(int16_t pageId) const;
    uint32_t GetPageCount() const { return uint32_t(mPages.size()); }

    ~SharedParameterBufferCache();

private:
    struct Page;

    SharedParameterBufferCache() = default;
    Page* FindPage(int16_t pageId) const;
    // A popped free slot of the first page with room, making a page when
    // none has any; false when no page can be made.
    bool AllocateSlot(SharedParameterBufferHandle& key);
    void FreeSlot(Page& page, int16_t slot);

    std::vector<std::unique_ptr<Page>> mPages;   // indexed by page id; never removed before shutdown
    std::multimap<uint32_t, SharedParameterBufferHandle> mSlotsByHash;
};

// The cache, or null before Create and after Destroy.
SharedParameterBufferCache* GetSharedParameterBufferCache();

// FNV-1 steps from a zero start over the record's bytes in memory order.
uint32_t HashBatchRecord(const float record[kBatchRecordWords]);
