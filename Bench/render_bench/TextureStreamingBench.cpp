// A 2048 x 2048 DXT1 and a 2048 x 2048 ARGB8 texture, every mip, streamed
// from a memory stream onto the d3d9 stand-in (a plain device, managed
// pool) as a read texture streams:
// every surface required, read in batches (a large mip straight into its
// locked level) and uploaded on the completion queue; against memcpy of the
// same bytes into a block of the same size, the floor of moving them at all.
// The device texture's making (the stand-in zeroes every level) is timed in
// a second run of each.

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/d3d9/Direct3D.h"
#include "Platform/window/Window.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kSize = 2048;
constexpr uint32_t kMips = 12;

intptr_t IgnoreMessages(void*, const ui::Message&) { return 0; }

// The device, the job scheduler and the completion queues streaming runs on.
class StreamingSetup {
public:
    StreamingSetup() {
        Thread::Initialize();
        d3d9::StandIn::Reset();
        // A plain device: static textures in the managed pool, whose levels
        // lock directly (an extended device converts through a buffer).
        d3d9::StandIn::SetExtendedFactoryPresent(false);
        mpWindow = ui::Window::Create({0, 0, 640, 360}, false, 0, &IgnoreMessages, nullptr);
        mbReady = mpWindow && RenderDevice::Initialize(mpWindow) && JobScheduler::Initialize(2) &&
                  AsyncCallQueue::Initialize() && AsyncHeap::Initialize();
    }
    ~StreamingSetup() {
        AsyncHeap::Shutdown();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        RenderDevice::Shutdown();
        if (mpWindow)
            ui::Window::Destroy(mpWindow);
    }
    bool IsReady() const { return mbReady; }

private:
    ui::Window* mpWindow = nullptr;
    bool mbReady = false;
};

// The description and regions of a full mip chain, and its pixel data in a
// memory stream.
struct StoredTexture {
    explicit StoredTexture(int32_t format) {
        mDescription.mSurfaceFormat = format;
        mDescription.mWidth = mDescription.mHeight = kSize;
        mDescription.mNumMipLevels = kMips;
        for (uint32_t mip = kMips; mip-- > 0;) {
            const K3Texture::SurfaceGeometry geometry = mDescription.GetSurfaceGeometry(mip);
            K3Texture::RegionStreamHeader region;
            region.mMipIndex = int32_t(mip);
            region.mPitch = int32_t(geometry.mPitch);
            region.mDataSize = int32_t(geometry.mPitch * geometry.mRows);
            mDescription.mRegionHeaders.push_back(region);
            mBytes += uint64_t(region.mDataSize);
        }
        mpPixels = DataStreamMemory::Create(Symbol("bench pixels"));
        std::vector<uint8_t> bytes(mBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 13 + (i >> 11));
        DataStreamOp write;
        write.mpBuffer = bytes.data();
        write.mSize = uint32_t(bytes.size());
        mbReady = mpPixels && mpPixels->Write(write) && write.mCompleted == write.mSize;
    }

    // A texture as the reader leaves it.
    std::unique_ptr<K3Texture> MakeStreamingTexture() const {
        auto texture = std::make_unique<K3Texture>();
        texture->mSurfaceFormat = mDescription.mSurfaceFormat;
        texture->mWidth = mDescription.mWidth;
        texture->mHeight = mDescription.mHeight;
        texture->mNumMipLevels = mDescription.mNumMipLevels;
        texture->mRegionHeaders = mDescription.mRegionHeaders;
        texture->SetPixelData(mpPixels);
        return texture;
    }

    K3Texture mDescription;
    Ptr<DataStream> mpPixels;
    uint64_t mBytes = 0;
    bool mbReady = false;
};

void StreamTexture(benchmark::State& state, int32_t format) {
    StreamingSetup setup;
    const StoredTexture stored(format);
    if (!setup.IsReady() || !stored.mbReady) {
        state.SkipWithError("no stand-in device or pixel data");
        return;
    }
    // Argument 0: the device texture is made before the timing, which then
    // holds only the reads and uploads; 1: its making is timed too.
    const bool bTimeTheAllocation = state.range(0) != 0;
    for (auto _ : state) {
        std::unique_ptr<K3Texture> texture = stored.MakeStreamingTexture();
        if (!bTimeTheAllocation) {
            state.PauseTiming();
            texture->GrowMips(kMips);
            state.ResumeTiming();
        }
        texture->RequireAll();
        texture->WaitForPendingRead();
        if (texture->mNumSurfacesLoaded != kMips) {
            state.SkipWithError("the texture did not load");
            break;
        }
        state.PauseTiming();
        texture.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.mBytes));
}

void MemcpyFloor(benchmark::State& state, int32_t format) {
    const StoredTexture stored(format);
    std::vector<uint8_t> source(stored.mBytes, 0x5A);
    std::vector<uint8_t> destination(stored.mBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.mBytes));
}

void BM_StreamTexture_DXT1(benchmark::State& state) { StreamTexture(state, K3Texture::eSurface_DXT1); }
void BM_StreamTexture_DXT1_MemcpyFloor(benchmark::State& state) { MemcpyFloor(state, K3Texture::eSurface_DXT1); }
void BM_StreamTexture_ARGB8(benchmark::State& state) { StreamTexture(state, K3Texture::eSurface_ARGB8); }
void BM_StreamTexture_ARGB8_MemcpyFloor(benchmark::State& state) { MemcpyFloor(state, K3Texture::eSurface_ARGB8); }

BENCHMARK(BM_StreamTexture_DXT1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamTexture_DXT1_MemcpyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamTexture_ARGB8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamTexture_ARGB8_MemcpyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
