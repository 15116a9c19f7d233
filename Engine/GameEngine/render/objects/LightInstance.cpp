#include "GameEngine/render/objects/LightInstance.h"

#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/core/ShadowMaps.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

#include <algorithm>
#include <cmath>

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

void LightInstance::SetNode(Node* node) {
    DetachFromNode();
    if (node)
        node->AddListener(this);
    mbTransformDirty = true;
}

const Transform& LightInstance::GetGlobalTransform() {
    if (mbTransformDirty) {
        if (Node* const node = NodeListener::GetNode())
            mGlobalTransform = node->GetGlobalTransform();
        mbTransformDirty = false;
    }
    return mGlobalTransform;
}

void LightInstance::SetName(const String& name) {
    mNameText = name;
    mName = Symbol(name.c_str());
}

void LightInstance::SetShadowCascades(int32_t count) {
    mShadowCascades = ClampShadowCascadeCount(count);
}

void LightSpotTextureTransform::Compose(float matrix[4], float offset[2]) const {
    // Row vectors: p' = p x M + t, built step by step.
    float m[4] = {mScale.x, 0.0f, 0.0f, mScale.y};
    float t[2] = {0.0f, 0.0f};
    const auto apply = [&](const float step[4], const Vector2& origin) {
        // p' = (p - o) x S + o.
        const float r[4] = {m[0] * step[0] + m[1] * step[2], m[0] * step[1] + m[1] * step[3],
                            m[2] * step[0] + m[3] * step[2], m[2] * step[1] + m[3] * step[3]};
        const float shifted[2] = {t[0] - origin.x, t[1] - origin.y};
        t[0] = shifted[0] * step[0] + shifted[1] * step[2] + origin.x;
        t[1] = shifted[0] * step[1] + shifted[1] * step[3] + origin.y;
        std::copy(r, r + 4, m);
    };
    const float shear[4] = {1.0f, mShear.y, mShear.x, 1.0f};
    apply(shear, mShearOrigin);
    const float radians = mRotate * 0.017453292f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float rotation[4] = {c, s, -s, c};
    apply(rotation, mRotateOrigin);
    std::copy(m, m + 4, matrix);
    offset[0] = t[0] + mTranslate.x;
    offset[1] = t[1] + mTranslate.y;
}
