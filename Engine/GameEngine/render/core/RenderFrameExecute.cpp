#include "GameEngine/render/core/RenderFrame.h"

// Executing a frame on the render thread. Until targets can be bound on a
// device, a pass runs when it is enabled and has draws or a clear; its draws
// are issued in key order and the target uses it held are released.

namespace {

struct ExecuteState {
    RenderDrawContext mDrawContext;
    bool mbDrewToBackBuffer = false;
};

void ExecuteView(ExecuteState& state, RenderView& view, RenderTargetTable& table) {
    if (!view.mDesc.mbEnabled) {
        view.ReleaseWithoutDrawing(table);
        return;
    }
    for (RenderPassNode* node : view.mPasses) {
        if (node->mKind == RenderPassNode::kKindSubView) {
            ExecuteView(state, *static_cast<RenderSubView*>(node)->mpView, table);
            continue;
        }
        RenderPass& pass = *static_cast<RenderPass*>(node);
        const RenderPassDesc& desc = pass.mDesc;
        const bool bClears = desc.mbClearColor || desc.mbClearDepth || desc.mbClearStencil;
        if (desc.mbEnabled && (pass.mDraws.GetCount() > 0 || bClears)) {
            pass.mDraws.DrawSorted(state.mDrawContext);
            if (desc.mbBackBuffer)
                state.mbDrewToBackBuffer = true;
        }
        pass.ReleaseTargets(table);
    }
    view.ReleaseViewTargets(table);
}

} // namespace

bool RenderFrame::Execute(RenderFrame* second) {
    ExecuteState state;
    for (RenderView* view : mViews)
        ExecuteView(state, *view, mTargetTable);
    if (second) {
        for (RenderView* view : second->mViews)
            ExecuteView(state, *view, second->mTargetTable);
    }
    return state.mbDrewToBackBuffer;
}
