#pragma once

// The base of whatever a scene draws. Made for a scene, an object enters the
// scene's render list at its placement and leaves it when destroyed; the
// scene passes its setting changes on as dirty bits, which the object keeps
// until its renderer takes them. Each frame the scene renderer assigns the
// object the views it is seen in and asks it to add its draws to their
// passes; no object draws yet. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class FrameJobs;
class RenderTargetUsage;
class Scene;
struct RenderFrame;
struct RenderView;

// The views an object draws into this frame: blocks of four, linked, in the
// scene renderer's scratch heap (gone after the frame is built).
struct RenderObjectViewBlock {
    static constexpr int32_t kViewCount = 4;
    RenderView* mpViews[kViewCount] = {};
    RenderObjectViewBlock* mpNext = nullptr;
};

struct RenderObjectViews {
    RenderObjectViewBlock* mpFirst = nullptr;
    RenderObjectViewBlock* mpLast = nullptr;
    int32_t mLastCount = 0;   // views used in the last block

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const RenderObjectViewBlock* block = mpFirst; block; block = block->mpNext) {
            const int32_t count = block == mpLast ? mLastCount : RenderObjectViewBlock::kViewCount;
            for (int32_t i = 0; i < count; ++i)
                visit(block->mpViews[i]);
        }
    }
};

// What an object renders with: the frame being built, the frame's jobs (an
// object that produces draw data in jobs counts them there and may add a
// main-thread callback for after them), its target uses and its number.
struct RenderObjectFrameContext {
    RenderFrame* mpFrame = nullptr;
    FrameJobs* mpJobs = nullptr;
    RenderTargetUsage* mpUsage = nullptr;
    int32_t mFrameNumber = 0;
};

class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    // Where a new object enters its scene's list (the scene keeps a mark).
    enum Placement : int32_t {
        ePlacement_End = 0,          // appended; the first one becomes the mark
        ePlacement_BeforeMark = 1,   // just before the mark (appended without one)
        ePlacement_Front = 2,
    };

    // A null scene makes an object on no list.
    RenderObjectInterface(Scene* scene, int32_t category, int32_t placement);
    virtual ~RenderObjectInterface();
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;

    Scene* GetScene() const { return mpScene; }
    int32_t GetCategory() const { return mCategory; }

    void SetRenderDirty(uint32_t bits) { mRenderDirtyFlags |= bits; }
    // The renderer's read: the bits gathered since the last take, then none.
    uint32_t TakeRenderDirty();

    // The scene is going first: the object stays, on no list.
    void ForgetScene() { mpScene = nullptr; }

    // The scene renderer gathers objects whose category holds all of its
    // flags.
    uint32_t GetCategoryFlags() const { return uint32_t(mCategory); }
    // The agent name a camera's exclusion list is matched against; none by
    // default.
    virtual Symbol GetAgentName() const { return Symbol(); }
    // Adds the object's draws to the passes of its views (none, for a
    // hidden scene or a scene without a camera). Draws nothing by default.
    virtual void RenderToViews(const RenderObjectFrameContext& context, const RenderObjectViews& views) {}

private:
    Scene* mpScene;
    int32_t mCategory;
    uint32_t mRenderDirtyFlags = 0;
};
