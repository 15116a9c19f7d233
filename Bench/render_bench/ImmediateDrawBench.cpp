#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/DebugDraw.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/d3d9/Direct3D.h"

#include "../support/BenchEffects.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// One frame's immediate drawing: 10,000 debug lines (DrawLines, cut into
// draws of 32,767 lines at most) and 1,000 billboards (DrawBillboard), from
// an empty frame to its records, against memcpy of the same vertex bytes
// (the floor: the lines' 16-byte vertices and the billboards' 64-byte
// object blocks). The simple effects are ready on the d3d9 stand-in; the
// uploads are left to the render thread and not timed.

namespace {

constexpr int32_t kLines = 10000;
constexpr int32_t kBillboards = 1000;
constexpr int32_t kFrame = 3;
// Two 16-byte vertices a line; a world transform of three float4 rows a billboard.
constexpr size_t kLineBytes = size_t(kLines) * 2 * 16;
constexpr size_t kBillboardBytes = size_t(kBillboards) * 48;

std::vector<Line3D> MakeLines() {
    std::vector<Line3D> lines(kLines);
    for (int32_t i = 0; i < kLines; ++i)
        lines[i] = {{float(i), 0, 0}, {0, float(i), 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    return lines;
}

// One frame: its context, an overlay view and its "Main_Alpha" pass.
struct BenchFrame {
    explicit BenchFrame(LinearHeap& heap)
        : mContext(heap, kFrame), mFrame(heap, kFrame, &mContext), mUsage(heap, 1280, 720) {
        mpView = mFrame.CreateView(mFrame.CreateOverlayScene(), {});
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        mpView->CreateAndAddPass(desc, mUsage);
    }
    ~BenchFrame() { DynamicDrawData::ReleaseUsed(mContext.GetDynamicDrawList()); }
    RenderFrameContext mContext;
    RenderFrame mFrame;
    K3RenderTargetUsage mUsage;
    RenderView* mpView = nullptr;
};

// The programs' creation jobs run once, before timing.
void WarmUp(LinearHeap& heap, const std::vector<Line3D>& lines) {
    BenchFrame frame(heap);
    DrawLines(*frame.mpView, DrawSettings3D(), lines.data(), 1);
    DrawSettings2D settings;
    settings.mTargetWidth = 1280;
    settings.mTargetHeight = 720;
    DrawBillboard(*frame.mpView, settings, {0.5f, 0.5f}, {8, 8}, 0.0f);
    RenderMemoryShortfall shortfall;
    for (int round = 0; round < 8; ++round) {
        if (frame.mContext.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, kFrame) !=
            RenderFrameContext::eProcess_Failed)
            break;
        frame.mContext.RequeueJobFinishes();
    }
}

void BM_ImmediateLinesAndBillboards(benchmark::State& state) {
    BenchEffects setup;
    if (!setup.IsReady()) {
        state.SkipWithError("no stand-in device or effects");
        return;
    }
    const std::vector<Line3D> lines = MakeLines();
    LinearHeap heap(RenderThread::kSlotHeapPageSize);
    WarmUp(heap, lines);
    heap.Reset();
    DrawSettings2D settings;
    settings.mTargetWidth = 1280;
    settings.mTargetHeight = 720;
    int64_t draws = 0;
    for (auto _ : state) {
        {
            BenchFrame frame(heap);
            DrawLines(*frame.mpView, DrawSettings3D(), lines.data(), kLines);
            for (int32_t i = 0; i < kBillboards; ++i)
                DrawBillboard(*frame.mpView, settings, {float(i % 40) / 40.0f, float(i / 40) / 25.0f}, {16, 16},
                              0.0f);
            draws += frame.mpView->GetPass(ePassType_MainAlpha)->mDraws.GetCount();
            benchmark::ClobberMemory();
        }
        heap.Reset();
    }
    if (draws != int64_t(state.iterations()) * (1 + kBillboards))
        state.SkipWithError("a draw went missing");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLineBytes + kBillboardBytes));
}
BENCHMARK(BM_ImmediateLinesAndBillboards)->Unit(benchmark::kMicrosecond);

void BM_ImmediateLinesAndBillboardsMemcpy(benchmark::State& state) {
    std::vector<uint8_t> source(kLineBytes + kBillboardBytes, 0x5A);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_ImmediateLinesAndBillboardsMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
