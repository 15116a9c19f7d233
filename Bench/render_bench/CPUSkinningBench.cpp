// CPU skinning of 200,000 vertices on four bones with three vectors each
// (normal, tangent, second normal), written as the skinned buffer holds them
// (position and three vectors of four signed 16-bit values, 36 bytes),
// against the floor of copying the same source bytes with memcpy. The same
// vertices split over twelve meshes skinned as jobs on 1 to 3 workers show
// how the work spreads, and so does one mesh of them all split into a slice
// per worker.

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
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

// With each instruction set the processor has (1 SSE2, 2 AVX2, 3 AVX-512),
// to see which the picker should prefer.
void BM_CPUSkinningInstructions(benchmark::State& state) {
    SkinAll(state, FindCPUSkinningKernels(*Scene().mMeshes[0], K3MeshCPUSkinningTarget::kSkinnedPositionFormat,
                                          kSkinnedVectorFormat, int32_t(state.range(0))));
}
BENCHMARK(BM_CPUSkinningInstructions)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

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
// for from this thread.
template <typename Argument>
void RunAsJobs(benchmark::State& state, JobFunction function, std::vector<Argument>& arguments) {
    Thread::Initialize();
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    JobScheduler::Initialize(uint32_t(state.range(0)));
    JobScheduler* const scheduler = JobScheduler::Get();
    std::vector<JobHandleBase> jobs(arguments.size());
    for (auto _ : state) {
        for (size_t i = 0; i < arguments.size(); ++i)
            jobs[i] = scheduler->SubmitGenericJob(function, &arguments[i], 1, 0, 0.0f, 0, 0);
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

struct OneMeshSlice {
    const K3MeshCPUSkinningData* mpMesh;
    uint8_t* mpDestination;
    K3MeshCPUSkinningSlice mSlice;
};

void SkinOneMeshSlice(void* argument, JobWorker*) {
    const OneMeshSlice& slice = *static_cast<const OneMeshSlice*>(argument);
    const SkinningScene& scene = Scene();
    RunCPUSkinning(*scene.mpKernels, *slice.mpMesh, scene.mBones.data(), slice.mpDestination,
                   scene.mpKernels->mDestinationStride, slice.mSlice);
}

// All the vertices as one mesh, split into one slice per worker as the
// skinning job does.
void BM_CPUSkinningOneMeshJobs(benchmark::State& state) {
    const SkinningScene& scene = Scene();
    if (!scene.mpKernels) {
        state.SkipWithError("no kernel set");
        return;
    }
    std::mt19937 random(11);
    const Ptr<K3MeshCPUSkinningData> mesh = MakeSkinnedMesh(kSkinnedVertices, random);
    const uint32_t workers = uint32_t(state.range(0));
    std::vector<uint8_t> destination(size_t(kSkinnedVertices) * scene.mpKernels->mDestinationStride);
    std::vector<K3MeshCPUSkinningSlice> split(workers);
    split.resize(SplitCPUSkinningRuns(*mesh, workers, 1, split.data()));
    std::vector<OneMeshSlice> slices;
    for (const K3MeshCPUSkinningSlice& slice : split)
        slices.push_back({mesh.Get(), destination.data(), slice});
    RunAsJobs(state, &SkinOneMeshSlice, slices);
}
BENCHMARK(BM_CPUSkinningOneMeshJobs)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
