// One frame of the demo: its open scene built into the frame's views and
// passes, executed on the d3d9 stand-in and presented, against an empty
// frame (the same engine with no scene open) in the same run. The demo's
// lighthouse is opened and game frames run until it is; then only frames are
// drawn, each executed and presented on the main thread.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneRendering.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/Win32.h"
#include "Platform/window/Message.h"

#include "../support/BenchHome.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

std::atomic<uint32_t> gDemoClock{1000};

uint32_t DemoClock() {
    return gDemoClock.load(std::memory_order_relaxed);
}

// The demo game started with its lighthouse scene open.
class DemoAtTheLighthouse {
public:
    static constexpr uint32_t kMaxOpenFrames = 60;

    DemoAtTheLighthouse() : mHome(ENGINE_DEMO_GAME) {
        Win32::SetTimeGetTimeSource(&DemoClock);
        ui::MessageQueue::Clear();
        if (!GameEngine::Startup(""))
            return;
        ScriptManager::ExecuteText("SceneOpen(\"lighthouse\")");
        const Symbol lighthouse("lighthouse.scene");
        for (uint32_t frame = 0; frame < kMaxOpenFrames && !mbReady; ++frame) {
            gDemoClock.fetch_add(16, std::memory_order_relaxed);
            GameEngine::Loop();
            mbReady = Scene::IsOpenSceneNamed(lighthouse);
        }
    }
    ~DemoAtTheLighthouse() {
        GameEngine::Shutdown();
        Win32::SetTimeGetTimeSource(nullptr);
    }
    bool IsReady() const { return mbReady; }

    // Builds, executes and presents one frame, the render side run inline;
    // true when a scene was drawn.
    static bool DrawFrame() {
        bool bDrawn = false;
        if (Renderer::BeginFrame())
            bDrawn = RenderScenes();
        Renderer::IncrementRenderFrameCounter();
        return bDrawn;
    }

private:
    BenchHome mHome;
    bool mbReady = false;
};

void RunFrames(benchmark::State& state, bool bCloseScenes) {
    DemoAtTheLighthouse demo;
    if (!demo.IsReady()) {
        state.SkipWithError("the demo did not reach its lighthouse");
        return;
    }
    if (bCloseScenes)
        Scene::CloseAll();
    // Each frame executed and presented before the call returns, with no
    // hand-over to the render thread and no wait for it.
    RenderThread::SetMultithreaded(false);
    // The first frames make the programs and targets the later ones reuse.
    for (int i = 0; i < 4; ++i)
        DemoAtTheLighthouse::DrawFrame();
    int64_t drawn = 0;
    for (auto _ : state)
        drawn += DemoAtTheLighthouse::DrawFrame() ? 1 : 0;
    RenderThread::SetMultithreaded(true);
    if (drawn != (bCloseScenes ? 0 : int64_t(state.iterations())))
        state.SkipWithError("a frame drew other scenes than expected");
}

void BM_DemoFrame(benchmark::State& state) {
    RunFrames(state, false);
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond);

// The floor: the same engine's frame with no scene open.
void BM_DemoFrameEmptyReference(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_DemoFrameEmptyReference)->Unit(benchmark::kMicrosecond);

} // namespace
