// A 100,000-vertex d3dmesh read from memory onto the d3d9 stand-in: the
// stream parsed into a mesh whose vertex state starts its buffer jobs as it
// is read, the reads running on the scheduler's workers and the device
// buffers made by the device jobs this thread runs, as the render thread
// does. Against the floor of the same work done bare: memcpy of the file's
// bytes plus one device buffer creation for each of the mesh's buffers, of
// the same sizes. Writing the file, and destroying what each iteration
// made, stay outside the timing.

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/core/VertexEncoding.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "Platform/d3d9/Direct3D.h"
#include "Platform/win32/Win32.h"

#include "../support/BenchMeshFile.h"
#include "../support/SmallDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// A grid of 400 x 250 vertices, two triangles per cell.
constexpr uint32_t kMeshColumns = 400;
constexpr uint32_t kMeshRows = 250;
constexpr uint32_t kMeshVertexCount = kMeshColumns * kMeshRows;
constexpr uint32_t kMeshIndexCount = (kMeshColumns - 1) * (kMeshRows - 1) * 6;
// Position float3 (format 2), packed normal (26), texture coordinate float2 (1).
constexpr int32_t kMeshPositionFormat = 2;
constexpr int32_t kMeshNormalFormat = 26;
constexpr int32_t kMeshTexCoordFormat = 1;
constexpr int32_t kMeshIndexFormat32 = 1;

// The mesh in memory: one level of one batch over one vertex state.
std::unique_ptr<D3DMesh> MakeGridMesh() {
    auto mesh = std::make_unique<D3DMesh>();
    mesh->mName = "bench_grid.d3dmesh";
    K3MeshData& data = mesh->mMeshData;
    data.mPropertyKeyBase = Symbol("bench_grid");
    data.mVertexCount = kMeshVertexCount;
    data.mVertexStreams.Set(0);
    data.mBoundingBox = BoundingBox{Vector3(0.0f, 0.0f, 0.0f), Vector3(float(kMeshColumns), 1.0f, float(kMeshRows))};

    K3MeshLOD* const lod = data.mLODs.AddElement();
    lod->mVertexStreams = data.mVertexStreams;
    lod->mBoundingBox = data.mBoundingBox;
    K3MeshBatch* const batch = lod->mBatches.AddElement();
    batch->mBoundingBox = data.mBoundingBox;
    batch->mMaxVertIndex = kMeshVertexCount - 1;
    batch->mNumPrimitives = kMeshIndexCount / 3;

    Ptr<K3MeshVertexState> state(new K3MeshVertexState);
    const K3MeshAttributeDesc attributes[] = {
        {kMeshPositionFormat, eVertexSemantic_Position, 0},
        {kMeshNormalFormat, eVertexSemantic_Normal, 0},
        {kMeshTexCoordFormat, eVertexSemantic_TexCoord, 0},
    };
    int32_t rows[std::size(attributes)];
    K3MeshBuffer* const vertices = state->AddVertexBuffer(kMeshVertexCount, attributes, int32_t(std::size(attributes)),
                                                          eGFXUsage_Static, false, rows);
    Ptr<K3MeshBuffer> indices(K3MeshBuffer::CreateIndexBuffer(kMeshIndexCount, kMeshIndexFormat32, eGFXUsage_Static));
    uint8_t* const vertexData = vertices ? static_cast<uint8_t*>(vertices->GetCPUData()) : nullptr;
    uint32_t* const indexData = indices ? static_cast<uint32_t*>(indices->GetCPUData()) : nullptr;
    if (!vertexData || !indexData)
        return nullptr;

    std::vector<Vector4> values(kMeshVertexCount);
    const auto encode = [&](int32_t attribute, auto&& valueOf) {
        for (uint32_t i = 0; i < kMeshVertexCount; ++i)
            values[i] = valueOf(float(i % kMeshColumns), float(i / kMeshColumns));
        const GFXPlatformAttributeParams& row = state->GetAttribute(rows[attribute]);
        EncodeVertexAttributes(vertexData, values.data(), kMeshVertexCount, row.mFormat, vertices->mStride,
                               uint32_t(row.mBufferOffset));
    };
    encode(0, [](float x, float z) { return Vector4{x, float(int32_t(x + z) % 7) / 7.0f, z, 1.0f}; });
    encode(1, [](float x, float z) { return Vector4{x / kMeshColumns - 0.5f, 0.8f, z / kMeshRows - 0.5f, 0.0f}; });
    encode(2, [](float x, float z) { return Vector4{x / (kMeshColumns - 1), z / (kMeshRows - 1), 0.0f, 0.0f}; });

    uint32_t* index = indexData;
    for (uint32_t z = 0; z + 1 < kMeshRows; ++z) {
        for (uint32_t x = 0; x + 1 < kMeshColumns; ++x) {
            const uint32_t corner = z * kMeshColumns + x;
            for (const uint32_t offset : {0u, kMeshColumns, 1u, 1u, kMeshColumns, kMeshColumns + 1})
                *index++ = corner + offset;
        }
    }
    state->SetIndexBuffer(indices.Get());
    data.mVertexStates.PushBack(state);
    return mesh;
}

// The device, its context, the scheduler whose workers read the buffers'
// bytes, and the cache the mesh's property set goes into; the stored mesh
// and the sizes of its buffers.
class MeshLoadSetup {
public:
    MeshLoadSetup() {
        Thread::Initialize();
        if (!EventPool::IsInitialized())
            EventPool::Initialize();
        mbReady = CreateSmallBenchDevice(mpDirect3D, mpDevice) && JobScheduler::Initialize(2) &&
                  HandleObjectInfoRegistry::Initialize();
        if (!mbReady)
            return;
        HandleObjectInfoRegistry::CreateNullRecord();
        mbReady = WriteMesh();
    }
    ~MeshLoadSetup() {
        if (HandleObjectInfoRegistry::Get()) {
            HandleObjectInfoRegistry::DestroyNullRecord();
            HandleObjectInfoRegistry::Shutdown();
        }
        JobScheduler::Shutdown();
        GFXPlatformContext::Destroy();
        if (mpDevice)
            mpDevice->Release();
        if (mpDirect3D)
            mpDirect3D->Release();
    }
    bool IsReady() const { return mbReady; }

    // Reads the stored mesh; its buffers are made once the device jobs ran.
    std::unique_ptr<D3DMesh> Read() const { return ReadBenchMesh(mpFile); }

    // This thread runs the creation jobs, as the render thread does, until
    // every state's jobs are done, yielding while none is queued so the
    // worker reading the bytes is not kept off the scheduler's lock;
    // whether all of them made their buffers.
    static bool MakeBuffers(const D3DMesh& mesh) {
        JobScheduler* const scheduler = JobScheduler::Get();
        bool bMade = true;
        for (const Ptr<K3MeshVertexState>& state : mesh.mMeshData.mVertexStates) {
            while (state->IsPending()) {
                if (scheduler->RunDeviceJobs(0))
                    Win32::SwitchToThread();
            }
            bMade = bMade && state->IsSucceeded() && state->GetIndexBuffer()->GetPlatformBuffer() &&
                    state->GetVertexBuffer(0)->GetPlatformBuffer();
        }
        return bMade;
    }

    const std::vector<uint8_t>& GetFileBytes() const { return mFileBytes; }
    const std::vector<GFXPlatformBufferDesc>& GetBufferDescs() const { return mBufferDescs; }

private:
    bool WriteMesh() {
        std::unique_ptr<D3DMesh> mesh = MakeGridMesh();
        if (!mesh || !WriteBenchMesh(*mesh, mpFile, mFileBytes))
            return false;
        // The creations the floor makes: one per buffer, as the jobs make them.
        const K3MeshVertexState& state = *mesh->mMeshData.mVertexStates[0];
        for (const K3MeshBuffer* buffer : {state.GetIndexBuffer(), state.GetVertexBuffer(0)}) {
            GFXPlatformBufferDesc desc;
            desc.mUsage = buffer->mResourceUsage;
            desc.mBufferType = buffer->mBufferUsage;
            desc.mIndexFormat = buffer->IsIndexBuffer() ? buffer->mIndexFormat : 0;
            desc.mSize = buffer->mCount * buffer->mStride;
            mBufferDescs.push_back(desc);
        }
        return LoadsTheSameBytes(state);
    }

    // Whether a read of the stored mesh makes device buffers holding the
    // bytes written: the timing then measures a load that works.
    bool LoadsTheSameBytes(const K3MeshVertexState& written) const {
        const std::unique_ptr<D3DMesh> read = Read();
        if (!read || !MakeBuffers(*read))
            return false;
        const K3MeshVertexState& state = *read->mMeshData.mVertexStates[0];
        const GFXPlatformBuffer* const indices = state.GetIndexBuffer()->GetPlatformBuffer();
        const GFXPlatformBuffer* const vertices = state.GetVertexBuffer(0)->GetPlatformBuffer();
        return indices->mSize == mBufferDescs[0].mSize && vertices->mSize == mBufferDescs[1].mSize &&
               std::memcmp(indices->mpIndexBuffer->Bytes(), written.GetIndexBuffer()->GetHeldCPUData(),
                           indices->mSize) == 0 &&
               std::memcmp(vertices->mpVertexBuffer->Bytes(), written.GetVertexBuffer(0)->GetHeldCPUData(),
                           vertices->mSize) == 0;
    }

    d3d9::IDirect3D9* mpDirect3D = nullptr;
    d3d9::IDirect3DDevice9* mpDevice = nullptr;
    Ptr<DataStream> mpFile;
    std::vector<uint8_t> mFileBytes;
    std::vector<GFXPlatformBufferDesc> mBufferDescs;
    bool mbReady = false;
};

void BM_MeshLoad100kVertices(benchmark::State& state) {
    const MeshLoadSetup setup;
    if (!setup.IsReady()) {
        state.SkipWithError("no stand-in device or stored mesh");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<D3DMesh> mesh = setup.Read();
        if (!mesh || !MeshLoadSetup::MakeBuffers(*mesh)) {
            state.SkipWithError("the mesh did not load");
            break;
        }
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(setup.GetFileBytes().size()));
}

void BM_MeshLoad100kVertices_MemcpyCreateFloor(benchmark::State& state) {
    const MeshLoadSetup setup;
    if (!setup.IsReady()) {
        state.SkipWithError("no stand-in device or stored mesh");
        return;
    }
    GFXPlatformContext* const context = GetGFXPlatformContext();
    const std::vector<uint8_t>& source = setup.GetFileBytes();
    std::vector<uint8_t> destination(source.size());
    std::vector<GFXPlatformBuffer*> buffers;
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        for (const GFXPlatformBufferDesc& desc : setup.GetBufferDescs())
            buffers.push_back(context->CreateBuffer(desc));
        state.PauseTiming();
        bool bMade = true;
        for (GFXPlatformBuffer* const buffer : buffers) {
            bMade = bMade && buffer;
            context->ReleaseBuffer(buffer);
        }
        buffers.clear();
        state.ResumeTiming();
        if (!bMade) {
            state.SkipWithError("a buffer was not made");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

BENCHMARK(BM_MeshLoad100kVertices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshLoad100kVertices_MemcpyCreateFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
