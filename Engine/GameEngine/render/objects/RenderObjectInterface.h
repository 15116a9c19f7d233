#pragma once

// The base of whatever a scene draws. Made for a scene, an object enters the
// scene's render list at its placement and leaves it when destroyed; the
// scene passes its setting changes on as dirty bits, which the object keeps
// until its renderer takes them. Nothing is drawn yet. Main thread only.

#include "GameEngine/core/LinkedList.h"

#include <cstdint>

class Scene;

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

private:
    Scene* mpScene;
    int32_t mCategory;
    uint32_t mRenderDirtyFlags = 0;
};
