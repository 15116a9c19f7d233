#pragma once

// Frames for the tests of scheduled effect preloads: the programs of the
// effect pack fixture fx_a that effect_preload_packs/timed.k3fxpreloadpack
// lists (at 0, 0.3 and 0.6 seconds) and the one it does not, and a run of
// frames of 0.1 seconds of game clock, each ending with the engine's preload
// step, that tells after which frame each program's creation had started.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/EffectPreloadRecorder.h"
#include "GameEngine/render/core/K3EffectCache.h"

#include <gtest/gtest.h>

#include <vector>

namespace EffectPackTest {

constexpr float kPreloadFrameSeconds = 0.1f;
// Frames enough for the last entry at the largest offset a test uses.
constexpr int kPreloadFrames = 10;

// fx_a's programs at technique 0: SceneSimple, Mesh_DIFF and Mesh (the
// pack's order), then FX_Null, which the pack does not list.
inline std::vector<K3EffectProgram*> TimedPackPrograms(K3EffectCache& cache) {
    std::vector<K3EffectProgram*> programs;
    for (const auto& [type, mask] : {std::pair{int32_t(eEffectKind_SceneSimple), 0u},
                                     std::pair{int32_t(eEffectKind_Mesh), DynamicFeatureBit(eEffectFeature_DiffuseLight)},
                                     std::pair{int32_t(eEffectKind_Mesh), 0u},
                                     std::pair{int32_t(eEffectKind_FX_Null), 0u}}) {
        programs.push_back(K3EffectCache::FindProgram(cache.GetEffectVariant(type, 0, 0, 0, 0), mask));
        EXPECT_NE(programs.back(), nullptr) << "type " << type;
    }
    return programs;
}

// For each program, the first frame after which its creation had started
// (0: before any frame, as the load left it), or -1 when it had not after
// kPreloadFrames. Each frame moves the game clock on and runs the preload
// step the main loop runs.
inline std::vector<int> FramesUntilStarted(const std::vector<K3EffectProgram*>& programs) {
    std::vector<int> started(programs.size(), -1);
    for (int frame = 0; frame <= kPreloadFrames; ++frame) {
        if (frame > 0) {
            FrameTimer::UpdateWithElapsed(kPreloadFrameSeconds);
            UpdateEffectPreloads();
        }
        for (size_t i = 0; i < programs.size(); ++i)
            if (started[i] < 0 && programs[i] && programs[i]->mState.load() != eProgramState_Known)
                started[i] = frame;
    }
    return started;
}

} // namespace EffectPackTest
