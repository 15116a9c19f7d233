#include "GameEngine/render/objects/LightInstance.h"

#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

#include <algorithm>

namespace {

// Each group the names give in the scene, made when missing and asked to.
template <class Visit>
void VisitGroups(Scene* scene, const std::vector<Symbol>& names, bool bCreate, const Visit& visit) {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (!service || !scene)
        return;
    for (const Symbol name : names)
        if (LightGroup* const group = service->GetLightGroup(scene, name, bCreate))
            visit(*group);
}

} // namespace

LightInstance::~LightInstance() { AttachToScene(nullptr); }

void LightInstance::AttachToScene(Scene* scene) {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (scene == mpScene || !service)
        return;
    if (mpScene)
        service->RemoveLight(mpScene, this);
    mpScene = scene;
    if (!mpScene)
        return;
    service->AddLight(mpScene, this);
    VisitGroups(mpScene, mGroupNames, true, [this](LightGroup& group) { group.AddLight(this); });
}

void LightInstance::SetGroupNames(const std::vector<Symbol>& names) {
    Scene* const scene = mpScene;
    // Leaving the scene takes the light out of its old groups.
    AttachToScene(nullptr);
    mGroupNames.clear();
    for (const Symbol name : names)
        if (std::find(mGroupNames.begin(), mGroupNames.end(), name) == mGroupNames.end())
            mGroupNames.push_back(name);
    AttachToScene(scene);
}

void LightInstance::SetCastsShadows(bool bCasts) {
    if (bCasts == mbCastsShadows)
        return;
    mbCastsShadows = bCasts;
    InvalidateLighting();
}

void LightInstance::InvalidateLighting() {
    if (RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get(); service && mpScene)
        service->InvalidateLighting(mpScene);
}

void LightInstance::SetRenderDirty(uint32_t bits) {
    mRenderDirtyFlags |= bits;
    VisitGroups(mpScene, mGroupNames, false, [bits](LightGroup& group) { group.SetRenderDirty(bits); });
}

uint32_t LightInstance::TakeRenderDirty() {
    const uint32_t bits = mRenderDirtyFlags;
    mRenderDirtyFlags = 0;
    return bits;
}
