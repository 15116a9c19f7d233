/*
 * Collects a frame's device work in linked lists and carries it out in a fixed order. The Queue
 * methods take a record from the frame heap, stamp what it touches with the frame number and
 * append it; for buffers and meshes they also hand back a staging block, which the caller must
 * fill before processing. ProcessUploads then drains texture requests, job finishes and job waits
 * before toon textures, buffer and mesh uploads and callbacks, so those later steps run with no
 * queued job outstanding. Failed jobs pass through a separate list that RequeueJobFinishes must
 * empty before the frame is processed again.
 */
#include "GameEngine/render/core/RenderFrameContext.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/JobOwner.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/TextureUploadService.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t kStagingAlignment = 16;

// May answer null. The queueing methods then ignore the request, and ProcessUploads empties the
// texture lists before anything would use the pointer.
TextureUploadService* GetTextureUploads() {
    return Service<TextureUploadService>::Get();
}

// After a record failed: true when it lacked memory (the shortfall is
// written, the frame fails and the record is retried). A failure that
// recorded no shortfall cannot be mended by freeing memory: it is reported
// and the record dropped.
bool FailedForMemory(RenderMemoryShortfall& shortfall, const char* what) {
    // Both counts are taken before either is tested, so a failure that lacked both kinds of memory
    // reports both.
    shortfall.mSystemBytes = ThreadTempHeap::TakeFailedHeapBytes();
    shortfall.mGraphicsBytes = ThreadTempHeap::TakeFailedGraphicsBytes();
    if (shortfall.mSystemBytes != 0 || shortfall.mGraphicsBytes != 0)
        return true;
    ConsolePrintf("Render upload: %s failed without a memory shortfall; dropped\n", what);
    // False lets the caller's condition fall through to its removal step, so a record that cannot
    // succeed does not hold up the queue.
    return false;
}

} // namespace

uint32_t RenderFrameContext::GetLargeStagingThreshold(const LinearHeap& heap) {
    return heap.GetMinPageSize() / 2;
}

RenderFrameContext::RenderFrameContext(LinearHeap& heap, int32_t frameNumber)
    : mpHeap(&heap), mFrameNumber(frameNumber), mLargeStagingThreshold(GetLargeStagingThreshold(heap)) {}

// Only the draw sets are handed back here; staging blocks and job references are released by the
// destructors of their own records.
RenderFrameContext::~RenderFrameContext() {
    DynamicDrawData::ReleaseUsed(mDynamicDrawData);
}

// Frame heap blocks are left alone, as they go when the heap is rewound. Resetting both fields
// makes a second call harmless, which matters because the destructor calls this again after
// ProcessUploads has already freed the block.
void RenderFrameContext::Staging::Free() {
    if (mSource == eStaging_AsyncHeap)
        AsyncHeap::Free(mpData);
    else if (mSource == eStaging_EngineHeap)
        EngineHeap::Free(mpData);
    mpData = nullptr;
    mSource = eStaging_FrameHeap;
}

bool RenderFrameContext::AllocateStaging(Staging& staging, uint32_t size, uint32_t alignment) {
    // The comparison is strict. With a minimum page of 65536 bytes the threshold is 32768: a block
    // of 32768 bytes still comes from the frame heap, one of 32769 from the asynchronous heap.
    if (size > mLargeStagingThreshold) {
        staging.mpData = AsyncHeap::Alloc(size, alignment);
        staging.mSource = eStaging_AsyncHeap;
    } else {
        staging.mpData = mpHeap->Alloc(size, alignment);
        staging.mSource = eStaging_FrameHeap;
    }
    if (!staging.mpData) {
        staging.mpData = EngineHeap::AllocTagged(eGraphicsAlloc, size, alignment);
        staging.mSource = eStaging_EngineHeap;
    }
    if (staging.mpData)
        return true;
    // With no block there is nothing to give back, so the source returns to the one Free ignores.
    // The shortfall adds up over all the misses of the frame.
    staging.mSource = eStaging_FrameHeap;
    mStagingShortfall += size;
    return false;
}

void RenderFrameContext::CountQueuedBytes(uint32_t size, int32_t kindIndex) {
    mQueuedBytes += size;
    // An index outside the range, such as -1, counts only in the total, so the kinds may add up to
    // less than mQueuedBytes.
    if (kindIndex >= 0 && kindIndex < eGFXKind_Count)
        mQueuedBytesByKind[kindIndex] += size;
}

uint32_t RenderFrameContext::GetQueuedBytes(int32_t kindIndex) const {
    if (kindIndex < 0)
        return mQueuedBytes;
    return kindIndex < eGFXKind_Count ? mQueuedBytesByKind[kindIndex] : 0;
}

void* RenderFrameContext::QueueGFXResourceUpload(K3GFXResource* resource, uint32_t destinationOffset, uint32_t size,
                                                 int32_t kindIndex) {
    if (!resource)
        return nullptr;
    // The record frees heap staging when the frame is discarded unprocessed.
    BufferUpload* const upload = mpHeap->New<BufferUpload>();
    if (!upload) {
        mStagingShortfall += size;
        return nullptr;
    }
    // AllocateStaging has already counted the missing bytes. The record was never linked, so
    // processing does not see it.
    if (!AllocateStaging(upload->mStaging, size, kStagingAlignment))
        return nullptr;
    // Stamped only once nothing can fail any more. The record keeps a plain pointer, not a counted
    // reference, so the resource must live until the upload is processed.
    resource->SetLastUsedFrame(uint32_t(mFrameNumber));
    upload->mpResource = resource;
    upload->mSize = size;
    upload->mOffset = destinationOffset;
    mBufferUploads.PushBack(upload);
    CountQueuedBytes(size, kindIndex);
    return upload->mStaging.mpData;
}

void* RenderFrameContext::QueueMeshBufferUpload(K3MeshVertexState* state, K3MeshBuffer* buffer, uint32_t count) {
    if (!buffer)
        return nullptr;
    if (count == 0)
        count = buffer->mCount;
    // Multiplied in 64 bits because the product can exceed 32: 268435456 elements of 32 bytes make
    // 2^33, which would wrap to 0 and pass for an empty upload. A true zero returns null without
    // counting a shortfall.
    const uint64_t size = uint64_t(count) * buffer->mStride;
    if (size == 0)
        return nullptr;
    MeshUpload* const upload = mpHeap->New<MeshUpload>();
    // The size limit has to be tested before the narrowing casts below, which would otherwise
    // allocate a block smaller than the caller fills.
    if (!upload || size > UINT32_MAX) {
        mStagingShortfall += uint32_t(std::min<uint64_t>(size, UINT32_MAX));
        return nullptr;
    }
    if (!AllocateStaging(upload->mStaging, uint32_t(size), kStagingAlignment))
        return nullptr;
    const uint32_t frame = uint32_t(mFrameNumber);
    if (K3MeshBuffer::NeedsRecreate(buffer->mResourceUsage, buffer->mCount, count)) {
        // The upload makes a new device buffer; what was bound to the old
        // one must go.
        upload->mpState = state;
        if (state)
            state->SetLastUsedFrame(frame);
        // The new count applies from queueing on, so a later call in the same frame with count 0
        // uses it. It is set after the staging succeeded, so a shortfall leaves the buffer's count
        // as it was.
        buffer->mCount = count;
    }
    buffer->SetLastUsedFrame(frame);
    upload->mpBuffer = buffer;
    upload->mCount = count;
    mMeshUploads.PushBack(upload);
    CountQueuedBytes(uint32_t(size), buffer->GetMemoryKind());
    return upload->mStaging.mpData;
}

void RenderFrameContext::QueueUpload(K3Texture* texture, int32_t request, float mipCount) {
    TextureUploadService* const textures = GetTextureUploads();
    if (!texture || !textures || !textures->NeedsUpload(*texture))
        return;
    // Unlike a buffer, the texture is stamped before the allocation, so it counts as used in this
    // frame even when the request cannot be recorded.
    textures->SetLastUsedFrame(*texture, uint32_t(mFrameNumber));
    // Plain heap memory is enough because the record owns nothing. A field that needs a destructor
    // would call for the heap's New, as in the upload and job records.
    void* const memory = mpHeap->Alloc(sizeof(TextureUpload), alignof(TextureUpload));
    if (!memory) {
        // The texture is asked for again by a later frame.
        mStagingShortfall += uint32_t(sizeof(TextureUpload));
        return;
    }
    TextureUpload* const upload = new (memory) TextureUpload();
    upload->mpTexture = texture;
    upload->mRequest = request;
    upload->mMipCount = mipCount;
    mTextureUploads.PushBack(upload);
}

// Covers completed requests too, since those records keep the texture pointer until
// FinishTextureOperations runs.
void RenderFrameContext::CancelUploads(K3Texture* texture) {
    for (LinkedList<TextureUpload>* const list : {&mTextureUploads, &mCompletedTextureUploads}) {
        TextureUpload* upload = list->GetHead();
        while (upload) {
            // Read before the removal, which takes the current node out of the chain.
            TextureUpload* const next = LinkedList<TextureUpload>::Next(upload);
            if (upload->mpTexture == texture) {
                list->Remove(upload);
                upload->mpTexture = nullptr;
            }
            upload = next;
        }
    }
}

void RenderFrameContext::QueueToonTexture(K3Texture* texture, const Color& start, const Color& end,
                                          int32_t bandCount) {
    TextureUploadService* const textures = GetTextureUploads();
    if (!texture || !textures)
        return;
    textures->SetLastUsedFrame(*texture, uint32_t(mFrameNumber));
    void* const memory = mpHeap->Alloc(sizeof(ToonTexture), alignof(ToonTexture));
    if (!memory) {
        mStagingShortfall += uint32_t(sizeof(ToonTexture));
        return;
    }
    ToonTexture* const toon = new (memory) ToonTexture();
    toon->mpTexture = texture;
    toon->mStart = start;
    toon->mEnd = end;
    toon->mBandCount = bandCount;
    mToonTextures.PushBack(toon);
}

void RenderFrameContext::QueueJobFinish(JobOwnerBase* owner, JobRetryCallback callback, void* argument) {
    AddJobFinish(owner, nullptr, callback, argument);
}

void RenderFrameContext::AddJobFinish(JobOwnerBase* owner, K3GFXResource* resource, JobRetryCallback callback,
                                      void* argument) {
    if (!owner)
        return;
    JobFinish* const finish = mpHeap->New<JobFinish>();
    if (!finish) {
        // The frame runs without waiting for the owner; the main thread
        // frees this much before the next one.
        mStagingShortfall += uint32_t(sizeof(JobFinish));
        return;
    }
    finish->mpOwner = owner;
    finish->mCallback = callback;
    finish->mpArgument = argument;
    finish->mpResource = resource;
    mJobFinishes.PushBack(finish);
}

// Both callers have unlinked the record first. The owner pointer is cleared before the reference,
// because the two can name the same object and the reference may be its last.
void RenderFrameContext::ReleaseJobFinish(JobFinish& finish) {
    finish.mpOwner = nullptr;
    // May be the last reference: the object goes to the deferred deletion.
    finish.mpResource = nullptr;
}

void RenderFrameContext::QueueJobWait(const JobHandleBase& jobs, bool bForce) {
    // The handle holds a job reference, so the record is wrapped: rewinding
    // the heap drops the reference of a wait that never ran.
    JobWait* const wait = mpHeap->New<JobWait>();
    if (!wait) {
        // Without a record the frame could draw before the jobs end: wait
        // for them here instead.
        if (JobScheduler* const scheduler = GetJobScheduler())
            scheduler->Wait(jobs, nullptr);
        mStagingShortfall += uint32_t(sizeof(JobWait));
        return;
    }
    wait->mJobs = jobs;
    wait->mbForce = bForce;
    mJobWaits.PushBack(wait);
}

// The argument is kept as a bare pointer and must stay valid until the callback has succeeded or
// been dropped, which may take several processing attempts.
void RenderFrameContext::AddFrameCallback(FrameCallback callback, void* argument) {
    void* const memory = mpHeap->Alloc(sizeof(Callback), alignof(Callback));
    if (!memory) {
        mStagingShortfall += uint32_t(sizeof(Callback));
        return;
    }
    Callback* const record = new (memory) Callback();
    record->mCallback = callback;
    record->mpArgument = argument;
    mCallbacks.PushBack(record);
}

int32_t RenderFrameContext::ProcessUploads(RenderMemoryShortfall& shortfall, int32_t mode, int32_t frameNumber) {
    const bool bWait = mode == eProcess_Wait;
    TextureUploadService* const textures = GetTextureUploads();
    // Emptying the lists here is what lets the texture and toon loops below use the service
    // without a null test.
    if (!textures)
        ForgetTextureWork();
    else
        textures->BeginFrameRequests(frameNumber);

    while (TextureUpload* const upload = mTextureUploads.GetHead()) {
        if (K3Texture* const texture = upload->mpTexture) {
            // The shortfall is looked up only after a failed request. If none was recorded, the
            // record moves on to the completed list like a successful one.
            if (!textures->RequestMips(*texture, upload->mRequest, upload->mMipCount) &&
                FailedForMemory(shortfall, "a texture request"))
                return eProcess_Failed;
        }
        mTextureUploads.Remove(upload);
        if (upload->mpTexture)
            mCompletedTextureUploads.PushBack(upload);
    }

    while (JobFinish* const finish = mJobFinishes.GetHead()) {
        if (!bWait && finish->mpOwner->IsPending())
            return eProcess_NotReady;
        // Called even when the owner is no longer pending, because its result tells success from
        // failure.
        const int32_t result = finish->mpOwner->Wait();
        // The record must leave this list before it joins another, as it carries its own links.
        mJobFinishes.Remove(finish);
        if (result != eJobResult_Success && finish->mCallback)
            mMainThreadJobFinishes.PushBack(finish);
        else
            ReleaseJobFinish(*finish);
    }

    while (JobWait* const wait = mJobWaits.GetHead()) {
        if (!wait->mbForce && !bWait && !wait->mJobs.IsComplete())
            return eProcess_NotReady;
        if (JobScheduler* const scheduler = GetJobScheduler())
            scheduler->Wait(wait->mJobs, nullptr);
        // Drops the job reference now instead of when the heap is rewound.
        wait->mJobs.Release();
        mJobWaits.Remove(wait);
    }

    // Failed jobs are retried on the main thread before the frame can run;
    // no memory is lacking for them.
    if (!mMainThreadJobFinishes.IsEmpty()) {
        // Both job lists are empty by now, so the main thread receives the failed jobs together.
        // Until RequeueJobFinishes has emptied the list, each further attempt ends here again.
        shortfall = RenderMemoryShortfall();
        return eProcess_Failed;
    }

    while (ToonTexture* const toon = mToonTextures.GetHead()) {
        textures->CreateToonLookupTexture(*toon->mpTexture, toon->mStart, toon->mEnd, toon->mBandCount);
        mToonTextures.Remove(toon);
    }

    while (BufferUpload* const upload = mBufferUploads.GetHead()) {
        // The staging block is freed only after this step, because a retry reads the same data
        // again.
        if (!upload->mpResource->Update(upload->mStaging.mpData, upload->mSize, upload->mOffset) &&
            FailedForMemory(shortfall, "a buffer upload"))
            return eProcess_Failed;
        upload->mStaging.Free();
        mBufferUploads.Remove(upload);
    }

    while (MeshUpload* const upload = mMeshUploads.GetHead()) {
        // Bindings are dropped only if a device buffer already exists; on first creation there is
        // no old one to unbind. A retry after a failed SetData passes through here again.
        if (upload->mpState && upload->mpBuffer->GetPlatformBuffer())
            upload->mpState->DropVertexInputs();
        if (!upload->mpBuffer->SetData(upload->mCount, upload->mStaging.mpData) &&
            FailedForMemory(shortfall, "a mesh upload"))
            return eProcess_Failed;
        upload->mStaging.Free();
        mMeshUploads.Remove(upload);
    }

    while (Callback* const record = mCallbacks.GetHead()) {
        // A callback that failed for memory is called again from its start on the next attempt, so
        // it must tolerate being repeated.
        if (!record->mCallback(record->mpArgument) && FailedForMemory(shortfall, "a frame callback"))
            return eProcess_Failed;
        mCallbacks.Remove(record);
    }
    // Clears values left in the caller's structure by an earlier failed attempt.
    shortfall = RenderMemoryShortfall();
    return eProcess_Done;
}

void RenderFrameContext::ForgetTextureWork() {
    for (LinkedList<TextureUpload>* const list : {&mTextureUploads, &mCompletedTextureUploads}) {
        while (TextureUpload* const upload = list->GetHead())
            list->Remove(upload);
    }
    while (ToonTexture* const toon = mToonTextures.GetHead())
        mToonTextures.Remove(toon);
}

// Until this runs, CancelUploads can still find the requests made for this frame.
void RenderFrameContext::FinishTextureOperations(int32_t) {
    // Kind 2 requests are waited for by the next frame's processing.
    while (TextureUpload* const upload = mCompletedTextureUploads.GetHead())
        mCompletedTextureUploads.Remove(upload);
}

// A pending owner is requeued without calling its callback. With three failed jobs, one pending
// again, one restarted by its callback and one given up, two return to mJobFinishes and the third
// is released.
void RenderFrameContext::RequeueJobFinishes() {
    while (JobFinish* const finish = mMainThreadJobFinishes.GetHead()) {
        mMainThreadJobFinishes.Remove(finish);
        // The callback starts a new job, or gives up and lets the frame run
        // without what the job would have made.
        if (finish->mpOwner->IsPending() || finish->mCallback(finish->mpArgument, finish->mpOwner))
            mJobFinishes.PushBack(finish);
        else
            ReleaseJobFinish(*finish);
    }
}
