#include "GameEngine/render/core/RenderFrame.h"

#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/Viewport.h"

#include <cstring>
#include <optional>

// Executing a frame on the render thread, between taking the device and
// giving it back. Every pass decides whether it runs, binds its targets only
// when the binding really changes, clears what it must, sets its viewport
// and depth bounds and draws its list; target uses end as passes finish.
// Each executed view and each of its passes, whether it runs or not, is a
// profiler event named after it, so a capture shows the frame's structure.
//
// Pass targets and samplers bound to a target use its pooled texture from
// the frame's render-target table, which gives every texture back when the
// frame is done (a pass with no colour target gets the device's scratch
// surface). A pass that reads a colour target it writes draws into a
// second texture, which becomes the target's when the target is finished.
// Clears take the bound targets' own values unless the pass brings its own.
// Back-buffer passes bind the device's own.

namespace {

constexpr int32_t kBindingDepth = 4;
// Profiler event colours (GetPerfEventColor's kinds).
constexpr int32_t kViewEventColor = 0;
constexpr int32_t kPassEventColor = 2;
constexpr int32_t kColorCount = RenderTargetSet::kColorCount;

struct BindingEntry {
    RenderTargetSet mTargets;
    bool mbBackBuffer = false;
};

} // namespace

struct RenderExecState {
    BindingEntry mBindings[kBindingDepth];
    int32_t mStackIndex = 0;
    // Starts outside any valid pair, so the first pass that draws sets them.
    float mDepthBounds[2] = {-1.0f, -1.0f};
    bool mbDrewToBackBuffer = false;
    RenderDrawContext mDrawContext;
    int32_t mFrameNumber = 0;
};

namespace {

// Samplers bound to a render target read the frame pool's texture; one
// taken for them is stamped with the frame's fence.
class PoolTargetLookup final : public EffectRenderTargetLookup {
public:
    PoolTargetLookup(K3RenderTargetPool& table, uint32_t fence) : mPool(table), mFence(fence) {}
    K3Texture* GetTargetTexture(uint32_t targetId, uint32_t) override {
        return mPool.ResolveTexture(int32_t(targetId), mFence);
    }

private:
    K3RenderTargetPool& mPool;
    const uint32_t mFence;
};

bool SameColor(const RenderTargetSet::ColorTarget& a, const RenderTargetSet::ColorTarget& b) {
    return a.mId == b.mId && a.mSlice == b.mSlice;
}

bool SameTargets(const RenderTargetSet& a, const RenderTargetSet& b) {
    for (int32_t slot = 0; slot < kColorCount; ++slot)
        if (!SameColor(a.mColor[slot], b.mColor[slot]))
            return false;
    return a.mDepthId == b.mDepthId;
}

// A written target becomes what later passes read.
void FinishTarget(K3RenderTargetPool& table, int32_t id) { table.FinishTarget(id); }

bool PassRuns(const RenderPassDesc& desc, uint32_t mask) {
    const uint32_t all = desc.mRequiredAllPasses;
    const uint32_t any = desc.mRequiredAnyPasses;
    return (all == 0 && any == 0) || (all != 0 && (all & mask) == all) || (any != 0 && (any & mask) != 0);
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void ExecutePass(RenderExecState& state, RenderPass& pass, K3RenderTargetPool& table, uint32_t mask, bool& bFirst,
                 bool* referenceFlag, bool& bPushed) {
    const RenderPassDesc& desc = pass.mDesc;
    BindingEntry& bound = state.mBindings[state.mStackIndex];
    const bool bHasDraws = pass.mDraws.GetCount() > 0;
    const bool bAnyClear = desc.mbClearColor || desc.mbClearDepth || desc.mbClearStencil;
    if (!desc.mbEnabled || !(bHasDraws || bAnyClear) || !PassRuns(desc, mask))
        return;

    bool bChange = false;
    bool bDepthChange = false;
    bool bColorChange = false;
    if (bFirst || bound.mbBackBuffer != desc.mbBackBuffer || !SameTargets(bound.mTargets, desc.mTargets)) {
        bChange = true;
        bDepthChange = bound.mbBackBuffer != desc.mbBackBuffer || bound.mTargets.mDepthId != desc.mTargets.mDepthId;
        bColorChange = bDepthChange || bFirst;
    }
    if (bChange && !bColorChange) {
        for (int32_t slot = 0; slot < kColorCount; ++slot)
            if (desc.mTargets.mColor[slot].mId != eRenderTargetID_None &&
                !SameColor(desc.mTargets.mColor[slot], bound.mTargets.mColor[slot]))
                bColorChange = true;
    }

    bool bClearInherited = false;
    if (!bound.mbBackBuffer) {
        if (!bFirst) {
            for (int32_t slot = 0; slot < kColorCount; ++slot)
                if (desc.mbBackBuffer || bound.mTargets.mColor[slot].mId != desc.mTargets.mColor[slot].mId)
                    FinishTarget(table, bound.mTargets.mColor[slot].mId);
        } else if (referenceFlag && *referenceFlag) {
            for (const RenderTargetSet::ColorTarget& color : bound.mTargets.mColor)
                FinishTarget(table, color.mId);
            bClearInherited = true;
        }
    }
    if (desc.mbFinishReusedInputs && !desc.mbBackBuffer && !bFirst) {
        for (int32_t slot = 0; slot < kColorCount; ++slot) {
            const int32_t id = desc.mTargets.mColor[slot].mId;
            if (id != eRenderTargetID_None && bound.mTargets.mColor[slot].mId == id) {
                FinishTarget(table, id);
                bChange = bColorChange = true;
            }
        }
    }

    // The targets' own clear values, unless the pass brings its own.
    RenderClearValues targetClear;
    const RenderTextureView view = table.BindSet(pass, targetClear, state.mDrawContext.mFence);
    RenderClearRecord clear;
    std::memcpy(clear.mColor, targetClear.mColor, sizeof(clear.mColor));
    clear.mDepth = targetClear.mDepth;
    clear.mStencil = int32_t(targetClear.mStencil);
    clear.mbClearColor = desc.mbClearColor || (bColorChange && desc.mbClearOnChange);
    clear.mbClearDepth = desc.mbClearDepth || (bDepthChange && desc.mbClearOnChange);
    clear.mbClearStencil = desc.mbClearStencil || (bDepthChange && desc.mbClearOnChange);
    if (desc.mbOwnClearValues) {
        if (desc.mbClearColor)
            std::memcpy(clear.mColor, desc.mClearColor, sizeof(clear.mColor));
        if (desc.mbClearDepth)
            clear.mDepth = desc.mClearDepth;
        if (desc.mbClearStencil)
            clear.mStencil = desc.mClearStencil;
    }
    if (desc.mbBackBuffer) {
        // The back buffer clears to the window's background colour.
        const Color background = GetBackgroundColor();
        clear.mColor[0] = background.r;
        clear.mColor[1] = background.g;
        clear.mColor[2] = background.b;
        clear.mColor[3] = background.a;
    }
    const bool bClears = clear.mbClearColor || clear.mbClearDepth || clear.mbClearStencil;
    // Referenced views nest no deeper than the binding stack.
    const bool bPush = bFirst && state.mStackIndex + 1 < kBindingDepth;

    BindingEntry* entry = &bound;
    if (!bChange) {
        RenderDevice::SetViewport(pass.mViewport);
        if (bClears)
            RenderDevice::Clear(clear);
    } else if (bPush) {
        if (bClearInherited)
            RenderDevice::UnbindColorTargets(0);
        ++state.mStackIndex;
        entry = &state.mBindings[state.mStackIndex];
        if (desc.mbBackBuffer) {
            // Saves the binding; a view without size binds nothing itself.
            RenderDevice::PushRenderTargets(RenderTextureView(), clear);
            RenderDevice::BindBackBuffer(clear);
            state.mbDrewToBackBuffer = true;
        } else {
            RenderDevice::PushRenderTargets(view, clear);
        }
        RenderDevice::SetViewport(pass.mViewport);
        bPushed = true;
    } else if (!desc.mbBackBuffer) {
        if (!bColorChange && !bDepthChange) {
            // Only colour slots the pass leaves empty differ: rebind the
            // colours, keep the depth, then clear.
            RenderDevice::BindColorTargets(view, RenderClearRecord());
            RenderDevice::SetViewport(pass.mViewport);
            if (bClears)
                RenderDevice::Clear(clear);
        } else if (bDepthChange || desc.mbClearDepth || desc.mbClearStencil) {
            RenderDevice::BindTargets(view, clear);
        } else {
            RenderDevice::BindColorTargets(view, clear);
        }
        RenderDevice::SetViewport(pass.mViewport);
    } else {
        RenderDevice::BindBackBuffer(clear);
        RenderDevice::SetViewport(pass.mViewport);
        state.mbDrewToBackBuffer = true;
    }
    if (bChange) {
        entry->mTargets = desc.mTargets;
        entry->mbBackBuffer = desc.mbBackBuffer;
    }
    bFirst = false;

    if (bHasDraws) {
        if (desc.mDepthBoundsMin != state.mDepthBounds[0] || desc.mDepthBoundsMax != state.mDepthBounds[1]) {
            RenderDevice::SetDepthBounds(FloatBits(desc.mDepthBoundsMin), FloatBits(desc.mDepthBoundsMax));
            state.mDepthBounds[0] = desc.mDepthBoundsMin;
            state.mDepthBounds[1] = desc.mDepthBoundsMax;
        }
        pass.mDraws.DrawSorted(state.mDrawContext);
    }
}

} // namespace

void RenderView::Execute(RenderExecState& state, K3RenderTargetPool& table, uint32_t* passMask, bool* referenceFlag) {
    if (!mDesc.mbEnabled) {
        ReleaseWithoutDrawing(table);
        return;
    }
    uint32_t mask = passMask ? *passMask : 0;
    for (int32_t type = 0; type < kRenderPassTypeCount; ++type)
        if (mpPassByType[type] && mpPassByType[type]->mDraws.GetCount() > 0)
            mask |= 1u << type;

    RenderDevice::BeginPerfEvent(kViewEventColor, mpName);
    bool bFirst = referenceFlag != nullptr;
    bool bPushed = false;
    for (RenderPassNode* node : mPasses) {
        if (node->mKind == RenderPassNode::kKindSubView) {
            RenderSubView& sub = *static_cast<RenderSubView*>(node);
            sub.mpView->Execute(state, table, &mask, &sub.mbFlag);
            continue;
        }
        RenderPass& pass = *static_cast<RenderPass*>(node);
        RenderDevice::BeginPerfEvent(kPassEventColor, pass.mpName);
        ExecutePass(state, pass, table, mask, bFirst, referenceFlag, bPushed);
        RenderDevice::EndPerfEvent();
        pass.ReleaseTargets(table);
    }
    if (bPushed) {
        for (const RenderTargetSet::ColorTarget& color : state.mBindings[state.mStackIndex].mTargets.mColor)
            FinishTarget(table, color.mId);
        state.mBindings[state.mStackIndex] = BindingEntry();
        --state.mStackIndex;
        RenderDevice::PopRenderTargets();
    }
    ReleaseViewTargets(table);
    RenderDevice::EndPerfEvent();
}

bool RenderFrame::Execute(RenderFrame* second) {
    RenderExecState state;
    state.mFrameNumber = mFrameNumber;
    // The binder's caches last one frame (the context unbinds everything
    // when the frame ends), so each executed frame has its own.
    std::optional<EffectParameterBinder> binder;
    if (GFXPlatformContext* const device = GetGFXPlatformContext()) {
        // Targets released since the last frame rejoin the pool; those
        // unused for long enough are destroyed.
        FlushRenderTargetReleases(device->GetNextFence());
        binder.emplace(*device);
        state.mDrawContext.mpContext = device;
        state.mDrawContext.mpBinder = &*binder;
        state.mDrawContext.mFrame = static_cast<uint32_t>(mFrameNumber);
        state.mDrawContext.mFence = device->GetNextFence();
    }
    if (!mViews.IsEmpty() || (second && !second->mViews.IsEmpty())) {
        RenderDevice::BeginScene();
        RenderDevice::BeginGPUTiming();
        PoolTargetLookup targets(mTargetPool, state.mDrawContext.mFence);
        state.mDrawContext.mpTargets = &targets;
        for (RenderView* view : mViews)
            view->Execute(state, mTargetPool, nullptr, nullptr);
        if (second) {
            PoolTargetLookup secondTargets(second->mTargetPool, state.mDrawContext.mFence);
            state.mDrawContext.mpTargets = &secondTargets;
            for (RenderView* view : second->mViews)
                view->Execute(state, second->mTargetPool, nullptr, nullptr);
        }
        state.mDrawContext.mpTargets = nullptr;
        RenderDevice::EndGPUTiming();
        RenderDevice::EndScene();
    }
    // Whatever the passes left held goes back to the pool.
    mTargetPool.EndFrame();
    if (second)
        second->mTargetPool.EndFrame();
    return state.mbDrewToBackBuffer;
}
