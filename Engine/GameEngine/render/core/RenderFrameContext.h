#pragma once

// A frame's queue of GPU work: what the frame needs on the device that the
// main thread may not do itself. The main thread queues while it builds the
// frame; the render thread processes the queue before it executes the frame.
// Processing completes, reports that something is not ready (the frame is
// tried again later), or fails (the frame goes back to the main thread,
// which frees the memory it lacked or runs the retries of failed jobs, and
// resubmits it). Records live in the frame's heap and leave the queue only
// once done, so processing again continues where it stopped. No locks: the
// two threads never use one context at once.
//
// Staging blocks for uploads come from the frame heap, blocks above half a
// heap page from the asynchronous-loading heap; either falls back to the
// engine heap. When none can be had the queueing call answers null, the
// context keeps the bytes it lacked and the caller skips what it wanted to
// draw; the main thread frees that much memory when it ends the frame.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Job.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/K3GFXResource.h"

#include <cstdint>
#include <type_traits>

class DynamicDrawData;
class JobOwnerBase;
class K3MeshBuffer;
class K3Texture;
class K3MeshVertexState;
class LinearHeap;

// System and graphics bytes a failed processing lacked.
struct RenderMemoryShortfall {
    uint32_t mSystemBytes = 0;
    uint32_t mGraphicsBytes = 0;
};

class RenderFrameContext {
public:
    using FrameCallback = bool (*)(void* argument);
    // Main thread, for a job that finished with a failure: true when it
    // started a new job for the owner (the frame waits for that one too),
    // false when it gave up.
    using JobRetryCallback = bool (*)(void* argument, JobOwnerBase* owner);

    enum ProcessResult : int32_t {
        eProcess_Failed = -1,    // a memory shortfall or failed jobs; the failing record stays queued
        eProcess_Done = 0,
        eProcess_NotReady = 1,
    };
    enum ProcessMode : int32_t {
        eProcess_NoWait = 0,     // answer "not ready" instead of waiting
        eProcess_Wait = 1,
    };
    // Streaming requests for a texture's mips, by a mip count.
    enum TextureRequest : int32_t {
        eTexture_MipsSoft = 0,   // optional mips only, read as soon as there is time
        eTexture_Mips = 1,       // the count's mips required, one more optional
        eTexture_All = 2,        // every mip, waited for by the next frame
    };

    // Staging of this many bytes or fewer comes from the frame heap.
    static uint32_t GetLargeStagingThreshold(const LinearHeap& heap);

    RenderFrameContext(LinearHeap& heap, int32_t frameNumber);
    // Gives the frame's dynamic draw sets back to their pool. Contexts live
    // in their frame's heap as registered objects, so rewinding it ends them.
    ~RenderFrameContext();
    RenderFrameContext(const RenderFrameContext&) = delete;
    RenderFrameContext& operator=(const RenderFrameContext&) = delete;

    // ---- Queueing (the thread building the frame) ----

    // size bytes written to the resource at the byte offset before the
    // frame runs: a 16-byte aligned staging block for the caller to fill,
    // or null on a shortfall (nothing is queued; skip the draw). kindIndex
    // is the GFXResourceKind the bytes count under, or -1.
    void* QueueGFXResourceUpload(K3GFXResource* resource, uint32_t destinationOffset, uint32_t size,
                                 int32_t kindIndex);
    // count elements (0: the buffer's count) written to a mesh buffer before
    // the frame runs: staging of count x stride bytes, 16-byte aligned, or
    // null on a shortfall. A static buffer, or a count above the buffer's,
    // makes a new device buffer: the count becomes the buffer's and the
    // device bindings of the state (may be null) are dropped at upload.
    void* QueueMeshBufferUpload(K3MeshVertexState* state, K3MeshBuffer* buffer, uint32_t count);
    // A streaming request (TextureRequest) for the texture's mips, made
    // before the frame runs; nothing for a texture that is not streaming or
    // is empty. The texture is marked used in this frame.
    void QueueUpload(K3Texture* texture, int32_t request, float mipCount);
    // The texture goes: its queued operations forget it.
    void CancelUploads(K3Texture* texture);
    // The texture is filled with a toon ramp before the frame runs.
    void QueueToonTexture(K3Texture* texture, const Color& start, const Color& end, int32_t bandCount);
    // The owner's job must finish before the frame runs. When it fails,
    // the frame goes back to the main thread, which calls the callback
    // (null: the failure is accepted and the frame runs). The owner must
    // outlive the frame's processing and retries.
    void QueueJobFinish(JobOwnerBase* owner, JobRetryCallback callback, void* argument);
    // The same for a GPU object that is its own job owner (a vertex state):
    // the list holds a counted reference on it until its job is done and
    // no retry is left, so the object may lose its last outside reference
    // while the frame still waits for it or retries it.
    template <class T>
        requires(std::is_base_of_v<K3GFXResource, T> && std::is_base_of_v<JobOwnerBase, T>)
    void QueueJobFinish(T* resource, JobRetryCallback callback, void* argument) {
        AddJobFinish(resource, resource, callback, argument);
    }
    // The jobs of the handle must finish before the frame runs; a forced
    // wait blocks even in eProcess_NoWait.
    void QueueJobWait(const JobHandleBase& jobs, bool bForce);
    // Called last, on the render thread. A callback that returns false
    // failed for lack of memory: it records the bytes it lacked with
    // ThreadTempHeap::AddFailedHeapBytes or AddFailedGraphicsBytes and stays
    // queued for the retry. One that records nothing cannot be helped by
    // freeing memory: it is reported and dropped.
    void AddFrameCallback(FrameCallback callback, void* argument);

    // ---- Processing (render thread) ----

    // The shortfall is written on eProcess_Failed (zero when only jobs
    // failed) and cleared on eProcess_Done. The first processing of a newer
    // frame number first continues the texture streaming of the frame before.
    int32_t ProcessUploads(RenderMemoryShortfall& shortfall, int32_t mode, int32_t frameNumber);
    // After the frame was executed.
    void FinishTextureOperations(int32_t frameNumber);

    // ---- Main thread, while the frame is back for a retry ----

    // Runs the retry callbacks of failed jobs; the finishes still to wait
    // for go back in the queue.
    void RequeueJobFinishes();
    // Staging bytes that could not be had while the frame was built.
    uint32_t GetStagingShortfall() const { return mStagingShortfall; }

    // The dynamic draw sets the frame acquired.
    LinkedList<DynamicDrawData>& GetDynamicDrawList() { return mDynamicDrawData; }

    int32_t GetFrameNumber() const { return mFrameNumber; }
    LinearHeap& GetHeap() const { return *mpHeap; }
    // Bytes queued for upload, in total (kind -1) or under one kind.
    uint32_t GetQueuedBytes(int32_t kindIndex) const;

private:
    enum StagingSource : int32_t {
        eStaging_FrameHeap,
        eStaging_AsyncHeap,
        eStaging_EngineHeap,
    };
    // A block to fill; blocks not from the frame heap are freed once
    // uploaded, or with the record when the frame is discarded.
    struct Staging {
        Staging() = default;
        Staging(const Staging&) = delete;
        Staging& operator=(const Staging&) = delete;
        ~Staging() { Free(); }
        void Free();

        void* mpData = nullptr;
        int32_t mSource = eStaging_FrameHeap;
    };
    struct BufferUpload : ListNode<BufferUpload> {
        K3GFXResource* mpResource = nullptr;
        Staging mStaging;
        uint32_t mSize = 0;
        uint32_t mOffset = 0;
    };
    struct MeshUpload : ListNode<MeshUpload> {
        K3MeshBuffer* mpBuffer = nullptr;
        K3MeshVertexState* mpState = nullptr;   // bindings to drop, or null
        Staging mStaging;
        uint32_t mCount = 0;
    };
    struct TextureUpload : ListNode<TextureUpload> {
        K3Texture* mpTexture = nullptr;   // null once cancelled
        int32_t mRequest = eTexture_MipsSoft;
        float mMipCount = 0.0f;
    };
    struct ToonTexture : ListNode<ToonTexture> {
        K3Texture* mpTexture = nullptr;
        Color mStart;
        Color mEnd;
        int32_t mBandCount = 0;
    };
    // Made with the heap's New: a record dropped unprocessed with the
    // frame releases its reference when the heap is rewound.
    struct JobFinish : ListNode<JobFinish> {
        JobOwnerBase* mpOwner = nullptr;
        JobRetryCallback mCallback = nullptr;
        void* mpArgument = nullptr;
        Ptr<K3GFXResource> mpResource;   // the owner's object, or null
    };
    struct JobWait : ListNode<JobWait> {
        JobHandleBase mJobs;
        bool mbForce = false;
    };
    struct Callback : ListNode<Callback> {
        FrameCallback mCallback = nullptr;
        void* mpArgument = nullptr;
    };

    void AddJobFinish(JobOwnerBase* owner, K3GFXResource* resource, JobRetryCallback callback, void* argument);
    // The owner leaves the list for good.
    static void ReleaseJobFinish(JobFinish& finish);

    // Without the texture code nothing can be done for textures.
    void ForgetTextureWork();
    // False on a shortfall, which is recorded.
    bool AllocateStaging(Staging& staging, uint32_t size, uint32_t alignment);
    void CountQueuedBytes(uint32_t size, int32_t kindIndex);

    LinearHeap* mpHeap;
    int32_t mFrameNumber;
    uint32_t mLargeStagingThreshold;
    LinkedList<TextureUpload> mTextureUploads;
    // Done in this frame; finished after it was executed.
    LinkedList<TextureUpload> mCompletedTextureUploads;
    LinkedList<ToonTexture> mToonTextures;
    LinkedList<BufferUpload> mBufferUploads;
    LinkedList<MeshUpload> mMeshUploads;
    LinkedList<JobWait> mJobWaits;
    LinkedList<JobFinish> mJobFinishes;
    // Finished with a failure and a retry callback; the main thread's.
    LinkedList<JobFinish> mMainThreadJobFinishes;
    LinkedList<Callback> mCallbacks;
    LinkedList<DynamicDrawData> mDynamicDrawData;
    uint32_t mStagingShortfall = 0;
    uint32_t mQueuedBytes = 0;
    uint32_t mQueuedBytesByKind[eGFXKind_Count] = {};
};
