// Drawing on demand, the drawing gate (on or off, frames to skip), the
// render thread's hand-off and the device's managed resources, for scripts.

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrameStepService.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/script/ScriptFunctions.h"

// Render(...): runs the frame's rendering step now; answers its arguments.
SCRIPT_FUNCTION(Render) {
    if (RenderFrameStepService* const frame = Service<RenderFrameStepService>::Get())
        frame->RunRenderingStep();
    return call.ReturnArguments();
}

// RenderReset(...): the device lets its managed resources go; answers its
// arguments. The device is taken back from the render thread first.
SCRIPT_FUNCTION(RenderReset) {
    RenderThread::Flush();
    RenderDevice::EvictManagedResources();
    return call.ReturnArguments();
}

// RenderSetMultithreadEnable(enable): a change hands the frame being built
// over and waits for the render thread first.
SCRIPT_FUNCTION(RenderSetMultithreadEnable) {
    RenderThread::SetMultithreaded(call.ToBool(1));
    return call.Return();
}

SCRIPT_FUNCTION(RenderEnable) {
    Renderer::SetRenderEnabled(call.ToBool(1));
    return call.Return();
}

// RenderDelay(frames): the next `frames` drawings are skipped, unless more
// are already to be skipped; a count that is no number is none. A count past
// the int range (math.huge) would stop drawing for good: it is refused and
// the delay stays.
SCRIPT_FUNCTION(RenderDelay) {
    const float frames = call.ToNumber(1);
    if (frames >= 2147483648.0f) {
        call.ArgError(1, "a delay of %g frames is refused", double(frames));
        return call.Return();
    }
    Renderer::RaiseRenderDelay(call.ToInt32(1));
    return call.Return();
}

SCRIPT_FUNCTION(RenderIsRendering) { return call.ReturnBool(Renderer::IsRendering()); }

SCRIPT_COLLECTION(RenderFrame,
    SCRIPT_ENTRY(Render),
    SCRIPT_ENTRY(RenderReset),
    SCRIPT_ENTRY(RenderSetMultithreadEnable),
    SCRIPT_ENTRY(RenderEnable),
    SCRIPT_ENTRY(RenderDelay),
    SCRIPT_ENTRY(RenderIsRendering))
