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
    if (BlockPool* const pool = LightGroupPool(); pool && size <= size_t(pool->GetBlockSize()))
        return pool->Alloc(uint32_t(size), "LightGroup");
    return EngineHeap::AllocTagged(eSceneAlloc, uint32_t(size));
}

void LightGroup::operator delete(void* block) noexcept {
    BlockPool* const pool = LightGroupPool();
    if (!block || (pool && pool->Free(block)))
        return;
    EngineHeap::Free(block);
}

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
