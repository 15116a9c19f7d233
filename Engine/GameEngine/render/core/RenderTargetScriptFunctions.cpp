// The render-target pool for scripts.

#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/script/ScriptFunctions.h"

// The pool is the render thread's while frames run: the frame being built is
// handed over and the thread left idle before the pooled targets are listed.
SCRIPT_FUNCTION(RenderTargetDebugDump) {
    RenderThread::EndFrame();
    RenderThread::Flush();
    DumpRenderTargets();
    return call.Return();
}

SCRIPT_COLLECTION(RenderTargets,
    SCRIPT_ENTRY(RenderTargetDebugDump))
