#pragma once

// The effect cache: every compiled program of the effect packs, filed under
// its effect variant, and the device objects made from them on demand.
//
// A variant is found in two steps: the bucket, keyed by the variant key hash
// of (effect type, static features, technique, extra key), then the program
// in the bucket, keyed by its dynamic feature mask. A request that resolves
// to another key gets an alias entry, so it is answered directly next time.
//
// The packs' indexes are read once at start (main thread). A program's
// device objects are made by jobs on its first request: one job per shader
// that has none (after an asynchronous read of its blob from the pack), then
// one program job. A frame that requests a program waits for those jobs
// before it runs (RenderFrameContext::QueueJobFinish); a program whose jobs
// keep failing is retried a bounded number of times and then refused for
// good, so its draws are skipped and frames go on. Programs not requested
// for 600 frames give their device objects back (render thread).
//
// Threads: loading, lookups and requests on the main thread; the creation
// jobs on job threads; drawing, vertex inputs and trimming on the render
// thread. The bucket lock guards the bucket index; the program lock guards
// program states and lists, bucket program arrays and the shader records'
// job and device fields; the heap lock guards carving. Bucket and program
// locks are never held together. The vertex-input cache is the render
// thread's alone.

#include "GameEngine/core/Job.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/JobOwner.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DataStream;
class GFXPlatformContext;
class K3EffectParameterGroupList;
class K3EffectCache;
class K3MeshVertexState;
class RenderFrameContext;
struct GFXPlatformProgram;
struct GFXPlatformShader;
struct GFXPlatformVertexState;
struct K3EffectBucket;

// Program states, each the index of the program list it is on.
enum K3EffectProgramState : int32_t {
    eProgramState_None = -1,
    eProgramState_Refused = 0,    // failed for good: never created again
    eProgramState_Failed = 1,     // creation failed; retried on request
    eProgramState_Creating = 4,   // creation jobs in flight
    eProgramState_Known = 5,      // from a pack, no device objects
    eProgramState_Ready = 6,      // device objects exist; least recently requested first
};
constexpr int32_t kEffectProgramListCount = 7;

// One pack shader-table entry, shared by every pass naming it.
struct K3EffectShader : ListNode<K3EffectShader> {
    GFXPlatformShader* mpDeviceShader = nullptr;
    uint32_t mParameterSet[3] = {};
    uint32_t mKind = 0;   // 0 vertex, 1 pixel
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
    std::atomic<int32_t> mUseCount{0};   // passes whose device program holds the shader
    JobHandleBase mhPendingJob;          // empty: no job started or the last one finished
    bool mbRefused = false;              // its blob broke the format: never created
};

struct K3EffectPass {
    GFXPlatformProgram* mpDeviceProgram = nullptr;
    K3EffectShader* mpVertexShader = nullptr;
    K3EffectShader* mpPixelShader = nullptr;
    uint32_t mParameterSet[3] = {};
    uint32_t mStateValues[3] = {};
    uint32_t mStateMask[3] = {};
};

// A pack's sampler override, kept as the binder takes it: the sampler's
// parameter id (the pack's sampler index + 16), value and mask words.
using K3EffectSamplerOverride = EffectSamplerOverride;

struct K3EffectProgram : JobOwnerBase, ListNode<K3EffectProgram> {
    Ptr<DataStream> mpPackStream;
    const char* mpPackName = nullptr;   // in the cache heap
    K3EffectBucket* mpBucket = nullptr;
    uint32_t mDynamicMask = 0;
    uint32_t mParameterSet[3] = {};
    K3EffectPass* mpPasses = nullptr;
    K3EffectSamplerOverride* mpSamplerOverrides = nullptr;
    // Changed under the program lock; the render thread reads it without.
    std::atomic<int32_t> mState{eProgramState_None};
    int32_t mLastUsedFrame = 0;
    uint32_t mPassCount = 0;
    uint32_t mSamplerOverrideCount = 0;
    // Creation rounds that failed since the last success.
    uint32_t mFailedCreations = 0;
};

struct K3EffectCacheProgramKey {
    K3EffectProgram* mpProgram = nullptr;
    uint32_t mDynamicMask = 0;
};

struct K3EffectBucket : ListNode<K3EffectBucket> {
    int32_t mEffectType = 0;
    K3EffectVariantKey mKey = {};
    std::vector<K3EffectCacheProgramKey> mPrograms;   // sorted by mask, aliases before equal keys
};

// The last variant a run of draws of one frame asked for, kept by the
// caller for no longer than that frame. While the program it gave stays
// ready, the same request in the same frame answers it again without the
// cache's locks: the full lookup would only repeat what it did.
struct K3EffectProgramMemo {
    uint32_t mCacheSerial = 0;   // which cache: a new one may reuse the address
    K3EffectBucket* mpBucket = nullptr;
    K3EffectProgram* mpProgram = nullptr;
    int32_t mFrame = 0;
    int32_t mType = 0;
    uint32_t mStaticMask = 0;
    uint32_t mDynamicMask = 0;
    int32_t mTechnique = 0;   // resolved
};

struct K3EffectCacheBucketKey {
    uint64_t mKey = 0;
    K3EffectBucket* mpBucket = nullptr;
};

struct K3EffectCacheVertexState {
    uint64_t mInputKey = 0;
    const K3MeshVertexState* mpLayout = nullptr;
    GFXPlatformVertexState* mpDeclaration = nullptr;
    uint32_t mLastUsedFence = 0;
    uint32_t mHash = 0;   // layout bits XOR the key's low word
};

struct K3EffectProgramInfo {
    uint32_t mParameterSet[3] = {};
    uint32_t mPassCount = 0;
};

// The device side of drawing: the binder of the device context, the frame
// being executed and its fence, and the render state of the last draw.
// Render thread.
struct K3EffectDrawState {
    GFXPlatformContext* mpContext = nullptr;
    EffectParameterBinder* mpBinder = nullptr;   // the context's
    EffectRenderTargetLookup* mpTargets = nullptr;
    uint32_t mFrame = 0;
    uint32_t mFence = 0;   // the fence of the frame being executed
    // The draw's render state with the pass's overrides.
    K3RenderStateBlock mRenderState;
};

// What one draw hands to DrawWithProgram.
struct K3EffectDrawItem {
    K3EffectProgram* mpProgram = nullptr;
    K3MeshVertexState* mpVertexLayout = nullptr;
    uint32_t mPassIndex = 0;
    const K3EffectParameterGroupList* mpParameterGroups = nullptr;
    K3RenderStateBlock mRenderState;
    // Primitive and ranges; its vertex state is the cache's declaration.
    GFXPlatformDrawRecord mDraw;
};

class K3EffectCache {
public:
    static constexpr uint32_t kHeapPageSize = 0x40000;
    static constexpr int32_t kTrimAgeFrames = 600;
    static constexpr uint32_t kTrimProgramLimit = 50;
    static constexpr uint32_t kVertexInputTrimThreshold = 512;
    static constexpr uint32_t kVertexInputTrimBatch = 32;
    static constexpr uint32_t kVertexInputIdleFences = 120;
    // Creation rounds a program may fail before it is refused for good.
    static constexpr uint32_t kMaxCreationRounds = 4;
    static constexpr uint32_t kVariantNameSize = 128;
    static constexpr uint32_t kBucketMemoSize = 256;

    // Main thread. Create makes the cache once; Shutdown releases every
    // device object, the pack streams and the cache.
    static void Create();
    static void Shutdown();
    static bool AreEffectPacksLoaded();
    // Opens every "*.k3fxpack" of the resource locations in name-symbol
    // order and loads it; the first pack holding a variant supplies it.
    // Once per run; answers the packs opened.
    static uint32_t LoadEffectPacks();

    // Registers the programs of one pack; false (with a console message
    // naming the pack) when the pack is refused.
    bool LoadEffectPack(const Ptr<DataStream>& stream, const char* name);

    // ---- Lookups (main thread); a technique of -1 is the current one ----
    K3EffectBucket* GetEffectVariant(int32_t type, uint32_t staticMask, uint32_t extraLow, uint32_t extraHigh,
                                     int32_t technique);
    // Finds (never creates) the program, stamps the frame and requests it;
    // a running effect preload recording is told of the use. The program
    // may not be ready.
    K3EffectProgram* GetProgram(RenderFrameContext* context, int32_t frame, K3EffectBucket* bucket,
                                uint32_t dynamicMask);
    bool GetProgramForVariant(K3EffectProgram*& out, RenderFrameContext* context, int32_t frame, int32_t type,
                              uint32_t staticMask, uint32_t dynamicMask, int32_t technique);
    // The same through the caller's memo (no extra key).
    K3EffectProgram* GetProgramForVariant(K3EffectProgramMemo& memo, RenderFrameContext* context, int32_t frame,
                                          int32_t type, uint32_t staticMask, uint32_t dynamicMask,
                                          int32_t technique);
    // Schedules creation of a known program of the current technique for
    // the game-clock time dueTime (not a number: now). Programs whose time
    // has come are started at once, in time order; the rest wait for
    // StartDuePreloads. Main thread.
    void PreloadProgram(int32_t type, uint64_t features, float dueTime, int64_t extraKey);
    // Starts creation of every scheduled preload due by now, earliest first;
    // preloads of equal times in the order they were scheduled. Once per
    // frame, main thread.
    void StartDuePreloads(float now);
    // Waits for the program's pending creation, then its parameter set and
    // pass count. False without a program.
    bool GetProgramInfo(K3EffectProgramInfo& out, K3EffectProgram* program);
    // Starts creation of a known program; with a frame, holds the frame
    // until the program's job has finished.
    void RequestProgram(K3EffectProgram* program, RenderFrameContext* context);
    // A frame's program job failed: starts creation again (true) unless the
    // program has failed too often and is refused for good (false).
    static bool RetryProgramCallback(void* argument, JobOwnerBase* owner);

    K3EffectBucket* FindOrCreateBucket(int32_t type, const K3EffectVariantKey& key, bool bAllowCreation);
    K3EffectProgram* LookupProgram(K3EffectBucket* bucket, uint32_t dynamicMask);
    static K3EffectProgram* FindProgram(const K3EffectBucket* bucket, uint32_t dynamicMask);

    // ---- Drawing (render thread) ----
    // False, drawing nothing, unless the program's pass has a device program
    // (or when the draw's parameter groups are more than a draw can take).
    static constexpr uint32_t kMaxDrawGroups = 16;
    bool DrawWithProgram(const K3EffectDrawItem& item, K3EffectDrawState& state);
    // The declaration of the layout for the program's inputs, made on first use.
    GFXPlatformVertexState* GetVertexInput(const K3MeshVertexState* layout, const GFXPlatformProgram* program,
                                           uint32_t fence);
    // Once per render-thread iteration: programs unused for 600 frames give
    // their device objects back; idle vertex inputs go past 512 entries.
    void Trim(int32_t oldestNeededFrame, uint32_t completedFence);
    // Releases the layout's declarations (its buffers changed, or it goes);
    // the vertex state calls it.
    void DropVertexInputs(const K3MeshVertexState* layout);

    // Prints the variant names of every program, extra key included (of the
    // pattern, when one is given), lists in state order.
    void DebugListShaders(const char* pattern);

    int32_t GetProgramCount(int32_t state) const;
    uint32_t GetVertexInputCount() const {
        Win32::ScopedLock lock(mVertexInputLock);
        return uint32_t(mVertexInputs.size());
    }

    K3EffectCache(const K3EffectCache&) = delete;
    K3EffectCache& operator=(const K3EffectCache&) = delete;

private:
    friend class K3EffectCacheCreateShaderJob;
    friend class K3EffectCacheCreateProgramJob;

    K3EffectCache();
    ~K3EffectCache();

    void* Carve(uint32_t size, uint32_t alignment);
    // Under the program lock: moves the program to the end of a state's list.
    void MoveProgram(K3EffectProgram* program, int32_t state);
    // Under the program lock.
    bool CreateProgram(K3EffectProgram* program);
    K3EffectProgram* LookupProgramLocked(K3EffectBucket* bucket, uint32_t dynamicMask);
    // Tells a running effect preload recording of the use.
    static void RecordBucketUse(const K3EffectBucket& bucket, uint32_t dynamicMask);
    // Starts creation of a known program; false for one refused for good.
    bool RequestProgramLocked(K3EffectProgram* program);
    // Under the program lock: a failed round, or the end of its retries.
    void CountFailedCreation(K3EffectProgram* program);
    void ReleaseDeviceObjects(K3EffectProgram* program);
    uint64_t HashVariantKey(int32_t type, const K3EffectVariantKey& key) const;
    static void InsertBucketKey(std::vector<K3EffectCacheBucketKey>& index, uint64_t key, K3EffectBucket* bucket);
    // Under the bucket lock.
    K3EffectBucket* FindOrCreateBucketLocked(int32_t type, const K3EffectVariantKey& key, bool bAllowCreation);

    struct ScheduledPreload {
        float mDueTime = 0.0f;
        int32_t mType = 0;
        uint64_t mFeatures = 0;
        int64_t mExtraKey = 0;
    };
    void StartPreload(const ScheduledPreload& preload);

    // The answers of recent bucket requests, so a repeated request costs no
    // name and hash; emptied whenever a bucket is made.
    struct BucketMemo {
        int32_t mType = -1;
        K3EffectVariantKey mKey = {};
        K3EffectBucket* mpBucket = nullptr;
    };

    static K3EffectBucket* SearchBucketKey(const std::vector<K3EffectCacheBucketKey>& index, uint64_t key);

    const uint32_t mSerial;   // from 1, one per cache made
    LinearHeap mHeap;
    Win32::CriticalSection mHeapLock;
    Win32::CriticalSection mBucketLock;
    Win32::CriticalSection mProgramLock;

    // Looked up and trimmed by the render thread; a vertex state read or
    // destroyed on another thread drops its entries.
    mutable Win32::CriticalSection mVertexInputLock;
    std::vector<K3EffectCacheVertexState> mVertexInputs;   // sorted by hash; under mVertexInputLock
    uint32_t mVertexInputCursor = 0;
    std::vector<K3EffectCacheBucketKey> mBucketIndex;      // under mBucketLock
    BucketMemo mBucketMemo[kBucketMemoSize];                // under mBucketLock
    LinkedList<K3EffectBucket> mBuckets;                    // under mBucketLock
    LinkedList<K3EffectProgram> mPrograms[kEffectProgramListCount];   // under mProgramLock
    LinkedList<K3EffectShader> mShaders;                    // under mProgramLock
    std::vector<ScheduledPreload> mPreloads;                // by due time; main thread
};

// The cache, or null before Create and after Shutdown.
K3EffectCache* GetEffectCache();
