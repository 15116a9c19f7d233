// CPU skinning of 200,000 vertices on four bones with three vectors each
// (normal, tangent, second normal), written as the skinned buffer holds them
// (position and three vectors of four signed 16-bit values, 36 bytes),
// against the floor of copying the same source bytes with memcpy, and
// against the floor of the same arithmetic on the fields held as arrays,
// one per field (no transposes). The same
// vertices split over twelve meshes skinned as jobs on 1 to 3 workers show
// how the work spreads, and so does one mesh of them all shared out in
// chunks over the workers; against the floors of the same copy, and of
// multiply-adds in registers, shared over as many threads kept running
// (what the machine gives to more threads, with no wake-ups in it), and the
// same chunks skinned by such threads (what the scheduler's hand-over costs).

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSkinnedVertices = 200000;
constexpr uint32_t kSkinnedMeshes = 12;
constexpr uint32_t kVerticesPerRun = 48;
constexpr uint32_t kSkeletonBones = 64;
constexpr uint32_t kSkinnedVectors = 3;
constexpr int32_t kSkinnedVectorFormat = 20;

struct SkinningScene {
    std::vector<Ptr<K3MeshCPUSkinningData>> mMeshes;
    std::vector<Matrix4> mBones;
    const K3MeshCPUSkinningKernelSet* mpKernels = nullptr;
    uint32_t mSourceBytes = 0;
};

Ptr<K3MeshCPUSkinningData> MakeSkinnedMesh(uint32_t vertices, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Ptr<K3MeshCPUSkinningData> data = new K3MeshCPUSkinningData;
    data->mPositionFormat = K3MeshCPUSkinningData::kPositionFormat;
    data->mWeightFormat = K3MeshCPUSkinningData::kWeightFormat;
    data->mNormalFormat = K3MeshCPUSkinningData::kVectorFormat;
    data->mNormalCount = kSkinnedVectors;
    data->mVertexSize = K3MeshCPUSkinningData::kVertexBaseSize + K3MeshCPUSkinningData::kVectorSize * kSkinnedVectors;
    for (uint32_t left = vertices; left > 0;) {
        K3MeshCPUSkinningEntry* const entry = data->mEntries.AddElement();
        entry->mNumVerts = left < kVerticesPerRun ? left : kVerticesPerRun;
        entry->mBoneCount = 4;
        for (uint16_t& bone : entry->mBoneIndices)
            bone = uint16_t(random() % kSkeletonBones);
        left -= entry->mNumVerts;
    }
    data->mData.SetData(int32_t(vertices * data->mVertexSize), nullptr);
    uint8_t* vertex = static_cast<uint8_t*>(data->mData.GetData());
    for (uint32_t v = 0; v < vertices; ++v, vertex += data->mVertexSize) {
        const float position[3] = {10 * unit(random), 10 * unit(random), 10 * unit(random)};
        std::memcpy(vertex, position, sizeof(position));
        const uint16_t weights[4] = {30000, 20000, 10000, 5535};
        std::memcpy(vertex + 12, weights, sizeof(weights));
        for (uint32_t i = 20; i < data->mVertexSize; ++i)
            vertex[i] = uint8_t(random());
    }
    return data;
}

const SkinningScene& Scene() {
    static const SkinningScene scene = [] {
        SkinningScene made;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        made.mBones.resize(kSkeletonBones);
        for (Matrix4& bone : made.mBones) {
            const Quaternion turn(0.1f * unit(random), 0.1f * unit(random), 0.1f * unit(random), 1.0f);
            bone.ComposeRotationTranslation(turn * (1.0f / std::sqrt(turn.x * turn.x + turn.y * turn.y +
                                                                      turn.z * turn.z + 1.0f)),
                                            Vector3(unit(random), unit(random), unit(random)));
        }
        for (uint32_t m = 0; m < kSkinnedMeshes; ++m) {
            const uint32_t vertices = kSkinnedVertices / kSkinnedMeshes + (m < kSkinnedVertices % kSkinnedMeshes);
            made.mMeshes.push_back(MakeSkinnedMesh(vertices, random));
            made.mSourceBytes += uint32_t(made.mMeshes.back()->mData.GetSize());
        }
        made.mpKernels = FindCPUSkinningKernels(*made.mMeshes[0], K3MeshCPUSkinningTarget::kSkinnedPositionFormat,
                                                kSkinnedVectorFormat);
        return made;
    }();
    return scene;
}

uint32_t VertexCount(const K3MeshCPUSkinningData& data) {
    return uint32_t(data.mData.GetSize()) / data.mVertexSize;
}

void SkinAll(benchmark::State& state, const K3MeshCPUSkinningKernelSet* kernels) {
    const SkinningScene& scene = Scene();
    if (!kernels) {
        state.SkipWithError("no kernel set");
        return;
    }
    const uint32_t stride = kernels->mDestinationStride;
    std::vector<uint8_t> destination(size_t(kSkinnedVertices) * stride);
    for (auto _ : state) {
        uint8_t* at = destination.data();
        for (const Ptr<K3MeshCPUSkinningData>& mesh : scene.mMeshes) {
            RunCPUSkinning(*kernels, *mesh, scene.mBones.data(), at, stride);
            at += size_t(VertexCount(*mesh)) * stride;
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinnedVertices);
}

// With the kernels the picker chooses.
void BM_CPUSkinning(benchmark::State& state) {
    SkinAll(state, Scene().mpKernels);
}
BENCHMARK(BM_CPUSkinning)->Unit(benchmark::kMicrosecond);

// With each instruction set the processor has (1 SSE2, 2 AVX2, 3 AVX-512;
// 4 the earlier AVX2 kernel, two vertices at a time),
// to see which the picker should prefer.
void BM_CPUSkinningInstructions(benchmark::State& state) {
    SkinAll(state, FindCPUSkinningKernels(*Scene().mMeshes[0], K3MeshCPUSkinningTarget::kSkinnedPositionFormat,
                                          kSkinnedVectorFormat, int32_t(state.range(0))));
}
BENCHMARK(BM_CPUSkinningInstructions)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// Floor: the source vertices copied as they are.
void BM_CPUSkinning_MemcpyFloor(benchmark::State& state) {
    const SkinningScene& scene = Scene();
    std::vector<uint8_t> destination(scene.mSourceBytes);
    for (auto _ : state) {
        uint8_t* at = destination.data();
        for (const Ptr<K3MeshCPUSkinningData>& mesh : scene.mMeshes) {
            std::memcpy(at, mesh->mData.GetData(), size_t(mesh->mData.GetSize()));
            at += mesh->mData.GetSize();
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinnedVertices);
}
BENCHMARK(BM_CPUSkinning_MemcpyFloor)->Unit(benchmark::kMicrosecond);

// The same vertices laid out as arrays of one field each, to time the
// blend's arithmetic without the transposes around it.
struct SkinningArrays {
    std::vector<float> mPosition[3];
    std::vector<uint16_t> mWeights[4];
    std::vector<uint8_t> mVectors[kSkinnedVectors][4];
    struct Run {
        uint32_t mFirst;
        uint32_t mCount;
        uint16_t mBones[4];
    };
    std::vector<Run> mRuns;
};

const SkinningArrays& Arrays() {
    static const SkinningArrays arrays = [] {
        SkinningArrays made;
        for (const Ptr<K3MeshCPUSkinningData>& mesh : Scene().mMeshes) {
            const uint8_t* vertex = static_cast<const uint8_t*>(mesh->mData.GetData());
            for (const K3MeshCPUSkinningEntry& entry : mesh->mEntries) {
                made.mRuns.push_back({uint32_t(made.mPosition[0].size()), entry.mNumVerts, {}});
                std::memcpy(made.mRuns.back().mBones, entry.mBoneIndices, sizeof(entry.mBoneIndices));
                for (uint32_t v = 0; v < entry.mNumVerts; ++v, vertex += mesh->mVertexSize) {
                    float position[3];
                    uint16_t weights[4];
                    std::memcpy(position, vertex, sizeof(position));
                    std::memcpy(weights, vertex + 12, sizeof(weights));
                    for (int c = 0; c < 3; ++c)
                        made.mPosition[c].push_back(position[c]);
                    for (int k = 0; k < 4; ++k)
                        made.mWeights[k].push_back(weights[k]);
                    for (uint32_t n = 0; n < kSkinnedVectors; ++n)
                        for (int c = 0; c < 4; ++c)
                            made.mVectors[n][c].push_back(vertex[20 + 4 * n + c]);
                }
            }
        }
        // Room for a last run's last eight.
        for (int c = 0; c < 3; ++c)
            made.mPosition[c].resize(made.mPosition[c].size() + 8);
        for (int k = 0; k < 4; ++k)
            made.mWeights[k].resize(made.mWeights[k].size() + 8);
        for (uint32_t n = 0; n < kSkinnedVectors; ++n)
            for (int c = 0; c < 4; ++c)
                made.mVectors[n][c].resize(made.mVectors[n][c].size() + 8);
        return made;
    }();
    return arrays;
}

struct SkinnedArrays {
    float* mPosition[3];
    int16_t* mVectors[kSkinnedVectors][4];
};

// Eight vertices at a time: four weights, the blended matrix, the position
// moved and the three vectors decoded, moved and encoded, one field per
// array (a run's last eight reach into the next run or the padding).
__attribute__((target("avx2,fma"))) void BlendArrays(const SkinningArrays& in, const SkinnedArrays& out,
                                                    const Matrix4* bones) {
    const __m256 weightScale = _mm256_set1_ps(1.0f / 65535.0f);
    const __m256 byteScale = _mm256_set1_ps(2.0f / 255.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 wordScale = _mm256_set1_ps(32767.0f);
    for (const SkinningArrays::Run& run : in.mRuns) {
        __m256 b[4][15];
        for (int k = 0; k < 4; ++k)
            for (int e = 0; e < 15; ++e)
                b[k][e] = _mm256_broadcast_ss(bones[run.mBones[k]].m + e);
        for (uint32_t i = run.mFirst; i < run.mFirst + run.mCount; i += 8) {
            __m256 w[4];
            for (int k = 0; k < 4; ++k)
                w[k] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(
                                         reinterpret_cast<const __m128i*>(in.mWeights[k].data() + i)))),
                                     weightScale);
            __m256 m[15];
            for (int e = 0; e < 15; ++e) {
                m[e] = _mm256_mul_ps(w[0], b[0][e]);
                for (int k = 1; k < 4; ++k)
                    m[e] = _mm256_fmadd_ps(w[k], b[k][e], m[e]);
            }
            const __m256 p[3] = {_mm256_loadu_ps(in.mPosition[0].data() + i),
                                 _mm256_loadu_ps(in.mPosition[1].data() + i),
                                 _mm256_loadu_ps(in.mPosition[2].data() + i)};
            for (int c = 0; c < 3; ++c)
                _mm256_storeu_ps(out.mPosition[c] + i,
                                 _mm256_fmadd_ps(p[0], m[c],
                                                 _mm256_fmadd_ps(p[1], m[4 + c], _mm256_fmadd_ps(p[2], m[8 + c], m[12 + c]))));
            for (uint32_t n = 0; n < kSkinnedVectors; ++n) {
                __m256 v[4];
                for (int c = 0; c < 4; ++c)
                    v[c] = _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                                           reinterpret_cast<const __m128i*>(in.mVectors[n][c].data() + i)))),
                                                       byteScale),
                                         one);
                __m256i words[4];
                for (int c = 0; c < 4; ++c) {
                    const __m256 moved = _mm256_fmadd_ps(
                        v[0], m[c], _mm256_fmadd_ps(v[1], m[4 + c], _mm256_fmadd_ps(v[2], m[8 + c], c == 3 ? v[3] : _mm256_setzero_ps())));
                    words[c] = _mm256_cvttps_epi32(_mm256_min_ps(wordScale, _mm256_mul_ps(moved, wordScale)));
                }
                for (int c = 0; c < 4; c += 2) {
                    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(words[c], words[c + 1]), 0xD8);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.mVectors[n][c] + i), _mm256_castsi256_si128(packed));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.mVectors[n][c + 1] + i),
                                     _mm256_extracti128_si256(packed, 1));
                }
            }
        }
    }
}

// Floor: the blend's arithmetic over the same fields held as arrays.
void BM_CPUSkinning_ComputeFloor(benchmark::State& state) {
    const SkinningArrays& in = Arrays();
    std::vector<float> positions[3];
    std::vector<int16_t> vectors[kSkinnedVectors][4];
    SkinnedArrays out;
    for (int c = 0; c < 3; ++c) {
        positions[c].resize(kSkinnedVertices + 8);
        out.mPosition[c] = positions[c].data();
    }
    for (uint32_t n = 0; n < kSkinnedVectors; ++n)
        for (int k = 0; k < 4; ++k) {
            vectors[n][k].resize(kSkinnedVertices + 8);
            out.mVectors[n][k] = vectors[n][k].data();
        }
    for (auto _ : state) {
        BlendArrays(in, out, Scene().mBones.data());
        benchmark::DoNotOptimize(out.mPosition[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinnedVertices);
}
BENCHMARK(BM_CPUSkinning_ComputeFloor)->Unit(benchmark::kMicrosecond);

struct SkinningSlice {
    const K3MeshCPUSkinningData* mpMesh;
    uint8_t* mpDestination;
};

void SkinSlice(void* argument, JobWorker*) {
    const SkinningSlice& slice = *static_cast<const SkinningSlice*>(argument);
    const SkinningScene& scene = Scene();
    RunCPUSkinning(*scene.mpKernels, *slice.mpMesh, scene.mBones.data(), slice.mpDestination,
                   scene.mpKernels->mDestinationStride);
}

// One job per argument on a scheduler of state.range(0) workers, waited
// for from this thread; with firstHere, and more than one argument, this
// thread runs the first itself once the others are submitted. start runs
// before each submission.
template <typename Argument, typename Start = void (*)()>
void RunAsJobs(benchmark::State& state, JobFunction function, std::vector<Argument>& arguments,
               bool firstHere = false, Start start = [] {}) {
    Thread::Initialize();
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    JobScheduler::Initialize(uint32_t(state.range(0)));
    JobScheduler* const scheduler = JobScheduler::Get();
    const size_t first = firstHere && arguments.size() > 1 ? 1 : 0;
    std::vector<JobHandleBase> jobs(arguments.size() - first);
    for (auto _ : state) {
        start();
        for (size_t i = first; i < arguments.size(); ++i)
            jobs[i - first] = scheduler->SubmitGenericJob(function, &arguments[i], 1, 0, 0.0f, 0, 0);
        if (first > 0)
            function(&arguments[0], nullptr);
        const JobHandleBase all = JobHandleBase::Combine(jobs.data(), uint32_t(jobs.size()));
        scheduler->Wait(all, nullptr);
        benchmark::ClobberMemory();
    }
    for (JobHandleBase& job : jobs)
        job.Release();
    JobScheduler::Shutdown();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinnedVertices);
}

// One job per mesh.
void BM_CPUSkinningJobs(benchmark::State& state) {
    const SkinningScene& scene = Scene();
    if (!scene.mpKernels) {
        state.SkipWithError("no kernel set");
        return;
    }
    const uint32_t stride = scene.mpKernels->mDestinationStride;
    std::vector<uint8_t> destination(size_t(kSkinnedVertices) * stride);
    std::vector<SkinningSlice> slices;
    uint8_t* at = destination.data();
    for (const Ptr<K3MeshCPUSkinningData>& mesh : scene.mMeshes) {
        slices.push_back({mesh.Get(), at});
        at += size_t(VertexCount(*mesh)) * stride;
    }
    RunAsJobs(state, &SkinSlice, slices);
}
BENCHMARK(BM_CPUSkinningJobs)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct OneMeshShare {
    const K3MeshCPUSkinningData* mpMesh;
    uint8_t* mpDestination;
    K3MeshCPUSkinningShare* mpShare;
};

void SkinOneMeshShare(void* argument, JobWorker*) {
    const OneMeshShare& thread = *static_cast<const OneMeshShare*>(argument);
    const SkinningScene& scene = Scene();
    if (thread.mpShare)
        RunCPUSkinning(*scene.mpKernels, *thread.mpMesh, scene.mBones.data(), thread.mpDestination,
                       scene.mpKernels->mDestinationStride, *thread.mpShare);
    else
        RunCPUSkinning(*scene.mpKernels, *thread.mpMesh, scene.mBones.data(), thread.mpDestination,
                       scene.mpKernels->mDestinationStride);
}

// All the vertices as one mesh, its destination and its chunks.
struct OneMesh {
    OneMesh() {
        std::mt19937 random(11);
        mpMesh = MakeSkinnedMesh(kSkinnedVertices, random);
        mDestination.resize(size_t(kSkinnedVertices) * Scene().mpKernels->mDestinationStride);
        mShare.mChunkCount = CutCPUSkinningChunks(*mpMesh, K3MeshCPUSkinningShare::kMaxChunks,
                                                  K3MeshCPUSkinningShare::kChunkVertices, mChunks.data());
        mShare.mpChunks = mChunks.data();
    }
    Ptr<K3MeshCPUSkinningData> mpMesh;
    std::vector<uint8_t> mDestination;
    std::vector<K3MeshCPUSkinningSlice> mChunks = std::vector<K3MeshCPUSkinningSlice>(K3MeshCPUSkinningShare::kMaxChunks);
    K3MeshCPUSkinningShare mShare;
};

// All the vertices as one mesh, shared out in chunks over the workers as
// the skinning job does, this thread taking chunks too; on one worker one
// job skins it all.
void BM_CPUSkinningOneMeshJobs(benchmark::State& state) {
    if (!Scene().mpKernels) {
        state.SkipWithError("no kernel set");
        return;
    }
    OneMesh one;
    K3MeshCPUSkinningShare& share = one.mShare;
    const uint32_t workers = uint32_t(state.range(0));
    std::vector<OneMeshShare> threads(workers, {one.mpMesh.Get(), one.mDestination.data(), workers > 1 ? &share : nullptr});
    RunAsJobs(state, &SkinOneMeshShare, threads, true, [&] { share.mNext.store(0, std::memory_order_relaxed); });
}
BENCHMARK(BM_CPUSkinningOneMeshJobs)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Threads that spin between rounds: each round this thread does part 0 and
// the others parts 1 to count - 1, and it returns when all are done.
template <typename Part>
class SpinningCrew {
public:
    SpinningCrew(uint32_t count, Part part) : mCount(count), mPart(part) {
        for (uint32_t t = 1; t < count; ++t)
            mThreads.emplace_back([this, t] {
                for (uint32_t seen = 0;;) {
                    uint32_t round;
                    while ((round = mRound.load(std::memory_order_acquire)) == seen)
                        _mm_pause();
                    if (round == kStop)
                        return;
                    seen = round;
                    mPart(t);
                    mDone.fetch_add(1, std::memory_order_release);
                }
            });
    }
    ~SpinningCrew() {
        mRound.store(kStop, std::memory_order_release);
        for (std::thread& thread : mThreads)
            thread.join();
    }
    void Round() {
        mDone.store(0, std::memory_order_relaxed);
        mRound.fetch_add(1, std::memory_order_release);
        mPart(0);
        while (mDone.load(std::memory_order_acquire) != mCount - 1)
            _mm_pause();
    }

private:
    static constexpr uint32_t kStop = ~0u;
    const uint32_t mCount;
    Part mPart;
    std::atomic<uint32_t> mRound{0};
    std::atomic<uint32_t> mDone{0};
    std::vector<std::thread> mThreads;
};

// Floor of the one-mesh figures: the one mesh's source bytes copied with
// memcpy, cut in state.range(0) equal parts on as many threads.
void BM_CPUSkinning_MemcpyFloorThreads(benchmark::State& state) {
    std::mt19937 random(11);
    const Ptr<K3MeshCPUSkinningData> mesh = MakeSkinnedMesh(kSkinnedVertices, random);
    const uint32_t threads = uint32_t(state.range(0));
    const size_t bytes = size_t(mesh->mData.GetSize());
    const uint8_t* const source = static_cast<const uint8_t*>(mesh->mData.GetData());
    std::vector<uint8_t> destination(bytes);
    SpinningCrew crew(threads, [&](uint32_t t) {
        const size_t begin = bytes * t / threads / 64 * 64;
        const size_t end = t + 1 == threads ? bytes : bytes * (t + 1) / threads / 64 * 64;
        std::memcpy(destination.data() + begin, source + begin, end - begin);
    });
    for (auto _ : state) {
        crew.Round();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinnedVertices);
}
BENCHMARK(BM_CPUSkinning_MemcpyFloorThreads)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The one mesh's chunks shared over state.range(0) threads kept running,
// with no scheduler and no wake-ups: what the one-mesh figures would be
// with a hand-over that cost nothing, the rest being the kernels' own
// scaling on this machine.
void BM_CPUSkinningOneMeshCrew(benchmark::State& state) {
    if (!Scene().mpKernels) {
        state.SkipWithError("no kernel set");
        return;
    }
    OneMesh one;
    K3MeshCPUSkinningShare& share = one.mShare;
    OneMeshShare thread = {one.mpMesh.Get(), one.mDestination.data(), &share};
    SpinningCrew crew(uint32_t(state.range(0)), [&](uint32_t) { SkinOneMeshShare(&thread, nullptr); });
    for (auto _ : state) {
        share.mNext.store(0, std::memory_order_relaxed);
        crew.Round();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinnedVertices);
}
BENCHMARK(BM_CPUSkinningOneMeshCrew)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Eight chains of multiply-adds held in registers, count steps long.
__attribute__((target("avx2,fma"))) float MultiplyAddChains(uint32_t count) {
    __m256 chains[8];
    for (int i = 0; i < 8; ++i)
        chains[i] = _mm256_set1_ps(1.0f + float(i) * 1e-7f);
    const __m256 scale = _mm256_set1_ps(0.9999999f);
    const __m256 offset = _mm256_set1_ps(1e-7f);
    for (uint32_t k = 0; k < count; ++k)
        for (__m256& chain : chains)
            chain = _mm256_fmadd_ps(chain, scale, offset);
    __m256 sum = chains[0];
    for (int i = 1; i < 8; ++i)
        sum = _mm256_add_ps(sum, chains[i]);
    return _mm256_cvtss_f32(sum);
}

// How computing alone scales on this machine: the same multiply-adds,
// touching no memory, cut in state.range(0) equal parts on as many threads.
// The one-mesh skinning cannot spread better than this.
void BM_CPUSkinning_ComputeFloorThreads(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        state.SkipWithError("no AVX2 and FMA");
        return;
    }
    constexpr uint32_t kSteps = 300000;
    const uint32_t threads = uint32_t(state.range(0));
    std::vector<float> sums(threads);
    SpinningCrew crew(threads, [&](uint32_t t) { sums[t] = MultiplyAddChains(kSteps / threads); });
    for (auto _ : state) {
        crew.Round();
        benchmark::DoNotOptimize(sums.data());
    }
}
BENCHMARK(BM_CPUSkinning_ComputeFloorThreads)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
