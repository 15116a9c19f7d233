#pragma once

// What the render thread does with a frame that a benchmark builds: runs its
// uploads and program jobs, and at its end gives its vertex sets back to the
// pool, so that the next frame reuses them.

#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include <cstdint>

namespace BenchSupport {

inline void RunFrameUploads(RenderFrameContext& context, int32_t frame) {
    RenderMemoryShortfall shortfall;
    for (int round = 0; round < 8; ++round) {
        if (context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, frame) !=
            RenderFrameContext::eProcess_Failed)
            return;
        context.RequeueJobFinishes();
    }
}

inline void EndFrame(RenderFrameContext& context, int32_t frame) {
    DynamicDrawData::ReleaseUsed(context.GetDynamicDrawList());
    DynamicDrawData::EndFrame(uint32_t(frame));
}

} // namespace BenchSupport
