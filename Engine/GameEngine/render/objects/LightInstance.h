#pragma once

// A light of a scene: the names of the light groups it belongs to, whether
// it casts shadows, and the settings the shadow maps and deferred lights
// read (kind, placement through its agent's node, shadow distance,
// cascades and bias, the spot cone and texture, colour and intensity).
// Attached, it stands in its scene's light list and in each of its groups;
// any change that bears on shadows tells the scene to rebuild its shadow
// layers. The settings are set by code: no property keys feed them yet.
// Main thread only.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/Node.h"

#include <cstdint>
#include <vector>

class K3Texture;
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
    LightInstance() = default;
    ~LightInstance();
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;

    // Joins the scene's light list and the scene's groups of its names,
    // leaving a previous scene first. Null detaches.
    void AttachToScene(Scene* scene);
    Scene* GetScene() const { return mpScene; }

    // The group names in order; a repeated name counts once.
    const std::vector<Symbol>& GetGroupNames() const { return mGroupNames; }
    void SetGroupNames(const std::vector<Symbol>& names);

    bool CastsShadows() const { return mbCastsShadows; }
    void SetCastsShadows(bool bCasts);

    // Marks the light and its groups.
    void SetRenderDirty(uint32_t bits);
    uint32_t TakeRenderDirty();

    // The scene is going first: the light stays, in no scene.
    void ForgetScene() { mpScene = nullptr; }

    // ---- Placement ----
    // The node the light follows (its agent's); null keeps the last
    // placement.
    void SetNode(Node* node);
    void NodeInvalidated() override { mbTransformDirty = true; }
    // The cached global transform, refreshed from the node when it moved.
    const Transform& GetGlobalTransform();
    Vector3 GetWorldPosition() { return GetGlobalTransform().mTrans; }
    // The way the light shines: its forward axis.
    Vector3 GetDirection() { return GetGlobalTransform().mRot.Rotate(Vector3::Forward); }

    // ---- Settings ----
    Symbol GetName() const { return mName; }
    const String& GetNameText() const { return mNameText; }
    void SetName(const String& name);
    LightType GetLightType() const { return mLightType; }
    void SetLightType(LightType type) { mLightType = type; }
    bool IsTurnedOn() const { return mbTurnedOn; }                      // "Light Turned On"
    void SetTurnedOn(bool bOn) { mbTurnedOn = bOn; }
    float GetShadowMaxDistance() const { return mShadowMaxDistance; }   // "Light Shadow Max Distance"
    void SetShadowMaxDistance(float distance) { mShadowMaxDistance = distance; }
    int32_t GetShadowCascades() const { return mShadowCascades; }       // "Light Shadow Cascades"
    // Stored clamped: up to 1 gives 1, above 9 gives 10.
    void SetShadowCascades(int32_t count);
    float GetShadowBias() const { return mShadowBias; }                 // "Light Shadow Bias"
    void SetShadowBias(float bias) { mShadowBias = bias; }
    float GetSpotAngle() const { return mSpotAngle; }                   // degrees
    void SetSpotAngle(float degrees) { mSpotAngle = degrees; }
    const Handle<K3Texture>& GetSpotTexture() const { return mhSpotTexture; }
    void SetSpotTexture(const Handle<K3Texture>& texture) { mhSpotTexture = texture; }
    int32_t GetSpotAlphaMode() const { return mSpotAlphaMode; }         // "Light Spot Alpha Mode"
    void SetSpotAlphaMode(int32_t mode) { mSpotAlphaMode = mode; }
    int32_t GetRenderLayer() const { return mRenderLayer; }             // "Light Render Layer"
    void SetRenderLayer(int32_t layer) { mRenderLayer = layer; }
    const Color& GetColor() const { return mColor; }
    void SetColor(const Color& color) { mColor = color; }
    float GetIntensity() const { return mIntensity; }
    void SetIntensity(float intensity) { mIntensity = intensity; }
    const LightSpotTextureTransform& GetSpotTextureTransform() const { return mSpotTextureTransform; }
    void SetSpotTextureTransform(const LightSpotTextureTransform& transform) { mSpotTextureTransform = transform; }

private:
    void InvalidateLighting();

    Scene* mpScene = nullptr;
    std::vector<Symbol> mGroupNames;
    bool mbCastsShadows = false;
    uint32_t mRenderDirtyFlags = 0;

    Transform mGlobalTransform;
    bool mbTransformDirty = true;
    Symbol mName;
    String mNameText;
    LightType mLightType = eLightType_Directional;
    bool mbTurnedOn = true;
    float mShadowMaxDistance = 100.0f;
    int32_t mShadowCascades = 1;
    float mShadowBias = 0.0f;
    float mSpotAngle = 45.0f;
    Handle<K3Texture> mhSpotTexture;
    int32_t mSpotAlphaMode = 0;
    int32_t mRenderLayer = 0;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mIntensity = 1.0f;
    LightSpotTextureTransform mSpotTextureTransform;
};
