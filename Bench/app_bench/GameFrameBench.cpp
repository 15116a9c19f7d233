// The engine's own costs: one game frame with nothing to do, against a loop
// that only reads the clock; start-up to the first frame and shutdown of the
// demo game.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/Win32.h"
#include "Platform/window/Message.h"

#include "../support/BenchHome.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::atomic<uint32_t> gClock{1000};

uint32_t BenchClock() {
    return gClock.load(std::memory_order_relaxed);
}

// The floor: the clock read a frame starts with.
void BM_ClockReadOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Win32::timeGetTime());
}
BENCHMARK(BM_ClockReadOnly);

// A started engine with an empty game: each frame has 16 ms of time and no
// script, scene or load to run.
void BM_EmptyGameFrame(benchmark::State& state) {
    const std::string game = (std::filesystem::temp_directory_path() / "engine_bench_empty_game/").string();
    BenchHome home(game);
    Win32::SetTimeGetTimeSource(&BenchClock);
    ui::MessageQueue::Clear();
    if (!GameEngine::Startup("")) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) {
        gClock.fetch_add(16, std::memory_order_relaxed);
        benchmark::DoNotOptimize(GameEngine::Loop());
    }
    GameEngine::Shutdown();
    Win32::SetTimeGetTimeSource(nullptr);
    std::filesystem::remove_all(game);
}
BENCHMARK(BM_EmptyGameFrame);

// Start-up, the boot script's first frame, and shutdown of the demo game.
void BM_DemoStartupFirstFrameShutdown(benchmark::State& state) {
    BenchHome home(ENGINE_DEMO_GAME);
    Win32::SetTimeGetTimeSource(&BenchClock);
    for (auto _ : state) {
        ui::MessageQueue::Clear();
        GameEngine::Startup("");
        ScriptManager::SetNextScript(String("_boot.lua"), false);
        gClock.fetch_add(16, std::memory_order_relaxed);
        GameEngine::Loop();
        GameEngine::Shutdown();
    }
    Win32::SetTimeGetTimeSource(nullptr);
    state.SetLabel("ms per start, first frame and shutdown");
}
BENCHMARK(BM_DemoStartupFirstFrameShutdown)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
