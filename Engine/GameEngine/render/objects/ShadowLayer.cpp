/*
 * Keeps a layer's lights as a list searched by pointer; adding skips those already present, so a
 * light is held once, and removing an absent light does nothing.
 */
#include "GameEngine/render/objects/ShadowLayer.h"

#include "GameEngine/render/objects/LightGroup.h"

#include <algorithm>

bool ShadowLayer::Contains(const LightInstance* light) const {
    return std::find(mLights.begin(), mLights.end(), light) != mLights.end();
}

bool ShadowLayer::Matches(const LightGroup& group) const {
    // Equal size and containment together mean the same set as long as neither list names a light
    // twice; order does not matter.
    const std::vector<LightInstance*> casters = group.GetShadowCasters();
    return casters.size() == mLights.size() &&
           std::all_of(casters.begin(), casters.end(), [this](const LightInstance* light) { return Contains(light); });
}

void ShadowLayer::AddLightGroup(const LightGroup& group) {
    for (LightInstance* const light : group.GetShadowCasters())
        if (!Contains(light))
            mLights.push_back(light);
}

void ShadowLayer::RemoveLight(LightInstance* light) {
    const auto it = std::find(mLights.begin(), mLights.end(), light);
    if (it != mLights.end())
        mLights.erase(it);
}
