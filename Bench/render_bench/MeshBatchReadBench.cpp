// A d3dmesh of 20,000 draw batches read from memory: the records of one
// level (bounds, usage, ranges, texture slots, indices) parsed into a mesh
// and each batch's derived bits set, over one small vertex state whose bytes
// stay pending (no scheduler runs). Against the floor of memcpy of the
// file's bytes. Writing the file, and destroying what each iteration read,
// stay outside the timing.

#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include "../support/BenchMeshFile.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kBatchCount = 20000;
constexpr int32_t kPositionFormat = 2;   // float3

// One level of kBatchCount batches, each drawing the state's one triangle
// with its own texture slots and usage.
std::unique_ptr<D3DMesh> MakeBatchMesh() {
    auto mesh = std::make_unique<D3DMesh>();
    mesh->mName = "bench_batches.d3dmesh";
    K3MeshData& data = mesh->mMeshData;
    data.mPropertyKeyBase = Symbol("bench_batches");
    data.mVertexCount = 3;
    K3MeshLOD* const lod = data.mLODs.AddElement();
    if (!lod || !lod->mBatches.Resize(kBatchCount))
        return nullptr;
    for (int32_t i = 0; i < kBatchCount; ++i) {
        K3MeshBatch* const batch = lod->mBatches.AddElement();
        if (!batch)
            return nullptr;
        batch->mBoundingBox = BoundingBox{Vector3(float(i), 0.0f, 0.0f), Vector3(float(i) + 1.0f, 1.0f, 1.0f)};
        batch->mBoundingSphere.mRadius = 1.0f;
        batch->mBatchUsage.mFlags = uint32_t(i % 4);
        batch->mMaxVertIndex = 2;
        batch->mNumPrimitives = 1;
        batch->mTextureIndices.mIndex[0] = i % 3 == 0 ? -1 : i % 16;
        batch->mTextureIndices.mIndex[1] = i % 2 == 0 ? -1 : i % 8;
        batch->mMaterialIndex = i % 5;
    }

    Ptr<K3MeshVertexState> state(new K3MeshVertexState);
    const K3MeshAttributeDesc position[] = {{kPositionFormat, eVertexSemantic_Position, 0}};
    K3MeshBuffer* const vertices = state->AddVertexBuffer(3, position, 1, eGFXUsage_Static, false, nullptr);
    Ptr<K3MeshBuffer> indices(K3MeshBuffer::CreateIndexBuffer(3, 0, eGFXUsage_Static));
    if (!vertices || !indices || !vertices->GetCPUData() || !indices->GetCPUData())
        return nullptr;
    std::memset(vertices->GetCPUData(), 0, vertices->GetByteSize());
    const uint16_t triangle[] = {0, 1, 2};
    std::memcpy(indices->GetCPUData(), triangle, sizeof(triangle));
    state->SetIndexBuffer(indices.Get());
    data.mVertexStates.PushBack(state);
    return mesh;
}

class BatchMeshSetup {
public:
    BatchMeshSetup() {
        Thread::Initialize();
        mbReady = WriteMesh() && ReadsEveryBatch();
    }
    bool IsReady() const { return mbReady; }

    std::unique_ptr<D3DMesh> Read() const { return ReadBenchMesh(mpFile); }

    const std::vector<uint8_t>& GetFileBytes() const { return mFileBytes; }

private:
    bool WriteMesh() {
        const std::unique_ptr<D3DMesh> mesh = MakeBatchMesh();
        return mesh && WriteBenchMesh(*mesh, mpFile, mFileBytes);
    }

    // The timing then measures a read that keeps every batch.
    bool ReadsEveryBatch() const {
        const std::unique_ptr<D3DMesh> mesh = Read();
        return mesh && mesh->mMeshData.mLODs.GetSize() == 1 &&
               mesh->mMeshData.mLODs[0].mBatches.GetSize() == kBatchCount;
    }

    Ptr<DataStream> mpFile;
    std::vector<uint8_t> mFileBytes;
    bool mbReady = false;
};

void BM_MeshRead20kBatches(benchmark::State& state) {
    const BatchMeshSetup setup;
    if (!setup.IsReady()) {
        state.SkipWithError("the stored mesh did not read back");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<D3DMesh> mesh = setup.Read();
        if (!mesh) {
            state.SkipWithError("the mesh did not read");
            break;
        }
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(setup.GetFileBytes().size()));
}

void BM_MeshRead20kBatches_MemcpyFloor(benchmark::State& state) {
    const BatchMeshSetup setup;
    if (!setup.IsReady()) {
        state.SkipWithError("the stored mesh did not read back");
        return;
    }
    const std::vector<uint8_t>& source = setup.GetFileBytes();
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

BENCHMARK(BM_MeshRead20kBatches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshRead20kBatches_MemcpyFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
