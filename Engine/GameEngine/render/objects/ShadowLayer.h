#pragma once

// One shadow layer of a scene: the set of shadow-casting lights that the
// light groups placed on it share. Main thread only.

#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <vector>

class LightGroup;
class LightInstance;

class ShadowLayer {
public:
    // True when the group's shadow-casting lights are exactly this set.
    bool Matches(const LightGroup& group) const;
    // Adds the group's shadow-casting lights that are not here yet.
    void AddLightGroup(const LightGroup& group);
    void RemoveLight(LightInstance* light);

    bool Contains(const LightInstance* light) const;
    size_t GetLightCount() const { return mLights.size(); }

private:
    std::vector<LightInstance*> mLights;
};

// Described without members, as the element of a scene's layers.
ENGINE_CLASS_TYPE_NAME(ShadowLayer);
