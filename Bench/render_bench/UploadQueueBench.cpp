#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "Platform/d3d9/Direct3D.h"

#include "../support/SmallDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// 64 MiB of mesh contents staged in frames' upload queues and processed onto
// device buffers of the d3d9 stand-in, against memcpy of the same bytes to
// destinations of the same size: the floor of moving the bytes at all.
// Frames carry 512 KiB each, in 64 KiB uploads, as a busy frame of dynamic
// geometry would. Two pairs: the whole path, where the caller copies its
// bytes into the staging (against one memcpy from the same source); and the
// queue alone, where the caller's writing is left out of the timing as it
// would be made anyway (against memcpy from a block written just before).

namespace {

constexpr uint32_t kTotalBytes = 64u << 20;
constexpr uint32_t kUploadBytes = 64u << 10;
constexpr uint32_t kUploadsPerFrame = 8;
constexpr uint32_t kUploadCount = kTotalBytes / kUploadBytes;
constexpr uint32_t kStride = 16;

std::vector<uint8_t> MakeSource() {
    std::vector<uint8_t> source(kTotalBytes);
    for (uint32_t i = 0; i < kTotalBytes; ++i)
        source[i] = uint8_t(i * 31 + (i >> 12));
    return source;
}

// A device and context on the stand-in, and updatable vertex buffers that
// already have their device buffers.
class UploadTargets {
public:
    UploadTargets() {
        Thread::Initialize();
        mbReady = CreateSmallBenchDevice(mpDirect3D, mpDevice);
        if (!mbReady)
            return;
        const std::vector<uint8_t> zeros(kUploadBytes);
        for (uint32_t i = 0; i < kUploadCount; ++i) {
            K3MeshBuffer* const buffer =
                K3MeshBuffer::CreateVertexBuffer(kUploadBytes / kStride, kStride, eGFXUsage_Updatable);
            mbReady = buffer->SetData(buffer->mCount, zeros.data()) && mbReady;
            mBuffers.emplace_back(buffer);
        }
    }
    ~UploadTargets() {
        mBuffers.clear();
        GFXPlatformContext::Destroy();
        if (mpDevice)
            mpDevice->Release();
        mpDirect3D->Release();
    }
    bool IsReady() const { return mbReady; }
    K3MeshBuffer* Get(uint32_t i) const { return mBuffers[i]; }
    const uint8_t* DeviceBytes(uint32_t i) const { return mBuffers[i]->GetPlatformBuffer()->mpVertexBuffer->Bytes(); }

private:
    d3d9::IDirect3D9* mpDirect3D = nullptr;
    d3d9::IDirect3DDevice9* mpDevice = nullptr;
    std::vector<Ptr<K3MeshBuffer>> mBuffers;
    bool mbReady = false;
};

// Writes a frame's bytes; the caller's own work, timed or not.
void FillStaging(void* const* staging, const uint8_t* source) {
    for (uint32_t i = 0; i < kUploadsPerFrame; ++i)
        std::memcpy(staging[i], source + size_t(i) * kUploadBytes, kUploadBytes);
}

void RunStagedUploads(benchmark::State& state, bool bTimeTheFill) {
    const std::vector<uint8_t> source = MakeSource();
    UploadTargets targets;
    if (!targets.IsReady()) {
        state.SkipWithError("no stand-in device buffers");
        return;
    }
    LinearHeap heap(RenderThread::kSlotHeapPageSize);
    for (auto _ : state) {
        for (uint32_t first = 0; first < kUploadCount; first += kUploadsPerFrame) {
            RenderFrameContext* const context = heap.New<RenderFrameContext>(heap, 2);
            void* staging[kUploadsPerFrame];
            for (uint32_t i = 0; i < kUploadsPerFrame; ++i)
                staging[i] = context->QueueMeshBufferUpload(nullptr, targets.Get(first + i), 0);
            if (!bTimeTheFill)
                state.PauseTiming();
            FillStaging(staging, source.data() + size_t(first) * kUploadBytes);
            if (!bTimeTheFill)
                state.ResumeTiming();
            RenderMemoryShortfall shortfall;
            context->ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 2);
            heap.Reset();
        }
        benchmark::ClobberMemory();
    }
    if (std::memcmp(targets.DeviceBytes(kUploadCount - 1), source.data() + size_t(kUploadCount - 1) * kUploadBytes,
                    kUploadBytes) != 0)
        state.SkipWithError("the last upload did not arrive");
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotalBytes);
}

void RunMemcpy(benchmark::State& state, bool bTimeTheFill) {
    const std::vector<uint8_t> source = MakeSource();
    std::vector<std::vector<uint8_t>> targets(kUploadCount, std::vector<uint8_t>(kUploadBytes));
    std::vector<uint8_t> block(size_t(kUploadsPerFrame) * kUploadBytes);
    for (auto _ : state) {
        for (uint32_t first = 0; first < kUploadCount; first += kUploadsPerFrame) {
            const uint8_t* from = source.data() + size_t(first) * kUploadBytes;
            if (!bTimeTheFill) {
                // The bytes were just made, as the queue's staging was.
                state.PauseTiming();
                std::memcpy(block.data(), from, block.size());
                state.ResumeTiming();
                from = block.data();
            }
            for (uint32_t i = 0; i < kUploadsPerFrame; ++i)
                std::memcpy(targets[first + i].data(), from + size_t(i) * kUploadBytes, kUploadBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotalBytes);
}

void BM_StagedUploads(benchmark::State& state) { RunStagedUploads(state, true); }
BENCHMARK(BM_StagedUploads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) { RunMemcpy(state, true); }
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StagedUploadsQueueOnly(benchmark::State& state) { RunStagedUploads(state, false); }
BENCHMARK(BM_StagedUploadsQueueOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFreshBytes(benchmark::State& state) { RunMemcpy(state, false); }
BENCHMARK(BM_MemcpyFreshBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
