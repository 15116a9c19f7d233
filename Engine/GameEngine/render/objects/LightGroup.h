#pragma once

// A named group of a scene's lights (the scene keeps one per name). The
// scene writes the index of the shadow layer the group's shadow-casting
// lights share and the group's bits of the shadow mask. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

class LightInstance;
class Scene;

class LightGroup : public ListNode<LightGroup, 0> {
public:
    explicit LightGroup(Scene* scene) : mpScene(scene) {}
    LightGroup(const LightGroup&) = delete;
    LightGroup& operator=(const LightGroup&) = delete;

    Scene* GetScene() const { return mpScene; }
    Symbol GetName() const { return mName; }
    void SetName(Symbol name) { mName = name; }

    // A light already in the group is not added twice; removing one that is
    // not there does nothing.
    void AddLight(LightInstance* light);
    void RemoveLight(LightInstance* light);
    const std::vector<LightInstance*>& GetLights() const { return mLights; }

    // True when any of its lights casts shadows.
    bool CastsShadows() const;
    // Its shadow-casting lights, in the order they joined.
    std::vector<LightInstance*> GetShadowCasters() const;

    int32_t GetShadowLayerIndex() const { return mShadowLayerIndex; }
    uint32_t GetShadowMask() const { return mShadowMask; }
    void SetShadowLayer(int32_t index, uint32_t mask) {
        mShadowLayerIndex = index;
        mShadowMask = mask;
    }

    void SetRenderDirty(uint32_t bits) { mRenderDirtyFlags |= bits; }
    uint32_t TakeRenderDirty();

    // From the "LightGroup" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    Scene* mpScene;
    Symbol mName;
    std::vector<LightInstance*> mLights;
    int32_t mShadowLayerIndex = -1;
    uint32_t mShadowMask = 0;
    uint32_t mRenderDirtyFlags = 0;
};
