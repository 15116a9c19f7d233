// The per-frame update of the external platforms (Steam, then GOG Galaxy)
// against an empty loop: after a failed start with neither present, and with
// both fake clients installed, signed in and their statistics arrived.

#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/GalaxyTestSupport.h"
#include "GameEngine/services/Steam.h"
#include "GameEngine/services/SteamTestSupport.h"
#include "Platform/galaxy/FakeGalaxyClient.h"
#include "Platform/steam/FakeSteamClient.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The fakes record every call; forget them now and then so the record does
// not grow through millions of frames.
constexpr uint32_t kCallsKeptFrames = 4096;

void ResetPlatforms() {
    Steam::ResetForTests();
    Galaxy::ResetForTests();
}

// The floor: a loop whose body the compiler cannot drop.
void BM_EmptyLoop(benchmark::State& state) {
    uint32_t frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(++frame);
}
BENCHMARK(BM_EmptyLoop);

// Two calls that do nothing, made through pointers the compiler cannot see
// through: what two updates that return at once can cost at best.
void DoNothing() {}
void (*volatile gFirstUpdate)() = &DoNothing;
void (*volatile gSecondUpdate)() = &DoNothing;

void BM_TwoEmptyCalls(benchmark::State& state) {
    for (auto _ : state) {
        gFirstUpdate();
        gSecondUpdate();
    }
}
BENCHMARK(BM_TwoEmptyCalls);

// The scripts asked for the platforms, the one try found neither: what every
// later frame costs.
void BM_PlatformUpdateNeitherPresent(benchmark::State& state) {
    ResetPlatforms();
    Steam::CreateState();
    Galaxy::CreateState();
    Steam::Update();
    Galaxy::Update();
    for (auto _ : state) {
        Steam::Update();
        Galaxy::Update();
    }
    ResetPlatforms();
}
BENCHMARK(BM_PlatformUpdateNeitherPresent);

// Both clients running, nothing to store: callbacks and the listeners' pump.
void BM_PlatformUpdateBothFakes(benchmark::State& state) {
    ResetPlatforms();
    steam::FakeSteamClient steamClient;
    galaxy::FakeGalaxyClient galaxyClient;
    steam::InstallFake(&steamClient);
    galaxy::InstallFake(&galaxyClient);
    galaxyClient.SetAnswersRequests(true);
    Steam::CreateState();
    Galaxy::CreateState();
    Steam::Update();
    Galaxy::Update();
    steamClient.QueueUserStatsReceived(steamClient.GetGameId(), steam::kResultOk);
    for (int frame = 0; frame < 4; ++frame) {
        Steam::Update();
        Galaxy::Update();
    }
    if (!Steam::AreStatsValid() || !Galaxy::AreStatsRetrieved()) {
        state.SkipWithError("the fake clients did not start");
    } else {
        uint32_t frame = 0;
        for (auto _ : state) {
            Steam::Update();
            Galaxy::Update();
            if (++frame % kCallsKeptFrames == 0) {
                steamClient.ClearCalls();
                galaxyClient.ClearCalls();
            }
        }
    }
    ResetPlatforms();
    galaxy::RemoveFake();
    steam::RemoveFake();
}
BENCHMARK(BM_PlatformUpdateBothFakes);

}  // namespace

