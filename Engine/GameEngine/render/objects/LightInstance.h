#pragma once

// A light of a scene, following its agent's node. Its settings are the
// "Light ..." keys of the agent's property set (BindKeys); a key setter
// stores a value only when it differs and then tells the light's groups
// (NotifyChanged) at a level: 1 the colour changed, 2 the reach or the
// placement changed, 3 what the groups collect may have changed (the
// groups' summaries are redone and the scene's lighting is invalidated).
// Attached, the light stands in its scene's light list and in the scene's
// groups named by "Light Groups"; the groups pass every notification on to
// their light-group instances, which gather again. Main thread only.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/Node.h"

#include <cstdint>
#include <vector>

class K3Texture;
class PropertySet;
class Scene;

// The 2-D transform of a spot light's projected texture, with the origins
// its shear and rotation turn about.
struct LightSpotTextureTransform {
    Vector2 mTranslate{0.0f, 0.0f};
    Vector2 mScale{1.0f, 1.0f};
    Vector2 mShear{0.0f, 0.0f};
    Vector2 mShearOrigin{0.0f, 0.0f};
    float mRotate = 0.0f;   // degrees
    Vector2 mRotateOrigin{0.0f, 0.0f};

    // As a 2 x 2 matrix (row-major, applied to row vectors) and an offset:
    // scale, then shear about its origin, then rotation about its origin,
    // then the translation.
    void Compose(float matrix[4], float offset[2]) const;
};

class LightInstance : public ListNode<LightInstance, 0>, public NodeListener {
public:
    static constexpr const char* kModuleSetName = "module_light.prop";
    // Wrap-around never goes below this.
    static constexpr float kMinWrapAround = -0.999999f;

    LightInstance() = default;
    ~LightInstance();
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;

    // The module set's keys with their defaults.
    static void BuildModuleProperties(PropertySet& set);

    // Binds a setter to each "Light ..." key of the set and takes every
    // current value at once; unbinding (or the destructor) removes them
    // while the set is still loaded.
    void BindKeys(PropertySet& properties);
    void UnbindKeys();

    // Joins the scene's light list and the scene's groups of its names,
    // leaving a previous scene first. Null detaches.
    void AttachToScene(Scene* scene);
    Scene* GetScene() const { return mpScene; }

    // The names of its groups, in set order. A new set takes the light out
    // of each old group and appends it to each new one (made when missing),
    // so it moves to the end of a group it stays in.
    const Set<Symbol>& GetGroupNames() const { return mGroups; }
    void SetGroups(const Set<Symbol>& names);
    void SetGroupNames(const std::vector<Symbol>& names);

    // Whether the shadow layers count it: a turned-on light of a shadow
    // type ("Light Type"), or one code marks as casting.
    bool CastsShadows() const { return mbCastsShadows || IsActiveShadowLight(); }
    void SetCastsShadows(bool bCasts);

    // Marks the light and its groups.
    void SetRenderDirty(uint32_t bits);
    uint32_t TakeRenderDirty();

    // The scene is going first: the light stays, in no scene.
    void ForgetScene() { mpScene = nullptr; }

    // Recomputes the effective colour from level 1 on, then passes the level
    // to each of its groups that exists.
    void NotifyChanged(int32_t level);

    // ---- Placement ----
    // The node the light follows (its agent's); null keeps the last
    // placement.
    void SetNode(Node* node);
    void NodeInvalidated() override;
    // The cached global transform, refreshed from the node when it moved.
    const Transform& GetGlobalTransform();
    // The way the light shines: its forward axis.
    Vector3 GetDirection() { return GetGlobalTransform().mRot.Rotate(Vector3::Forward); }
    // Directional kinds stand 1000 units back along their direction; a kind
    // out of range stands at the origin.
    Vector3 GetWorldPosition();
    // A shadow kind that is turned on.
    bool IsActiveShadowLight() const;

    // ---- Settings ----
    Symbol GetName() const { return mName; }
    const String& GetNameText() const { return mNameText; }
    void SetName(const String& name);
    LightType GetLightType() const { return mLightType; }
    void SetLightType(LightType type);
    // The key's value; a stored light kind is one 32-bit value.
    bool IsTurnedOn() const { return mbTurnedOn; }
    void SetTurnedOn(bool bOn);
    bool IsKeyLight() const { return mbKeyLight; }
    void SetKeyLight(bool bKey) { StoreAndNotify(mbKeyLight, bKey, 2); }
    bool IsStatic() const { return mbStatic; }
    void SetStatic(bool bStatic) { StoreAndNotify(mbStatic, bStatic, 2); }
    bool IsDynamicOnLightMap() const { return mbDynamicOnLightMap; }
    void SetDynamicOnLightMap(bool bOn) { StoreAndNotify(mbDynamicOnLightMap, bOn, 1); }

    const Color& GetColor() const { return mColor; }
    void SetColor(const Color& color) { StoreAndNotify(mColor, color, 1); }
    const Color& GetDarkColor() const { return mDarkColor; }
    void SetDarkColor(const Color& color) { StoreAndNotify(mDarkColor, color, 1); }
    // Intensity x (dark + dimmer x (colour - dark)), the colour correction
    // as alpha; gamma to linear first when the renderer works in linear.
    const Color& GetEffectiveColor() const { return mEffectiveColor; }
    float GetIntensity() const { return mIntensity; }
    void SetIntensity(float intensity) { StoreAndNotify(mIntensity, intensity, 1); }
    float GetDiffuseIntensity() const { return mDiffuseIntensity; }
    void SetDiffuseIntensity(float intensity) { StoreAndNotify(mDiffuseIntensity, intensity, 1); }
    float GetSpecularIntensity() const { return mSpecularIntensity; }
    void SetSpecularIntensity(float intensity) { StoreAndNotify(mSpecularIntensity, intensity, 1); }
    float GetDimmer() const { return mDimmer; }
    void SetDimmer(float dimmer) { StoreAndNotify(mDimmer, dimmer, 1); }
    float GetColorCorrection() const { return mColorCorrection; }
    void SetColorCorrection(float correction) { StoreAndNotify(mColorCorrection, correction, 1); }
    float GetMaxDistance() const { return mMaxDistance; }
    void SetMaxDistance(float distance) { StoreAndNotify(mMaxDistance, distance, 2); }
    float GetMinDistance() const { return mMinDistance; }
    void SetMinDistance(float distance) { StoreAndNotify(mMinDistance, distance, 2); }
    float GetWrapAround() const { return mWrapAround; }
    void SetWrapAround(float wrap);
    float GetToonPriority() const { return mToonPriority; }
    void SetToonPriority(float priority) { StoreAndNotify(mToonPriority, priority, 2); }
    float GetToonOpacity() const { return mToonOpacity; }
    void SetToonOpacity(float opacity) { StoreAndNotify(mToonOpacity, opacity, 1); }
    float GetSpotInnerRadius() const { return mSpotInnerRadius; }
    void SetSpotInnerRadius(float radius) { StoreAndNotify(mSpotInnerRadius, radius, 1); }
    float GetSpotOuterRadius() const { return mSpotOuterRadius; }
    void SetSpotOuterRadius(float radius) { StoreAndNotify(mSpotOuterRadius, radius, 1); }
    float GetAmbientOcclusion() const { return mAmbientOcclusion; }
    void SetAmbientOcclusion(float occlusion) { StoreAndNotify(mAmbientOcclusion, occlusion, 1); }
    float GetRimIntensity() const { return mRimIntensity; }
    void SetRimIntensity(float intensity) { StoreAndNotify(mRimIntensity, intensity, 1); }
    float GetRimWrapAround() const { return mRimWrapAround; }
    void SetRimWrapAround(float wrap) { StoreAndNotify(mRimWrapAround, wrap, 1); }
    float GetRimOcclusion() const { return mRimOcclusion; }
    void SetRimOcclusion(float occlusion) { StoreAndNotify(mRimOcclusion, occlusion, 1); }

    // Shadow and spot-texture settings: stored, nothing notified.
    float GetShadowMaxDistance() const { return mShadowMaxDistance; }
    void SetShadowMaxDistance(float distance) { mShadowMaxDistance = distance; }
    float GetShadowDistanceFalloff() const { return mShadowDistanceFalloff; }
    void SetShadowDistanceFalloff(float falloff) { mShadowDistanceFalloff = falloff; }
    int32_t GetShadowCascades() const { return mShadowCascades; }
    // Stored clamped: up to 1 gives 1, above 9 gives 10.
    void SetShadowCascades(int32_t count);
    float GetShadowBias() const { return mShadowBias; }
    void SetShadowBias(float bias) { mShadowBias = bias; }
    float GetSpotAngle() const { return mSpotAngle; }   // degrees
    void SetSpotAngle(float degrees) { mSpotAngle = degrees; }
    const Handle<K3Texture>& GetSpotTexture() const { return mhSpotTexture; }
    void SetSpotTexture(const Handle<K3Texture>& texture) { mhSpotTexture = texture; }
    int32_t GetSpotAlphaMode() const { return mSpotAlphaMode; }   // a blend mode
    void SetSpotAlphaMode(const BlendMode& mode) { mSpotAlphaMode = mode.mVal; }
    float GetSpotAlpha() const { return mSpotAlpha; }
    void SetSpotAlpha(float alpha) { mSpotAlpha = alpha; }
    int32_t GetRenderLayer() const { return mRenderLayer; }
    void SetRenderLayer(int32_t layer) { mRenderLayer = layer; }
    const LightSpotTextureTransform& GetSpotTextureTransform() const { return mSpotTextureTransform; }
    void SetSpotTextureTransform(const LightSpotTextureTransform& transform) { mSpotTextureTransform = transform; }
    void SetSpotTextureTranslate(Vector2 value) { mSpotTextureTransform.mTranslate = value; }
    void SetSpotTextureScale(Vector2 value) { mSpotTextureTransform.mScale = value; }
    void SetSpotTextureShear(Vector2 value) { mSpotTextureTransform.mShear = value; }
    void SetSpotTextureShearOrigin(Vector2 value) { mSpotTextureTransform.mShearOrigin = value; }
    void SetSpotTextureRotate(float degrees) { mSpotTextureTransform.mRotate = degrees; }
    void SetSpotTextureRotateOrigin(Vector2 value) { mSpotTextureTransform.mRotateOrigin = value; }

    // From the "LightInstance" pool.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void*, void*) noexcept {}

private:
    template <class>
    friend struct MetaClassBuilder;

    template <class T>
    void StoreAndNotify(T& stored, const T& value, int32_t level) {
        if (stored == value)
            return;
        stored = value;
        NotifyChanged(level);
    }
    void UpdateEffectiveColor();
    void InvalidateLighting();

    Scene* mpScene = nullptr;
    Set<Symbol> mGroups;
    bool mbCastsShadows = false;
    uint32_t mRenderDirtyFlags = 0;
    Handle<PropertySet> mhBoundProperties;

    Transform mGlobalTransform;
    bool mbTransformDirty = true;
    Symbol mName;
    String mNameText;
    // A light made by code starts with the module set's defaults for what
    // it shines with; its kind and shadow settings are set by the caller.
    LightType mLightType = eLightType_Directional;
    bool mbTurnedOn = true;
    bool mbKeyLight = false;
    bool mbStatic = false;
    bool mbDynamicOnLightMap = false;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mDarkColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mEffectiveColor{1.0f, 1.0f, 1.0f, 0.0f};
    float mIntensity = 1.0f;
    float mDiffuseIntensity = 1.0f;
    float mSpecularIntensity = 1.0f;
    float mDimmer = 1.0f;
    float mColorCorrection = 0.0f;
    float mMaxDistance = 2.0f;
    float mMinDistance = 0.01f;
    float mWrapAround = 0.0f;
    float mToonPriority = 1.0f;
    float mToonOpacity = 1.0f;
    float mSpotInnerRadius = 0.2f;
    float mSpotOuterRadius = 0.9f;
    float mAmbientOcclusion = 0.0f;
    float mRimIntensity = 0.0f;
    float mRimWrapAround = 0.0f;
    float mRimOcclusion = 0.0f;
    float mShadowMaxDistance = 100.0f;
    float mShadowDistanceFalloff = 0.05f;
    int32_t mShadowCascades = 1;
    float mShadowBias = 0.0f;
    float mSpotAngle = 45.0f;
    Handle<K3Texture> mhSpotTexture;
    int32_t mSpotAlphaMode = 0;
    float mSpotAlpha = 1.0f;
    int32_t mRenderLayer = 0;
    LightSpotTextureTransform mSpotTextureTransform;
};

ENGINE_CLASS_TYPE_NAME(LightInstance);

template <>
struct MetaClassBuilder<LightInstance> {
    static void Build(MetaClassDescription& description);
};
