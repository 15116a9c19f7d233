/*
 * Carries a light's settings from property keys to the groups that use them. A bound key calls its
 * setter, which stores the value and goes through NotifyChanged, where the effective colour is
 * redone before the groups hear of it. Groups are looked up by name through the scene service on
 * each use and never cached, so a light without a scene, or running without the service, stores
 * its settings and tells nobody. The node's transform is likewise read only when asked for, after
 * a move has marked the cached copy stale.
 */
#include "GameEngine/render/objects/LightInstance.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/ShadowMaps.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/RenderObjectKeyBinding.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cmath>

namespace {

// Adding members can break this; the pool's block size then has to grow with the class.
static_assert(sizeof(LightInstance) <= kLightInstanceBlockSize, "the pool's blocks hold the object");

// The lookup runs on the first call only, and whatever it returns is kept for the rest of the run.
BlockPool* LightInstancePool() {
    static BlockPool* const pool = BlockPool::FindByName("LightInstance");
    return pool;
}

using L = LightInstance;

// In binding order.
constexpr RenderObjectKeyBinding<LightInstance> kLightBindings[] = {
    {"Light Color", &MakeKeyCallback<&L::SetColor>},
    {"Light Color Dark", &MakeKeyCallback<&L::SetDarkColor>},
    {"Light Key Light", &MakeKeyCallback<&L::SetKeyLight>},
    {"Light Intensity", &MakeKeyCallback<&L::SetIntensity>},
    {"Light Intensity Diffuse", &MakeKeyCallback<&L::SetDiffuseIntensity>},
    {"Light Intensity Specular", &MakeKeyCallback<&L::SetSpecularIntensity>},
    {"Light Max Distance", &MakeKeyCallback<&L::SetMaxDistance>},
    {"Light Min Distance", &MakeKeyCallback<&L::SetMinDistance>},
    {"Light Shadow Max Distance", &MakeKeyCallback<&L::SetShadowMaxDistance>},
    {"Light Shadow Distance Falloff", &MakeKeyCallback<&L::SetShadowDistanceFalloff>},
    {"Light Shadow Cascades", &MakeKeyCallback<&L::SetShadowCascades>},
    {"Light Shadow Bias", &MakeKeyCallback<&L::SetShadowBias>},
    {"Light Dimmer", &MakeKeyCallback<&L::SetDimmer>},
    {"Light Color Correction", &MakeKeyCallback<&L::SetColorCorrection>},
    {"Light Toon Priority", &MakeKeyCallback<&L::SetToonPriority>},
    {"Light Toon Opacity", &MakeKeyCallback<&L::SetToonOpacity>},
    {"Light Type", &MakeKeyCallback<&L::SetLightType>},
    {"Light Groups", &MakeKeyCallback<&L::SetGroups>},
    {"Light Turned On", &MakeKeyCallback<&L::SetTurnedOn>},
    {"Light Wrap Around", &MakeKeyCallback<&L::SetWrapAround>},
    {"Dynamic on LightMap", &MakeKeyCallback<&L::SetDynamicOnLightMap>},
    {"Light Spot Inner Radius", &MakeKeyCallback<&L::SetSpotInnerRadius>},
    {"Light Spot Outer Radius", &MakeKeyCallback<&L::SetSpotOuterRadius>},
    {"Light Ambient Occlusion", &MakeKeyCallback<&L::SetAmbientOcclusion>},
    {"Light Rim Intensity", &MakeKeyCallback<&L::SetRimIntensity>},
    {"Light Rim Wrap Around", &MakeKeyCallback<&L::SetRimWrapAround>},
    {"Light Rim Occlusion", &MakeKeyCallback<&L::SetRimOcclusion>},
    {"Light Spot Texture", &MakeKeyCallback<&L::SetSpotTexture>},
    {"Light Spot Alpha Mode", &MakeKeyCallback<&L::SetSpotAlphaMode>},
    {"Light Spot Alpha", &MakeKeyCallback<&L::SetSpotAlpha>},
    {"Light Render Layer", &MakeKeyCallback<&L::SetRenderLayer>},
    {"Light Spot Texture Translate", &MakeKeyCallback<&L::SetSpotTextureTranslate>},
    {"Light Spot Texture Scale", &MakeKeyCallback<&L::SetSpotTextureScale>},
    {"Light Spot Texture Shear", &MakeKeyCallback<&L::SetSpotTextureShear>},
    {"Light Spot Texture Shear Origin", &MakeKeyCallback<&L::SetSpotTextureShearOrigin>},
    {"Light Spot Texture Rotate", &MakeKeyCallback<&L::SetSpotTextureRotate>},
    {"Light Spot Texture Rotate Origin", &MakeKeyCallback<&L::SetSpotTextureRotateOrigin>},
    {"Light Static", &MakeKeyCallback<&L::SetStatic>},
};

RenderObjectSceneService* SceneService() { return Service<RenderObjectSceneService>::Get(); }

// Gives null without a service or a scene, so callers test the result. Joining passes true for
// bCreate; leaving and notifying pass false, so they do not make a group just to talk to it.
LightGroup* FindGroup(Scene* scene, Symbol name, bool bCreate) {
    RenderObjectSceneService* const service = SceneService();
    return service && scene ? service->GetLightGroup(scene, name, bCreate) : nullptr;
}

// Leaves 0 and 1 unchanged and darkens what lies between: 0.5 becomes about 0.218. Expects a value
// of at least 0, as the power of a negative one is not a number.
float GammaToLinear(float value) { return std::pow(value, 2.2f); }

} // namespace

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so callers can test for it.
void* LightInstance::operator new(size_t size) noexcept {
    return AllocPoolOrHeapBlock(LightInstancePool(), size, "LightInstance", eSceneAlloc);
}

void LightInstance::operator delete(void* block) noexcept { FreePoolOrHeapBlock(LightInstancePool(), block); }

// Keys go first, so that no property change can call a setter on a light that is being taken down.
LightInstance::~LightInstance() {
    UnbindKeys();
    AttachToScene(nullptr);
}

// These defaults reach a light only through BindKeys. One made in code keeps its member
// initialisers, which differ in places: it starts directional with shadow bias 0, where the set
// says point and 0.2.
void LightInstance::BuildModuleProperties(PropertySet& set) {
    const auto key = [&set](const char* name, const auto& value) { set.SetKeyValue(Symbol(name), value); };
    Set<Symbol> groups;
    // The same name a LightGroupInstance starts with, so lights and receivers meet in one group
    // unless told otherwise.
    groups.insert(Symbol("default"));
    key("Light Color", Color(1.0f, 1.0f, 1.0f, 1.0f));
    key("Light Color Dark", Color(0.0f, 0.0f, 0.0f, 1.0f));
    key("Light Intensity", 1.0f);
    key("Light Intensity Diffuse", 1.0f);
    key("Light Intensity Specular", 1.0f);
    key("Light Max Distance", 2.0f);
    key("Light Min Distance", 0.01f);
    key("Light Shadow Max Distance", 100.0f);
    key("Light Shadow Distance Falloff", 0.05f);
    key("Light Shadow Cascades", int32_t(1));
    key("Light Shadow Bias", 0.2f);
    key("Light Dimmer", 1.0f);
    key("Light Color Correction", 0.0f);
    key("Light Toon Priority", 1.0f);
    key("Light Toon Opacity", 1.0f);
    // Wrapped in LightType so that the key is given the type its setter takes; the blend mode and
    // the int32_t values below follow the same rule.
    key("Light Type", LightType(eLightType_Point));
    key("Light Key Light", false);
    key("Light Groups", groups);
    key("Dynamic on LightMap", false);
    key("Light Turned On", true);
    key("Light Wrap Around", 0.0f);
    key("Light Spot Inner Radius", 0.2f);
    key("Light Spot Outer Radius", 0.9f);
    key("Light Spot Texture", Handle<K3Texture>());
    key("Light Spot Alpha Mode", BlendMode(eBlendMode_Alpha));
    key("Light Spot Alpha", 1.0f);
    key("Light Render Layer", int32_t(0));
    key("Light Spot Texture Translate", Vector2(0.0f, 0.0f));
    key("Light Spot Texture Scale", Vector2(1.0f, 1.0f));
    key("Light Spot Texture Shear", Vector2(0.0f, 0.0f));
    // The origins have no effect while shear and rotation are 0, because shifting to an origin and
    // back cancels out.
    key("Light Spot Texture Shear Origin", Vector2(1.0f, 1.0f));
    key("Light Spot Texture Rotate", 0.0f);
    key("Light Spot Texture Rotate Origin", Vector2(1.0f, 1.0f));
    key("Light Ambient Occlusion", 0.0f);
    key("Light Rim Intensity", 0.0f);
    key("Light Rim Wrap Around", 0.0f);
    key("Light Rim Occlusion", 0.0f);
    key("Light Static", false);
}

// Unbinding first keeps the light from listening to two sets after a rebind. The handle is stored
// because UnbindKeys later needs it to find the set.
void LightInstance::BindKeys(PropertySet& properties) {
    UnbindKeys();
    mhBoundProperties = properties.GetHandle();
    BindRenderObjectKeys(properties, kLightBindings, this);
}

void LightInstance::UnbindKeys() { UnbindKeyCallbacks(mhBoundProperties, this); }

// The same scene, or no service, changes nothing, mpScene included. Otherwise the old scene is
// left before the new one is joined.
void LightInstance::AttachToScene(Scene* scene) {
    RenderObjectSceneService* const service = SceneService();
    if (scene == mpScene || !service)
        return;
    if (mpScene)
        service->RemoveLight(mpScene, this);
    mpScene = scene;
    if (!mpScene)
        return;
    service->AddLight(mpScene, this);
    // Names set while the light had no scene take effect here, and groups that do not exist yet
    // are made.
    for (const Symbol name : mGroups)
        if (LightGroup* const group = FindGroup(mpScene, name, true))
            group->AddLight(this);
}

// From {A, B} to {B, C} the light leaves A and B, then joins B and C. The old names are needed for
// leaving, so mGroups is replaced only afterwards. Without a scene the names are just stored for
// AttachToScene.
void LightInstance::SetGroups(const Set<Symbol>& names) {
    for (const Symbol name : mGroups)
        if (LightGroup* const group = FindGroup(mpScene, name, false))
            group->RemoveLight(this);
    for (const Symbol name : names)
        if (LightGroup* const group = FindGroup(mpScene, name, true))
            group->AddLight(this);
    // GetGroupNames returns a reference to mGroups, so a caller may hand the very same set back;
    // it is then left alone.
    if (&names != &mGroups)
        mGroups = names;
    InvalidateLighting();
}

// Order and repeats in the list are lost, since the names pass through a set.
void LightInstance::SetGroupNames(const std::vector<Symbol>& names) {
    Set<Symbol> set;
    set.insert(names.begin(), names.end());
    SetGroups(set);
}

// Goes to the scene alone; the groups get no change level from this.
void LightInstance::SetCastsShadows(bool bCasts) {
    if (bCasts == mbCastsShadows)
        return;
    mbCastsShadows = bCasts;
    InvalidateLighting();
}

void LightInstance::InvalidateLighting() {
    if (RenderObjectSceneService* const service = SceneService(); service && mpScene)
        service->InvalidateLighting(mpScene);
}

// The bits add up in the light and in each group separately. TakeRenderDirty clears the light's
// share and leaves those of the groups.
void LightInstance::SetRenderDirty(uint32_t bits) {
    mRenderDirtyFlags |= bits;
    for (const Symbol name : mGroups)
        if (LightGroup* const group = FindGroup(mpScene, name, false))
            group->SetRenderDirty(bits);
}

uint32_t LightInstance::TakeRenderDirty() {
    const uint32_t bits = mRenderDirtyFlags;
    mRenderDirtyFlags = 0;
    return bits;
}

void LightInstance::NotifyChanged(int32_t level) {
    // The colour comes before the groups because they are handed this light and may read it.
    // Levels 2 and 3 redo it as well.
    if (level >= 1)
        UpdateEffectiveColor();
    for (const Symbol name : mGroups)
        if (LightGroup* const group = FindGroup(mpScene, name, false))
            group->OnLightChanged(level, this);
}

// Blends from dark to full colour by the dimmer, which is not clamped: 0 gives dark, 1 full. Dark
// 0, full 1, dimmer 0.5 and intensity 2 give 2 x 0.5 = 1. The diffuse and specular intensities are
// not part of it.
void LightInstance::UpdateEffectiveColor() {
    Color dark = mDarkColor;
    Color full = mColor;
    // Works on copies, so the stored colours stay as set, and converts before the blend so that
    // the dimmer acts on linear values. A changed preference shows only after the next
    // notification.
    if (RenderDevice::GetRenderPrefs().mbGammaCorrect) {
        for (Color* const color : {&dark, &full}) {
            color->r = GammaToLinear(color->r);
            color->g = GammaToLinear(color->g);
            color->b = GammaToLinear(color->b);
        }
    }
    mEffectiveColor.r = mIntensity * (dark.r + mDimmer * (full.r - dark.r));
    mEffectiveColor.g = mIntensity * (dark.g + mDimmer * (full.g - dark.g));
    mEffectiveColor.b = mIntensity * (dark.b + mDimmer * (full.b - dark.b));
    mEffectiveColor.a = mColorCorrection;
}

// Does not use StoreAndNotify, because the scene's lighting must be invalidated besides telling
// the groups; SetTurnedOn does the same.
void LightInstance::SetLightType(LightType type) {
    if (type == mLightType)
        return;
    mLightType = type;
    InvalidateLighting();
    NotifyChanged(3);
}

void LightInstance::SetTurnedOn(bool bOn) {
    if (bOn == mbTurnedOn)
        return;
    mbTurnedOn = bOn;
    NotifyChanged(3);
    InvalidateLighting();
}

// Clamped before the comparison: setting -1 and then -2 stores -0.999999 once and the second call
// notifies nobody. The limit keeps 1 + wrap above zero.
void LightInstance::SetWrapAround(float wrap) { StoreAndNotify(mWrapAround, std::max(wrap, kMinWrapAround), 1); }

// The coloured gobo kind counts here too. The flag from SetCastsShadows is not consulted;
// CastsShadows combines the two.
bool LightInstance::IsActiveShadowLight() const {
    switch (mLightType) {
    case eLightType_DirectionalShadows:
    case eLightType_PointShadows:
    case eLightType_GoboShadows:
    case eLightType_GoboColor:
    case eLightType_DirectionalSceneShadows:
        return mbTurnedOn;
    default:
        return false;
    }
}

// A light listens to one node at a time, so the old one is left first, even when the new one is
// null.
void LightInstance::SetNode(Node* node) {
    DetachFromNode();
    if (node)
        node->AddListener(this);
    mbTransformDirty = true;
}

// Only marks the cache, so several moves between two reads cost one refresh, though each move
// notifies the groups.
void LightInstance::NodeInvalidated() {
    mbTransformDirty = true;
    NotifyChanged(2);
}

const Transform& LightInstance::GetGlobalTransform() {
    if (mbTransformDirty) {
        // Without a node the flag is still cleared and the last transform stays in place.
        if (Node* const node = NodeListener::GetNode())
            mGlobalTransform = node->GetGlobalTransform();
        mbTransformDirty = false;
    }
    return mGlobalTransform;
}

Vector3 LightInstance::GetWorldPosition() {
    switch (mLightType) {
    case eLightType_Directional:
    case eLightType_DirectionalShadows:
    case eLightType_DirectionalSceneShadows:
        // At (5, 0, 0) shining along (0, 0, 1), the light is reported at (5, 0, -1000).
        return GetGlobalTransform().mTrans - GetDirection() * 1000.0f;
    case eLightType_Point:
    case eLightType_LocalAmbient:
    case eLightType_PointShadows:
    case eLightType_GoboShadows:
    case eLightType_GoboColor:
    case eLightType_PointSimple:
    case eLightType_LocalAmbientFalloff:
    case eLightType_LightmapSpecular:
        return GetGlobalTransform().mTrans;
    }
    return Vector3(0.0f, 0.0f, 0.0f);
}

// Text and symbol must change together. OrderKeySlots sorts by the symbol's CRC, and as a rename
// notifies nobody, a new order waits for the next gather.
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
    // Zero because scaling has no origin of its own: it acts about (0, 0).
    float t[2] = {0.0f, 0.0f};
    const auto apply = [&](const float step[4], const Vector2& origin) {
        // p' = (p - o) x S + o.
        const float r[4] = {m[0] * step[0] + m[1] * step[2], m[0] * step[1] + m[1] * step[3],
                            m[2] * step[0] + m[3] * step[2], m[2] * step[1] + m[3] * step[3]};
        // Both parts are shifted before either is written, as each new part needs both old ones.
        const float shifted[2] = {t[0] - origin.x, t[1] - origin.y};
        t[0] = shifted[0] * step[0] + shifted[1] * step[2] + origin.x;
        t[1] = shifted[0] * step[1] + shifted[1] * step[3] + origin.y;
        std::copy(r, r + 4, m);
    };
    // Gives x' = x + y * shear.x and y' = y + x * shear.y. With shear (0.5, 0) about (0, 0), the
    // point (0, 2) goes to (1, 2).
    const float shear[4] = {1.0f, mShear.y, mShear.x, 1.0f};
    apply(shear, mShearOrigin);
    const float radians = mRotate * 0.017453292f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // Positive angles turn +x towards +y: at 90 degrees about (1, 1), the matrix is {0, 1, -1, 0}
    // with offset (2, 0), and the point (2, 1) lands on (1, 2).
    const float rotation[4] = {c, s, -s, c};
    apply(rotation, mRotateOrigin);
    std::copy(m, m + 4, matrix);
    // Added after the other steps, so the translation is neither scaled, sheared nor turned.
    offset[0] = t[0] + mTranslate.x;
    offset[1] = t[1] + mTranslate.y;
}

void MetaClassBuilder<LightInstance>::Build(MetaClassDescription& description) {
    using L = LightInstance;
    // Static, so the member descriptions outlive this call. The size, the rows of the layout and
    // the count given to AddMembers must agree.
    static MetaMemberDescription members[10];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();
    // A value written straight to one of these offsets runs no setter: the effective colour stays
    // as it was and no group is told until NotifyChanged runs.
    const ContainerMeta::MemberLayout layout[] = {
        {"mColor", META_MEMBER_OFFSET(L, mColor), 0, GetMetaClassDescription<Color>()},
        {"mIntensity", META_MEMBER_OFFSET(L, mIntensity), 0, floatType},
        {"mDiffuseIntensity", META_MEMBER_OFFSET(L, mDiffuseIntensity), 0, floatType},
        {"mSpecularIntensity", META_MEMBER_OFFSET(L, mSpecularIntensity), 0, floatType},
        {"mMaxDistance", META_MEMBER_OFFSET(L, mMaxDistance), 0, floatType},
        {"mDimmer", META_MEMBER_OFFSET(L, mDimmer), 0, floatType},
        {"mColorCorrection", META_MEMBER_OFFSET(L, mColorCorrection), 0, floatType},
        {"mLightType", META_MEMBER_OFFSET(L, mLightType), 0, GetMetaClassDescription<LightType>()},
        {"mGroups", META_MEMBER_OFFSET(L, mGroups), 0, GetMetaClassDescription<Set<Symbol>>()},
        {"mbDynamicOnLightMap", META_MEMBER_OFFSET(L, mbDynamicOnLightMap), 0, GetMetaClassDescription<bool>()},
    };
#pragma GCC diagnostic pop
    ContainerMeta::AddMembers(description, members, layout, 10);
}
