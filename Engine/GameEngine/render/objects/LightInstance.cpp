#include "GameEngine/render/objects/LightInstance.h"

#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

#include <algorithm>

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
    JoinGroups();
}

void LightInstance::JoinGroups() {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (!service || !mpScene)
        return;
    for (const Symbol name : mGroupNames)
        if (LightGroup* const group = service->GetLightGroup(mpScene, name, true))
            group->AddLight(this);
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
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (!service || !mpScene)
        return;
    for (const Symbol name : mGroupNames)
        if (LightGroup* const group = service->GetLightGroup(mpScene, name, false))
            group->SetRenderDirty(bits);
}

uint32_t LightInstance::TakeRenderDirty() {
    const uint32_t bits = mRenderDirtyFlags;
    mRenderDirtyFlags = 0;
    return bits;
}
