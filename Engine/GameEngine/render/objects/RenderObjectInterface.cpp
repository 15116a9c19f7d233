#include "GameEngine/render/objects/RenderObjectInterface.h"

#include "GameEngine/render/objects/RenderObjectServices.h"

RenderObjectInterface::RenderObjectInterface(Scene* scene, int32_t category, int32_t placement)
    : mpScene(scene), mCategory(category) {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (!service)
        mpScene = nullptr;
    else if (mpScene)
        service->AddRenderObject(mpScene, this, placement);
}

RenderObjectInterface::~RenderObjectInterface() {
    if (RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get(); service && mpScene)
        service->RemoveRenderObject(mpScene, this);
}

uint32_t RenderObjectInterface::TakeRenderDirty() {
    const uint32_t bits = mRenderDirtyFlags;
    mRenderDirtyFlags = 0;
    return bits;
}
