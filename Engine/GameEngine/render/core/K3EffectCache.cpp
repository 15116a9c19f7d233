/*
 * Turns effect packs into a two-level index and builds the device programs in it on demand. A
 * bucket stands for an effect type, static features, technique and extra key; inside it a sorted
 * array maps dynamic masks to programs. Loading stores only records; the first request for a
 * program starts jobs that read its shaders, create them and pair them. Create must come before
 * LoadEffectPacks, and Shutdown waits for the jobs before it frees what they write to. A program's
 * state names the list it is in, and both change under mProgramLock; buckets have mBucketLock and
 * the record heap mHeapLock.
 */
#include "GameEngine/render/core/K3EffectCache.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/core/EffectPreloadRecorder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectPack.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>
#include <cmath>
#include <new>

// Types and techniques read from a pack go into the bucket keys unconverted, so both sides must
// count them alike.
static_assert(kEffectPackTypeCount == kEffectKindCount && kEffectPackTechniqueCount == uint32_t(kEffectQualityCount));
static_assert(kEffectParameterCount == kGFXParameterCount);

namespace {

K3EffectCache* gpEffectCache = nullptr;
std::atomic<bool> gbEffectPacksLoaded{false};
// Caches made so far (main thread).
uint32_t gCacheSerial = 0;

// The creation jobs: device jobs that keep their dependencies for Run.
constexpr int32_t kCreationJobQueue = 1;
constexpr uint32_t kCreationJobFlags = Job::kFlagDevice | Job::kFlagStoreDependencies;
// Two shaders for each of at most eight passes.
constexpr uint32_t kMaxCreationDependencies = 2 * kEffectMaxPasses;

// Orders program entries against a bare mask for std::lower_bound; the arrays must be sorted by
// this same order.
bool IsBefore(const K3EffectCacheProgramKey& entry, uint32_t mask) {
    return entry.mDynamicMask < mask;
}

bool IsBucketKeyBefore(const K3EffectCacheBucketKey& entry, uint64_t key) {
    return entry.mKey < key;
}

// Lower bound of a mask in a bucket's program array.
auto FindProgramKey(std::vector<K3EffectCacheProgramKey>& programs, uint32_t mask) {
    return std::lower_bound(programs.begin(), programs.end(), mask, IsBefore);
}

bool SameVariantKey(const K3EffectVariantKey& a, const K3EffectVariantKey& b) {
    return a.mStaticFeatures == b.mStaticFeatures && a.mTechnique == b.mTechnique &&
           a.mExtraKeyLow == b.mExtraKeyLow && a.mExtraKeyHigh == b.mExtraKeyHigh;
}

// Each word is mixed in by xor and multiply, so the order of the words counts. The top eight bits,
// which depend on the whole product, choose the slot, so it is at most 255 before the modulo.
uint32_t BucketMemoSlot(int32_t type, const K3EffectVariantKey& key) {
    uint64_t mix = uint64_t(uint32_t(type)) * 0x9E3779B97F4A7C15ull;
    for (const uint32_t word : {key.mStaticFeatures, key.mTechnique, key.mExtraKeyLow, key.mExtraKeyHigh})
        mix = (mix ^ word) * 0xFF51AFD7ED558CCDull;
    return uint32_t(mix >> 56) % K3EffectCache::kBucketMemoSize;
}

// The variant name of a program as the effect compiler gives it: its
// bucket's type, static features, extra key and technique with its own
// dynamic features.
void BuildProgramName(char (&name)[K3EffectCache::kVariantNameSize], const K3EffectProgram& program) {
    const K3EffectBucket& bucket = *program.mpBucket;
    const K3EffectFeatureSet features =
        FromStaticFeatureBits(bucket.mKey.mStaticFeatures) | FromDynamicFeatureBits(program.mDynamicMask);
    BuildEffectVariantName(name, K3EffectCache::kVariantNameSize, bucket.mEffectType, features,
                           int32_t(bucket.mKey.mTechnique), bucket.mKey.mExtraKeyLow, bucket.mKey.mExtraKeyHigh,
                           false, nullptr);
}

// A program without a pack name prints as an empty string, because a null pointer may not be
// passed for "%s".
const char* PackNameOf(const K3EffectProgram* program) {
    return program->mpPackName ? program->mpPackName : "";
}

} // namespace

// Creates one device shader from its blob, read by the job it depends on.
class K3EffectCacheCreateShaderJob final : public Job {
public:
    K3EffectCacheCreateShaderJob(K3EffectCache* cache, K3EffectProgram* program, K3EffectShader* shader)
        : Job(kCreationJobQueue, 0, 0, kCreationJobFlags), mpCache(cache), mpProgram(program), mpShader(shader) {}

    // Starts from "failed" and becomes "success" only once the device has made the shader. A short
    // or failed read and a device failure leave mbRefused false, so a later round may try again; a
    // blob that fails its check is marked refused, and CreateProgram then starts no further job
    // for it.
    Job* Run(JobWorker*) override {
        GFXPlatformShader* device = nullptr;
        bool bRefused = false;
        mResult = eJobResult_Failed;
        const auto* const read = mDependencies.GetResult() == eJobResult_Success
                                     ? static_cast<const DataStreamOp*>(mDependencies.GetSingleOutput())
                                     : nullptr;
        // The blob is used only when the read delivered exactly the size the pack records; a
        // partial blob must not reach the check or the device.
        if (read && read->mpBuffer && read->mCompleted == mpShader->mSize) {
            const auto* const blob = static_cast<const uint8_t*>(read->mpBuffer);
            if (const char* fault = CheckEffectShaderBlob(mpShader->mKind, blob, mpShader->mSize)) {
                ConsolePrintf("Effect pack %s: the shader at %u refused: %s\n", PackNameOf(mpProgram),
                              mpShader->mOffset, fault);
                bRefused = true;
            } else if (GFXPlatformContext* const context = GetGFXPlatformContext()) {
                context->BeginCreationJob();
                device = context->CreateShader(int32_t(mpShader->mKind), blob, mpShader->mSize);
                context->EndCreationJob();
                mResult = device ? eJobResult_Success : eJobResult_OutOfMemory;
            }
        }
        // Taken only now, so that checking the blob and creating the shader do not hold up
        // lookups, which need the same lock.
        Win32::ScopedLock lock(mpCache->mProgramLock);
        mpShader->mpDeviceShader = device;
        mpShader->mbRefused = bRefused;
        // With the handle empty and the device shader still null, the next CreateProgram starts a
        // fresh read for this shader. A handle left here would make it depend on this finished job
        // instead.
        mpShader->mhPendingJob.Release();
        return nullptr;
    }

private:
    K3EffectCache* mpCache;
    K3EffectProgram* mpProgram;
    K3EffectShader* mpShader;
};

// Pairs the device shaders of every pass into device programs.
class K3EffectCacheCreateProgramJob final : public Job {
public:
    K3EffectCacheCreateProgramJob(K3EffectCache* cache, K3EffectProgram* program)
        : Job(kCreationJobQueue, 0, 0, kCreationJobFlags), mpCache(cache), mpProgram(program) {}

    // Runs after the shader jobs it depends on. If one of them failed, no pass is tried and the
    // round goes straight to the failure path; otherwise the passes are built in order until one
    // fails. The outcome is published under mProgramLock by moving the program to another list.
    Job* Run(JobWorker*) override {
        K3EffectProgram& program = *mpProgram;
        bool bRefused = false;
        uint32_t passesMade = 0;
        mResult = mDependencies.GetResult();
        GFXPlatformContext* const context = GetGFXPlatformContext();
        if (mResult == eJobResult_Success && !context)
            mResult = eJobResult_Failed;
        if (mResult == eJobResult_Success) {
            context->BeginCreationJob();
            for (; passesMade < program.mPassCount; ++passesMade) {
                K3EffectPass& pass = program.mpPasses[passesMade];
                // Counted before the device program is made, so a pass that fails has its counts
                // taken as well and the clean-up below must give them back.
                for (K3EffectShader* shader : {pass.mpVertexShader, pass.mpPixelShader})
                    if (shader)
                        shader->mUseCount.fetch_add(1, std::memory_order_acq_rel);
                GFXPlatformShader* const vertex = pass.mpVertexShader ? pass.mpVertexShader->mpDeviceShader : nullptr;
                GFXPlatformShader* const pixel = pass.mpPixelShader ? pass.mpPixelShader->mpDeviceShader : nullptr;
                // A pass without a vertex shader can never be drawn.
                bRefused = !pass.mpVertexShader;
                pass.mpDeviceProgram = vertex ? context->CreateProgram(vertex, pixel) : nullptr;
                if (!pass.mpDeviceProgram) {
                    // The failing pass is counted as made so that the clean-up covers it. With
                    // three passes and a failure in the second, passesMade goes from 1 to 2 and
                    // passes 0 and 1 are undone; without this step the second pass would keep its
                    // shader use counts.
                    ++passesMade;
                    mResult = eJobResult_Failed;
                    break;
                }
            }
            context->EndCreationJob();
        }
        // A refused shader makes the whole program hopeless, even when the loop above stopped
        // early or never ran, so the passes are all looked at, not just those tried.
        for (uint32_t i = 0; i < program.mPassCount && !bRefused; ++i)
            for (const K3EffectShader* shader : {program.mpPasses[i].mpVertexShader, program.mpPasses[i].mpPixelShader})
                bRefused = bRefused || (shader && shader->mbRefused);

        Win32::ScopedLock lock(mpCache->mProgramLock);
        // The failure count starts again from zero, so a program that is created anew later gets
        // its full number of rounds.
        if (mResult == eJobResult_Success) {
            program.mFailedCreations = 0;
            mpCache->MoveProgram(mpProgram, eProgramState_Ready);
            return nullptr;
        }
        // What a failed round made goes back, so a retry starts clean; the
        // device shaders stay for it.
        for (uint32_t i = 0; i < passesMade; ++i) {
            K3EffectPass& pass = program.mpPasses[i];
            if (context && pass.mpDeviceProgram)
                context->ReleaseProgram(pass.mpDeviceProgram);
            pass.mpDeviceProgram = nullptr;
            for (K3EffectShader* shader : {pass.mpVertexShader, pass.mpPixelShader})
                if (shader)
                    shader->mUseCount.fetch_sub(1, std::memory_order_acq_rel);
        }
        // One below the limit: CountFailedCreation adds one, reaches the limit and refuses the
        // program at once instead of allowing more rounds that cannot succeed.
        if (bRefused)
            program.mFailedCreations = K3EffectCache::kMaxCreationRounds - 1;
        mpCache->CountFailedCreation(mpProgram);
        return nullptr;
    }

private:
    K3EffectCache* mpCache;
    K3EffectProgram* mpProgram;
};

// ---------------------------------------------------------------------------
// Lifetime and loading

K3EffectCache* GetEffectCache() {
    return gpEffectCache;
}

// The first cache gets serial 1 and each later one the next number. A K3EffectProgramMemo stores
// it, so a memo filled from an earlier cache fails the comparison and its stale program pointer is
// not followed.
K3EffectCache::K3EffectCache() : mSerial(++gCacheSerial), mHeap(kHeapPageSize) {}

K3EffectCache::~K3EffectCache() = default;

// A repeated call keeps the existing cache but clears the loaded flag, so LoadEffectPacks scans
// again; programs whose variant is already held are passed over there.
void K3EffectCache::Create() {
    if (!gpEffectCache)
        gpEffectCache = new K3EffectCache();
    gbEffectPacksLoaded = false;
}

bool K3EffectCache::AreEffectPacksLoaded() {
    return gbEffectPacksLoaded;
}

// Returns how many packs were opened, which includes those LoadEffectPack then refuses. Returns 0
// without a cache, or when the packs are already loaded.
uint32_t K3EffectCache::LoadEffectPacks() {
    K3EffectCache* const cache = gpEffectCache;
    if (!cache || gbEffectPacksLoaded)
        return 0;
    const String mask("*.k3fxpack");
    ResourceLocationMap found;
    GetAllResourceLocations(found, &mask);
    uint32_t opened = 0;
    // The map runs in name-symbol order: the first pack holding a variant wins.
    for (const auto& [symbol, location] : found) {
        if (!location)
            continue;
        Ptr<DataStream> stream;
        location->OpenResource(stream, symbol, kResourceOpenRead, 0);
        if (!stream)
            continue;
        String name;
        location->GetResourceName(name, symbol);
        ConsolePrintf("Loading shader package %s\n", name.c_str());
        // The result is not needed here: a refused pack has printed its reason, and the remaining
        // packs load regardless.
        cache->LoadEffectPack(stream, name.c_str());
        ++opened;
    }
    gbEffectPacksLoaded = true;
    return opened;
}

// Takes raw memory for one record; the caller constructs in it and must handle null. Nothing is
// handed back singly: the memory lasts as long as the cache, and Shutdown runs the destructors by
// hand. Callers may hold mBucketLock, so nothing under mHeapLock may take that lock.
void* K3EffectCache::Carve(uint32_t size, uint32_t alignment) {
    Win32::ScopedLock lock(mHeapLock);
    return mHeap.Alloc(size, alignment);
}

// Builds the records of one pack without reading a shader blob. The programs are filled in
// privately, collected in `added`, and become visible to lookups together at the end. False means
// the pack's index was refused; single programs may be skipped and the result is still true.
bool K3EffectCache::LoadEffectPack(const Ptr<DataStream>& stream, const char* name) {
    K3EffectPackIndex index;
    Ptr<DataStream> pack;
    if (const char* fault = ReadEffectPack(stream, pack, index)) {
        ConsolePrintf("Effect pack %s refused: %s\n", name, fault);
        return false;
    }
    const char* packName = nullptr;
    {
        Win32::ScopedLock lock(mHeapLock);
        packName = mHeap.StrDup(name);
    }
    // One slot for each shader in the pack, filled at first use, so passes and programs naming the
    // same index share one record and its device shader.
    std::vector<K3EffectShader*> shaders(index.mShaders.size(), nullptr);
    std::vector<K3EffectProgram*> added;
    for (size_t i = 0; i < index.mPrograms.size(); ++i) {
        const K3EffectPackProgram& record = index.mPrograms[i];
        if (record.mpFault) {
            ConsolePrintf("Effect pack %s: program %u refused: %s\n", name, uint32_t(i), record.mpFault);
            continue;
        }
        // The 64-bit extra key is split into low and high words, as in StartPreload; for example
        // 0x0000000200000001 gives low 1 and high 2. Both places must split it alike or preloads
        // would miss their bucket.
        const K3EffectVariantKey key = {ToStaticFeatureBits(record.mFeatures), record.mTechnique,
                                        uint32_t(record.mExtraKey), uint32_t(record.mExtraKey >> 32)};
        K3EffectBucket* const bucket = FindOrCreateBucket(record.mEffectType, key, true);
        const uint32_t dynamicMask = ToDynamicFeatureBits(record.mFeatures);
        if (!bucket)
            continue;
        {
            Win32::ScopedLock lock(mProgramLock);
            // A variant already published, by an earlier pack or an earlier load, keeps its
            // program; this is what makes the first pack win.
            if (FindProgram(bucket, dynamicMask))
                continue;
        }
        void* const programMemory = Carve(sizeof(K3EffectProgram), alignof(K3EffectProgram));
        // Sampler overrides first, then the passes at their alignment.
        void* const tables = Carve(record.mSamplerOverrideCount * uint32_t(sizeof(K3EffectSamplerOverride)) +
                                       uint32_t(alignof(K3EffectPass)) +
                                       record.mPassCount * uint32_t(sizeof(K3EffectPass)),
                                   alignof(K3EffectPass));
        if (!programMemory || !tables) {
            ConsolePrintf("Effect pack %s: out of memory\n", name);
            // Leaves the loop, not the function: programs completed so far are in `added` and are
            // still published below.
            break;
        }
        auto* const program = new (programMemory) K3EffectProgram();
        // The shader blobs stay in the pack; CreateProgram reads them from this stream when the
        // program is first wanted.
        program->mpPackStream = pack;
        program->mpPackName = packName;
        program->mpBucket = bucket;
        program->mDynamicMask = dynamicMask;
        program->mPassCount = record.mPassCount;
        program->mSamplerOverrideCount = record.mSamplerOverrideCount;
        auto* const overrides = static_cast<K3EffectSamplerOverride*>(tables);
        for (uint32_t j = 0; j < record.mSamplerOverrideCount; ++j) {
            const K3EffectPackSamplerOverride& source = index.mSamplerOverrides[record.mFirstSamplerOverride + j];
            // Parameter ids number the buffers first and the samplers after them, so sampler 0 has
            // the id kEffectBufferCount.
            const int32_t parameter = int32_t(source.mSamplerIndex) + kEffectBufferCount;
            new (&overrides[j]) K3EffectSamplerOverride{parameter, source.mValue, source.mMask};
        }
        // Rounds the end of the override table up to the alignment of a pass. With an alignment of
        // 8, a table ending at address 36 puts the passes at (36 + 7) & ~7 = 40. The extra
        // alignof(K3EffectPass) bytes in the allocation make room for this gap.
        const uintptr_t passAddress = reinterpret_cast<uintptr_t>(overrides + record.mSamplerOverrideCount);
        auto* const passes = reinterpret_cast<K3EffectPass*>(
            (passAddress + alignof(K3EffectPass) - 1) & ~uintptr_t(alignof(K3EffectPass) - 1));
        program->mpSamplerOverrides = overrides;
        program->mpPasses = passes;
        for (uint32_t j = 0; j < record.mPassCount; ++j) {
            const K3EffectPackPass& source = index.mPasses[record.mFirstPass + j];
            K3EffectPass& pass = *new (&passes[j]) K3EffectPass();
            std::copy_n(source.mStateValues, 3, pass.mStateValues);
            std::copy_n(source.mStateMask, 3, pass.mStateMask);
            // A negative index means that the pass has no shader of that kind, and its pointer
            // stays null.
            for (const int32_t shaderIndex : {source.mVertexShader, source.mPixelShader}) {
                if (shaderIndex < 0)
                    continue;
                K3EffectShader*& shader = shaders[size_t(shaderIndex)];
                if (!shader) {
                    void* const memory = Carve(sizeof(K3EffectShader), alignof(K3EffectShader));
                    if (!memory)
                        continue;
                    const K3EffectPackShader& entry = index.mShaders[size_t(shaderIndex)];
                    shader = new (memory) K3EffectShader();
                    shader->mKind = entry.mKind;
                    std::copy_n(entry.mParameterSet, 3, shader->mParameterSet);
                    shader->mOffset = entry.mOffset;
                    shader->mSize = entry.mSize;
                    Win32::ScopedLock lock(mProgramLock);
                    mShaders.PushBack(shader);
                }
                (shaderIndex == source.mVertexShader ? pass.mpVertexShader : pass.mpPixelShader) = shader;
                // The sets are unions: a pass has a parameter when either of its shaders does, and
                // the program when a shader of one of its passes does. GetProgramInfo hands out
                // the program's union.
                for (uint32_t word = 0; word < 3; ++word) {
                    pass.mParameterSet[word] |= shader->mParameterSet[word];
                    program->mParameterSet[word] |= shader->mParameterSet[word];
                }
            }
        }
        added.push_back(program);
    }

    // Up to here no lookup could reach the new programs, so they were filled without this lock.
    // The hold lasts until the arrays are sorted again, because a binary search over a half-sorted
    // array could miss programs.
    Win32::ScopedLock lock(mProgramLock);
    std::vector<K3EffectBucket*> touched;
    for (K3EffectProgram* const program : added) {
        MoveProgram(program, eProgramState_Known);
        program->mpBucket->mPrograms.push_back({program, program->mDynamicMask});
        touched.push_back(program->mpBucket);
    }
    // Each bucket sorted once, however many programs it took.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    // The sort must be stable: for two records with the same mask in one pack, the earlier stays
    // in front, and the lower bound in FindProgram returns that one.
    for (K3EffectBucket* const bucket : touched)
        std::stable_sort(bucket->mPrograms.begin(), bucket->mPrograms.end(),
                         [](const K3EffectCacheProgramKey& a, const K3EffectCacheProgramKey& b) {
                             return a.mDynamicMask < b.mDynamicMask;
                         });
    return true;
}

// ---------------------------------------------------------------------------
// Lookups

uint64_t K3EffectCache::HashVariantKey(int32_t type, const K3EffectVariantKey& key) const {
    return ComputeEffectVariantHash(type, key);
}

// Binary search by hash. The index must be sorted by key, which InsertBucketKey keeps up, and an
// equal hash is taken as the same variant.
K3EffectBucket* K3EffectCache::SearchBucketKey(const std::vector<K3EffectCacheBucketKey>& index, uint64_t key) {
    const auto found = std::lower_bound(index.begin(), index.end(), key, IsBucketKeyBefore);
    return found != index.end() && found->mKey == key ? found->mpBucket : nullptr;
}

void K3EffectCache::InsertBucketKey(std::vector<K3EffectCacheBucketKey>& index, uint64_t key,
                                    K3EffectBucket* bucket) {
    index.insert(std::lower_bound(index.begin(), index.end(), key, IsBucketKeyBefore), {key, bucket});
}

// Returns null for a type outside the known kinds before taking the lock. A small memo table in
// front of the index saves frequent requests the hashing and the search.
K3EffectBucket* K3EffectCache::FindOrCreateBucket(int32_t type, const K3EffectVariantKey& key, bool bAllowCreation) {
    if (type < 0 || type >= kEffectKindCount)
        return nullptr;
    Win32::ScopedLock lock(mBucketLock);
    BucketMemo& memo = mBucketMemo[BucketMemoSlot(type, key)];
    if (memo.mType == type && SameVariantKey(memo.mKey, key))
        return memo.mpBucket;
    K3EffectBucket* const bucket = FindOrCreateBucketLocked(type, key, bAllowCreation);
    // Written after the lookup, not before, since creating a bucket clears the whole table, this
    // slot included.
    memo = {type, key, bucket};
    return bucket;
}

// Call with mBucketLock held. The request is searched as given first; only on a miss are its
// static features resolved to those the effect type supports and searched again. Null means that
// neither form has a bucket and none may be made, or that the heap is full.
K3EffectBucket* K3EffectCache::FindOrCreateBucketLocked(int32_t type, const K3EffectVariantKey& key,
                                                        bool bAllowCreation) {
    const uint64_t requestHash = HashVariantKey(type, key);
    if (K3EffectBucket* const bucket = SearchBucketKey(mBucketIndex, requestHash))
        return bucket;
    K3EffectVariantKey resolved = key;
    resolved.mStaticFeatures = ResolveStaticFeatures(type, key.mStaticFeatures, int32_t(key.mTechnique));
    const uint64_t resolvedHash = HashVariantKey(type, resolved);
    K3EffectBucket* bucket = SearchBucketKey(mBucketIndex, resolvedHash);
    if (!bucket && bAllowCreation) {
        void* const memory = Carve(sizeof(K3EffectBucket), alignof(K3EffectBucket));
        if (!memory)
            return nullptr;
        bucket = new (memory) K3EffectBucket();
        bucket->mEffectType = type;
        // The bucket stores the resolved key, so requests that differ only in features dropped by
        // the resolving share it, and program names are built from the resolved form.
        bucket->mKey = resolved;
        mBuckets.PushBack(bucket);
        InsertBucketKey(mBucketIndex, resolvedHash, bucket);
        // Requests answered "none" before may find this bucket now.
        std::fill(std::begin(mBucketMemo), std::end(mBucketMemo), BucketMemo());
    }
    // The request's own hash becomes a second key to the same bucket. If features A resolve to B,
    // the first request for A misses, finds B and adds A; the next one hits in the first search
    // and skips the resolving.
    if (bucket && requestHash != resolvedHash)
        InsertBucketKey(mBucketIndex, requestHash, bucket);
    return bucket;
}

// A negative technique means the current render technique. Lookups do not create buckets, so a
// variant that no loaded pack holds gives null.
K3EffectBucket* K3EffectCache::GetEffectVariant(int32_t type, uint32_t staticMask, uint32_t extraLow,
                                                uint32_t extraHigh, int32_t technique) {
    const int32_t resolvedTechnique = technique < 0 ? GetRenderTechnique() : technique;
    return FindOrCreateBucket(type, {staticMask, uint32_t(resolvedTechnique), extraLow, extraHigh}, false);
}

// Needs mProgramLock held and the bucket's array sorted by mask; matches the exact mask, without
// resolving it.
K3EffectProgram* K3EffectCache::FindProgram(const K3EffectBucket* bucket, uint32_t dynamicMask) {
    const std::vector<K3EffectCacheProgramKey>& programs = bucket->mPrograms;
    const auto found = std::lower_bound(programs.begin(), programs.end(), dynamicMask, IsBefore);
    return found != programs.end() && found->mDynamicMask == dynamicMask ? found->mpProgram : nullptr;
}

K3EffectProgram* K3EffectCache::LookupProgram(K3EffectBucket* bucket, uint32_t dynamicMask) {
    Win32::ScopedLock lock(mProgramLock);
    return LookupProgramLocked(bucket, dynamicMask);
}

// Works like the bucket lookup: exact mask first, then the resolved one. If mask 0x100 resolves to
// 0, the program is found under 0 and a second entry for 0x100 is inserted at its sorted place, so
// the next request hits at once. A miss is not remembered and is resolved again each time.
K3EffectProgram* K3EffectCache::LookupProgramLocked(K3EffectBucket* bucket, uint32_t dynamicMask) {
    K3EffectProgram* program = FindProgram(bucket, dynamicMask);
    if (!program) {
        const uint32_t resolved = ResolveDynamicFeatures(bucket->mEffectType, bucket->mKey.mStaticFeatures, dynamicMask,
                                                         int32_t(bucket->mKey.mTechnique), kEffectPlatformPC);
        program = FindProgram(bucket, resolved);
        if (program && resolved != dynamicMask)
            bucket->mPrograms.insert(FindProgramKey(bucket->mPrograms, dynamicMask), {program, dynamicMask});
    }
    // Moving a ready program to its own list takes it out and appends it at the end, so the front
    // holds the ones looked up longest ago. The state stays "ready" throughout, so readers without
    // the lock notice nothing.
    if (program && program->mState == eProgramState_Ready)
        MoveProgram(program, eProgramState_Ready);
    return program;
}

// Returns the program whatever its state, so a caller must be ready for one that is still being
// created, failed or refused. Null means that the variant has no bucket or no program.
K3EffectProgram* K3EffectCache::GetProgram(RenderFrameContext* context, int32_t frame, K3EffectBucket* bucket,
                                           uint32_t dynamicMask) {
    if (!bucket)
        return nullptr;
    // One hold of the lock for the lookup and the request: this runs for
    // every draw that names an effect.
    K3EffectProgram* program = nullptr;
    RecordBucketUse(*bucket, dynamicMask);
    {
        Win32::ScopedLock lock(mProgramLock);
        program = LookupProgramLocked(bucket, dynamicMask);
        if (!program)
            return nullptr;
        program->mLastUsedFrame = frame;
        if (!RequestProgramLocked(program))
            return program;
    }
    // A program still pending or failed goes to the frame context together with the retry
    // callback. If no scheduler exists, no job was ever set; a fresh program then counts as
    // succeeded and nothing is queued.
    if (context && !program->IsSucceeded())
        context->QueueJobFinish(program, &K3EffectCache::RetryProgramCallback, this);
    return program;
}

bool K3EffectCache::GetProgramForVariant(K3EffectProgram*& out, RenderFrameContext* context, int32_t frame,
                                         int32_t type, uint32_t staticMask, uint32_t dynamicMask,
                                         int32_t technique) {
    out = GetProgram(context, frame, GetEffectVariant(type, staticMask, 0, 0, technique), dynamicMask);
    return out != nullptr;
}

K3EffectProgram* K3EffectCache::GetProgramForVariant(K3EffectProgramMemo& memo, RenderFrameContext* context,
                                                     int32_t frame, int32_t type, uint32_t staticMask,
                                                     uint32_t dynamicMask, int32_t technique) {
    const int32_t resolvedTechnique = technique < 0 ? GetRenderTechnique() : technique;
    // A program used in this frame is not trimmed; a lost device or a trim
    // takes it out of the ready state, and then the full lookup runs.
    if (memo.mpProgram && memo.mCacheSerial == mSerial && memo.mFrame == frame && memo.mType == type &&
        memo.mStaticMask == staticMask && memo.mDynamicMask == dynamicMask && memo.mTechnique == resolvedTechnique &&
        memo.mpProgram->mState.load(std::memory_order_acquire) == eProgramState_Ready) {
        // The use is recorded here as well, since this path bypasses GetProgram. The last-used
        // frame needs no update: the memo matches only in the frame in which GetProgram set it.
        RecordBucketUse(*memo.mpBucket, dynamicMask);
        return memo.mpProgram;
    }
    K3EffectBucket* const bucket = GetEffectVariant(type, staticMask, 0, 0, resolvedTechnique);
    K3EffectProgram* const program = GetProgram(context, frame, bucket, dynamicMask);
    // Emptied first and refilled only with a ready program. While a program is being created or
    // has failed, each call therefore takes the full path, which requests it and queues its retry.
    memo = K3EffectProgramMemo();
    if (program && program->mState.load(std::memory_order_acquire) == eProgramState_Ready)
        memo = {mSerial, bucket, program, frame, type, staticMask, dynamicMask, resolvedTechnique};
    return program;
}

void K3EffectCache::RecordBucketUse(const K3EffectBucket& bucket, uint32_t dynamicMask) {
    // Preload packs name variants without an extra key.
    if (bucket.mKey.mExtraKeyLow == 0 && bucket.mKey.mExtraKeyHigh == 0 && IsEffectPreloadRecording())
        RecordEffectUse(bucket.mEffectType, bucket.mKey.mStaticFeatures, dynamicMask, -1);
}

// Keeps mPreloads sorted by due time and at once starts what is due. A NaN time means now; left
// in, it would compare false with everything and break the order. With times 1, 2, 2, 5 a new 2
// goes in before the 5. The list is used without a lock, so its calls belong on one thread.
void K3EffectCache::PreloadProgram(int32_t type, uint64_t features, float dueTime, int64_t extraKey) {
    const float now = FrameTimer::GetGameTime();
    if (std::isnan(dueTime))
        dueTime = now;
    // After those of the same time: equal times keep their order.
    const auto at = std::upper_bound(mPreloads.begin(), mPreloads.end(), dueTime,
                                     [](float time, const ScheduledPreload& each) { return time < each.mDueTime; });
    mPreloads.insert(at, {dueTime, type, features, extraKey});
    StartDuePreloads(now);
}

void K3EffectCache::StartDuePreloads(float now) {
    // The list is sorted, so the first entry not yet due ends the range. The due entries are
    // copied out and erased before any is started, so starting one works on a list already in
    // order.
    const auto due = std::find_if(mPreloads.begin(), mPreloads.end(),
                                  [now](const ScheduledPreload& each) { return !(each.mDueTime <= now); });
    const std::vector<ScheduledPreload> starting(mPreloads.begin(), due);
    mPreloads.erase(mPreloads.begin(), due);
    for (const ScheduledPreload& preload : starting)
        StartPreload(preload);
}

// A preload is dropped without a message when no bucket or program matches it. The technique is
// the one current when the preload starts, not when it was scheduled.
void K3EffectCache::StartPreload(const ScheduledPreload& preload) {
    const uint64_t extra = uint64_t(preload.mExtraKey);
    K3EffectBucket* const bucket = GetEffectVariant(preload.mType, ToStaticFeatureBits(preload.mFeatures),
                                                    uint32_t(extra), uint32_t(extra >> 32), -1);
    if (!bucket)
        return;
    K3EffectProgram* const program = LookupProgram(bucket, ToDynamicFeatureBits(preload.mFeatures));
    if (!program)
        return;
    Win32::ScopedLock lock(mProgramLock);
    // Checked again under the lock, because a draw may have requested the program since the
    // lookup. A failed program is left to RetryProgramCallback.
    if (program->mState == eProgramState_Known)
        CreateProgram(program);
}

bool K3EffectCache::GetProgramInfo(K3EffectProgramInfo& out, K3EffectProgram* program) {
    if (!program)
        return false;
    // The wait is for creation jobs, which are device jobs, so this thread gives up the device
    // first.
    RenderThread::ReleaseDevice();
    program->Wait();
    // These values come from the pack, not from the device, so they are filled in and true is
    // returned even when creation failed. A program nobody has requested has no job, and the wait
    // returns at once.
    std::copy_n(program->mParameterSet, 3, out.mParameterSet);
    out.mPassCount = program->mPassCount;
    return true;
}

// The request half of GetProgram, for a caller that already has the program; it neither marks the
// frame of use nor records the variant.
void K3EffectCache::RequestProgram(K3EffectProgram* program, RenderFrameContext* context) {
    {
        Win32::ScopedLock lock(mProgramLock);
        if (!RequestProgramLocked(program))
            return;
    }
    if (context && !program->IsSucceeded())
        context->QueueJobFinish(program, &K3EffectCache::RetryProgramCallback, this);
}

// Needs mProgramLock held. Only a "known" program starts a round here; a failed one is retried
// through RetryProgramCallback, which the caller queues when this returns true.
bool K3EffectCache::RequestProgramLocked(K3EffectProgram* program) {
    if (program->mState == eProgramState_Known)
        CreateProgram(program);
    // A program refused for good holds no frame: its draws are skipped.
    return program->mState != eProgramState_Refused;
}

bool K3EffectCache::RetryProgramCallback(void* argument, JobOwnerBase* owner) {
    auto* const cache = static_cast<K3EffectCache*>(argument);
    auto* const program = static_cast<K3EffectProgram*>(owner);
    Win32::ScopedLock lock(cache->mProgramLock);
    // The state may have changed since the program was queued. One that is ready, being created or
    // refused gets no new round, so a program queued twice is not created twice.
    if (program->mState != eProgramState_Failed && program->mState != eProgramState_Known)
        return false;
    return cache->CreateProgram(program);
}

// ---------------------------------------------------------------------------
// Creation

void K3EffectCache::MoveProgram(K3EffectProgram* program, int32_t state) {
    const int32_t previous = program->mState.load(std::memory_order_relaxed);
    // A negative state means that the program is in no list, so there is nothing to take it out
    // of.
    if (previous >= 0)
        mPrograms[previous].Remove(program);
    // The release store pairs with the acquire load in the memo form of GetProgramForVariant: a
    // thread that reads "ready" without the lock also sees the device programs written before it.
    program->mState.store(state, std::memory_order_release);
    if (state >= 0)
        mPrograms[state].PushBack(program);
}

// Needs mProgramLock held. With a limit of 3, the first two failures leave the program "failed"
// and open to a retry; the third prints its name and makes it "refused", after which requests no
// longer queue it.
void K3EffectCache::CountFailedCreation(K3EffectProgram* program) {
    if (++program->mFailedCreations < kMaxCreationRounds) {
        MoveProgram(program, eProgramState_Failed);
        return;
    }
    char name[kVariantNameSize];
    BuildProgramName(name, *program);
    ConsolePrintf("Effect pack %s: program %s refused: it cannot be created\n", PackNameOf(program), name);
    MoveProgram(program, eProgramState_Refused);
}

// Starts one round: a read and a creation job for each shader still lacking, then one job that
// pairs them. Needs mProgramLock held. Without a scheduler it returns false and leaves the state
// alone, so a later request can try again.
bool K3EffectCache::CreateProgram(K3EffectProgram* program) {
    JobScheduler* const scheduler = JobScheduler::Get();
    if (!scheduler)
        return false;
    // Done before any job is submitted, so the program has left the "known" list by the time its
    // job moves it on, and a second request does not start another round.
    MoveProgram(program, eProgramState_Creating);
    JobHandleBase dependencies[kMaxCreationDependencies];
    uint32_t dependencyCount = 0;
    for (uint32_t i = 0; i < program->mPassCount; ++i) {
        const K3EffectPass& pass = program->mpPasses[i];
        for (K3EffectShader* const shader : {pass.mpVertexShader, pass.mpPixelShader}) {
            // Shaders made in an earlier round are used again. A refused one gets no job either;
            // the program job finds its mark and refuses the program.
            if (!shader || shader->mpDeviceShader || shader->mbRefused)
                continue;
            // A shader shared with another program may already be on its way; this program then
            // just depends on that job instead of reading the blob twice.
            if (shader->mhPendingJob.IsEmpty()) {
                DataStreamOp read;
                read.mOffset = shader->mOffset;
                read.mSize = shader->mSize;
                JobHandle<DataStreamOp> readJob;
                program->mpPackStream->AsyncRead(readJob, read);
                auto* const job = new K3EffectCacheCreateShaderJob(this, program, shader);
                if (!job)
                    continue;
                scheduler->SubmitWithDependencies(job, readJob, true);
                shader->mhPendingJob = JobHandleBase(job);
            }
            if (!shader->mpDeviceShader && dependencyCount < kMaxCreationDependencies)
                dependencies[dependencyCount++] = shader->mhPendingJob;
        }
    }
    auto* const job = new K3EffectCacheCreateProgramJob(this, program);
    if (!job) {
        CountFailedCreation(program);
        return false;
    }
    if (dependencyCount > 0)
        scheduler->SubmitWithDependencies(job, JobHandleBase::Combine(dependencies, dependencyCount), true);
    else
        scheduler->Submit(job);
    // Still under mProgramLock, which the job needs in order to publish its result. On another
    // thread it therefore cannot make the program ready before the program holds this job, and
    // IsSucceeded then asks about the right one.
    program->SetJob(JobHandleBase(job));
    return true;
}

// ---------------------------------------------------------------------------
// Debugging and shutdown

int32_t K3EffectCache::GetProgramCount(int32_t state) const {
    return state >= 0 && state < kEffectProgramListCount ? int32_t(mPrograms[state].GetCount()) : 0;
}

// Goes through the lists of all states, so programs not created yet are named too. A null or empty
// pattern lists everything.
void K3EffectCache::DebugListShaders(const char* pattern) {
    const String wildcard(pattern ? pattern : "");
    ConsolePrintf("DebugListShader matching %s\n", wildcard.c_str());
    Win32::ScopedLock lock(mProgramLock);
    for (const LinkedList<K3EffectProgram>& list : mPrograms) {
        for (K3EffectProgram* program = list.GetHead(); program; program = LinkedList<K3EffectProgram>::Next(program)) {
            char name[kVariantNameSize];
            BuildProgramName(name, *program);
            if (wildcard.empty() || wildcard.WildcardMatch(name))
                ConsolePrintf("\t%s\n", name);
        }
    }
}

// Takes the cache apart in order: wait for the jobs, release vertex states, then buckets,
// programs, shaders and last the cache itself. Without a device context the records still go, but
// no device object is released. Does nothing but clear the loaded flag when there is no cache.
void K3EffectCache::Shutdown() {
    K3EffectCache* const cache = gpEffectCache;
    gbEffectPacksLoaded = false;
    if (!cache)
        return;
    // Jobs still in flight publish into the records below, and move their
    // programs between lists: let them finish, waiting outside the lock.
    std::vector<K3EffectProgram*> programs;
    {
        // Only the pointers are gathered under the lock. A creation job needs this lock to finish,
        // so waiting while holding it would never end, and a finishing job moves its program to
        // another list, which would upset a walk in progress.
        Win32::ScopedLock lock(cache->mProgramLock);
        for (const LinkedList<K3EffectProgram>& list : cache->mPrograms)
            for (K3EffectProgram* program = list.GetHead(); program; program = list.Next(program))
                programs.push_back(program);
    }
    for (K3EffectProgram* const program : programs)
        program->Wait();
    GFXPlatformContext* const context = GetGFXPlatformContext();
    {
        Win32::ScopedLock lock(cache->mVertexInputLock);
        for (const K3EffectCacheVertexState& entry : cache->mVertexInputs)
            if (context)
                context->ReleaseVertexState(entry.mpDeclaration);
        cache->mVertexInputs.clear();
    }
    for (K3EffectBucket* bucket = cache->mBuckets.GetHead(); bucket;) {
        // The link to the next bucket is read first, because it lies in the bucket about to be
        // destroyed.
        K3EffectBucket* const next = LinkedList<K3EffectBucket>::Next(bucket);
        // Buckets were constructed in heap memory, so deleting the cache would not run their
        // destructors; the call frees the program arrays they own. Programs and shaders below are
        // treated the same way.
        bucket->~K3EffectBucket();
        bucket = next;
    }
    for (LinkedList<K3EffectProgram>& list : cache->mPrograms) {
        while (K3EffectProgram* const program = list.GetHead()) {
            list.Remove(program);
            for (uint32_t i = 0; i < program->mPassCount; ++i)
                if (context && program->mpPasses[i].mpDeviceProgram)
                    context->ReleaseProgram(program->mpPasses[i].mpDeviceProgram);
            program->~K3EffectProgram();
        }
    }
    // After the programs, since each device program was made from these device shaders.
    while (K3EffectShader* const shader = cache->mShaders.GetHead()) {
        cache->mShaders.Remove(shader);
        if (context && shader->mpDeviceShader)
            context->ReleaseShader(shader->mpDeviceShader);
        shader->~K3EffectShader();
    }
    // Cleared before the delete, so GetEffectCache gives null instead of a cache being destroyed,
    // and a later Create makes a new one.
    gpEffectCache = nullptr;
    delete cache;
}
