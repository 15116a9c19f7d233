#include "GameEngine/render/objects/LightGroup.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/objects/LightInstance.h"

#include <algorithm>

namespace {

BlockPool* LightGroupPool() {
    static BlockPool* const pool = BlockPool::FindByName("LightGroup");
    return pool;
}

} // namespace

void* LightGroup::operator new(size_t size) noexcept {
    return AllocPoolOrHeapBlock(LightGroupPool(), size, "LightGroup", eSceneAlloc);
}

void LightGroup::operator delete(void* block) noexcept { FreePoolOrHeapBlock(LightGroupPool(), block); }

void LightGroup::AddLight(LightInstance* light) {
    if (light && std::find(mLights.begin(), mLights.end(), light) == mLights.end())
        mLights.push_back(light);
}

void LightGroup::RemoveLight(LightInstance* light) {
    const auto it = std::find(mLights.begin(), mLights.end(), light);
    if (it != mLights.end())
        mLights.erase(it);
}

bool LightGroup::CastsShadows() const {
    return std::any_of(mLights.begin(), mLights.end(), [](const LightInstance* light) { return light->CastsShadows(); });
}

std::vector<LightInstance*> LightGroup::GetShadowCasters() const {
    std::vector<LightInstance*> casters;
    for (LightInstance* const light : mLights)
        if (light->CastsShadows())
            casters.push_back(light);
    return casters;
}

uint32_t LightGroup::TakeRenderDirty() {
    const uint32_t bits = mRenderDirtyFlags;
    mRenderDirtyFlags = 0;
    return bits;
}
