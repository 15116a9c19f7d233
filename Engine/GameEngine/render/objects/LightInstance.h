#pragma once

// A light of a scene: the names of the light groups it belongs to and
// whether it casts shadows. Attached, it stands in its scene's light list
// and in each of its groups; any change that bears on shadows tells the
// scene to rebuild its shadow layers. Nothing is lit yet. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

class Scene;

class LightInstance : public ListNode<LightInstance, 0> {
public:
    LightInstance() = default;
    ~LightInstance();
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;

    // Joins the scene's light list and the scene's groups of its names,
    // leaving a previous scene first. Null detaches.
    void AttachToScene(Scene* scene);
    Scene* GetScene() const { return mpScene; }

    // The group names in order; a repeated name counts once.
    const std::vector<Symbol>& GetGroupNames() const { return mGroupNames; }
    void SetGroupNames(const std::vector<Symbol>& names);

    bool CastsShadows() const { return mbCastsShadows; }
    void SetCastsShadows(bool bCasts);

    // Marks the light and its groups.
    void SetRenderDirty(uint32_t bits);
    uint32_t TakeRenderDirty();

    // The scene is going first: the light stays, in no scene.
    void ForgetScene() { mpScene = nullptr; }

private:
    void InvalidateLighting();

    Scene* mpScene = nullptr;
    std::vector<Symbol> mGroupNames;
    bool mbCastsShadows = false;
    uint32_t mRenderDirtyFlags = 0;
};
