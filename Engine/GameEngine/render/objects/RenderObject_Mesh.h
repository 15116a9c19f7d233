#pragma once

// An agent's mesh render object. An agent whose property set inherits
// "module_renderable.prop" gets one in its scene's render list (kind 1,
// appended) and among the objects of its node under the empty name. Every
// setting comes from the agent's keys: attaching binds each key to its
// setter and delivers every current value once, so the key values replace
// the constructor values at once. A setter compares, and only on a change
// stores and raises the dirty bits its key names; the draw-time rebuilds
// read them. Mesh instances are not built yet: the "D3D Mesh" and "D3D
// Mesh List" handles are kept, and a change clears the prepared state.
// Destruction removes every key callback the object owns. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"

#include <cstdint>

class Agent;
struct MetaCollectResourcesRecord;
class PropertySet;

class RenderObject_Mesh final : public NodeListener, public RenderObjectInterface {
public:
    static constexpr const char* kModuleSetName = "module_renderable.prop";
    static constexpr const char* kModuleParentName = "module_chorecorder.prop";

    // The agent's key that names the mesh.
    static Symbol MeshKey();
    // The key that shows or hides one mesh resource of the object: the
    // mesh's key base followed by " - Visible".
    static Symbol MeshVisibilityKey(const D3DMesh& mesh);
    // Fills the module's set: its parent and every key with its default, in
    // the module's order.
    static void BuildModuleProperties(PropertySet& set);

    // A null scene makes an object on no list.
    explicit RenderObject_Mesh(Scene* scene = nullptr);
    ~RenderObject_Mesh() override;

    // What the object is attached to: the agent (which owns the node that
    // owns the object, so it outlives the object), its name, its property
    // set, its node and its world transform.
    struct AgentBinding {
        Agent* mpAgent = nullptr;
        Symbol mName;
        PropertySet* mpProperties = nullptr;
        Node* mpNode = nullptr;
        Transform mWorld;
    };
    // Takes the agent's name, the render quality and the agent's placement,
    // listens to its node, binds the object's setters to the agent's keys
    // and delivers their values. Once only; nothing without a property set.
    void AttachToAgent(const AgentBinding& agent);
    Agent* GetAgent() const { return mpAgent; }

    void* GetConcreteObject() override { return this; }
    MetaClassDescription* GetDescription() const override;
    void NodeInvalidated() override { mTransformUpdates = 2; }
    // Brings the mesh instances in line with the keys; there are none to
    // build yet, so the object only becomes prepared.
    void PrepareToDraw(const RenderObjectFrameContext& context) override { mbPreparedToDraw = true; }

    // ---- Key setters (bound by AttachToAgent) -------------------------------------------
    void SetD3DMesh(const Handle<D3DMesh>& mesh);
    void SetD3DMeshList(const DCArray<Handle<D3DMesh>>& meshes);
    void SetCameraFacing(bool bOn) { mbCameraFacing = bOn; }
    void SetCameraFacingType(CameraFacingTypes type) { mCamFacingType = type; }
    void SetGlobalScale(float scale);
    void SetAxisScale(const Vector3& scale);
    void SetDepthTest(bool bOn) { StoreAndMark(mbZTest, bOn, eDirty_RenderState); }
    void SetDepthWrite(bool bOn) { StoreAndMark(mbZWrite, bOn, eDirty_RenderState); }
    void SetDepthWriteAlpha(bool bOn) { mbZWriteAlpha = bOn; }
    void Set3DAlpha(bool bOn) { mbZ3DAlpha = bOn; }
    void SetTextureOverrides(const Map<String, String>& overrides) { mTextureOverrides = overrides; }
    void SetLightingGroups(const Map<Symbol, Symbol>& groups);
    void SetShadowCastGroup(const Symbol& group);
    void SetShadowReceiveGroup(const Symbol& group);
    void SetConstantAlpha(float alpha);
    void SetConstantAlphaMultiply(float multiply);
    void SetColorWrite(bool bOn) { StoreAndMark(mbColorWrite, bOn, eDirty_RenderState); }
    void SetForceAsAlpha(bool bOn) { mbForceAsAlpha = bOn; }
    void SetDepthTestFunction(ZTestFunction function);
    void SetShareSkeletonWithAgent(const String& name) { mSharedSkeletonAgentName = Symbol(name.c_str()); }
    void SetCull(bool bOn) { mbCulling = bOn; }
    void SetCastShadow(bool bOn) { mbCastShadows = bOn; }
    void SetReceiveShadows(bool bOn);
    void SetReceiveShadowIntensity(float intensity) {
        StoreAndMark(mRecShadowsIntensity, intensity, eDirty_ObjectConstants);
    }
    void SetMotionBlurEnabled(bool bOn) { mbMotionBlur = bOn; }
    void SetToonOutline(bool bOn) { mbRenderToonOutline = bOn; }
    void SetToonOutlineColor(Color color) { mToonOutlineColor = color; }
    void SetOverrideToonOutlineColor(bool bOn) { mbOverrideToonOutlineColor = bOn; }
    void SetReceiveShadowsDecal(bool bOn) { StoreAndMark(mbRecieveShadowsDecal, bOn, eDirty_Lighting); }
    void SetReceiveShadowsDoublesided(bool bOn) {
        StoreAndMark(mbRecieveShadowsDoublesided, bOn, eDirty_ObjectConstants);
    }
    void SetFogOverride(bool bOn) { StoreAndMark(mbFogOverride, bOn, eDirty_ObjectConstants); }
    void SetFogEnabled(bool bOn) { StoreAndMark(mbFogEnabled, bOn, eDirty_ObjectConstants); }
    void SetFogColor(const Color& color) { StoreAndMark(mFogColor, color, eDirty_ObjectConstants); }
    void SetFogNearPlane(float distance) { StoreAndMark(mFogNear, distance, eDirty_ObjectConstants); }
    void SetFogFarPlane(float distance) { StoreAndMark(mFogFar, distance, eDirty_ObjectConstants); }
    void SetSortedAlphaRef(float reference) {
        StoreAndMark(mSortedAlphaRef, reference, eDirty_MaterialConstants | eDirty_RenderState);
    }
    void SetFXColorEnabled(bool bOn) { StoreAndMark(mbFXColorActive, bOn, eDirty_ShaderFeatures); }
    void SetEmissionColor(const Color& color);
    void SetColorCorrection(float correction) { StoreAndMark(mColorCorrection, correction, eDirty_Lighting); }
    void SetAmbientOcclusionLightmap(float value) { mAmbientOcclusionLightmap = value; }
    void SetRimBumpScale(float scale) { StoreAndMark(mRimBumpScale, scale, eDirty_ObjectConstants); }
    void SetForceWriteLinearDepth(bool bOn) { StoreAndMark(mbForceWriteLinearDepth, bOn, eDirty_RenderState); }
    void SetAfterPostEffects(bool bOn) { StoreAndMark(mbRenderAfterPostEffects, bOn, eDirty_RenderState); }
    void SetStatic(bool bOn) { SetRenderCategoryFlags(kCategory_Static, bOn); }
    void SetMaskWrite(const EnumRenderMaskWrite& mode) { StoreAndMark(mMaskWrite, mode, eDirty_RenderState); }
    void SetMaskTest(const EnumRenderMaskTest& mode) { StoreAndMark(mMaskTest, mode, eDirty_RenderState); }
    void SetDisableLightBake(bool bOn) { StoreAndMark(mbDisableLightBake, bOn, eDirty_Lighting); }
    void SetBrushScale(float scale) { StoreAndMark(mBrushScale, scale, eDirty_ObjectConstants); }
    void SetBrushNearDetailBias(float bias) { StoreAndMark(mBrushNearDetailBias, bias, eDirty_ObjectConstants); }
    void SetBrushFarDetailBias(float bias) { StoreAndMark(mBrushFarDetailBias, bias, eDirty_ObjectConstants); }
    void SetBrushScaleByVertex(bool bOn) { StoreAndMark(mbBrushScaleByVertex, bOn, eDirty_ObjectConstants); }
    void SetBrushForceEnable(bool bOn) { StoreAndMark(mbBrushForceEnable, bOn, eDirty_ObjectConstants); }
    void SetLightEnvEnable(bool bOn) {
        StoreAndMark(mbLightEnvEnable, bOn, eDirty_Lighting | eDirty_LightEnvironment);
    }
    void SetLightEnvReflectionEnable(bool bOn) {
        StoreAndMark(mbLightEnvReflectionEnable, bOn, eDirty_ShaderFeatures);
    }
    void SetLightEnvNode(const Symbol& name) { mLightEnvNodeName = name; }
    void SetLightEnvIntensity(float intensity) { StoreAndMark(mLightEnvIntensity, intensity, eDirty_Lighting); }
    void SetLightEnvReflectionIntensity(float intensity) {
        StoreAndMark(mLightEnvReflectionIntensity, intensity, eDirty_Lighting);
    }
    void SetAutoFocusEnable(bool bOn);
    void SetLODScale(float scale) { mLODScale = scale; }
    void SetMaterialTime(float time) { StoreAndMark(mMaterialTime, time, eDirty_ObjectConstants); }

    // ---- What the keys gave ---------------------------------------------------------------
    const Handle<D3DMesh>& GetMesh() const { return mhMesh; }
    const DCArray<Handle<D3DMesh>>& GetMeshList() const { return mMeshList; }
    // Adds the records of the meshes the object draws ("D3D Mesh" and "D3D
    // Mesh List") and, for each loaded one, what the mesh itself refers to.
    void CollectResources(MetaCollectResourcesRecord& collector) const;
    // False after a change that needs the mesh instances built again.
    bool IsPreparedToDraw() const { return mbPreparedToDraw; }
    float GetObjectScale() const { return mObjectScale; }
    const Vector3& GetAxisScale() const { return mAxisScale; }
    const Vector3& GetEffectiveScale() const { return mEffectiveScale; }
    float GetMaxScale() const { return mMaxScale; }
    bool IsScaleAboveOne() const { return mbScaleAboveOne; }
    float GetConstantAlpha() const { return mAlphaStreamValue; }
    bool HasConstantAlpha() const { return mbConstantAlpha; }
    // The constant alpha (times its multiplier) is in [0, 1): the
    // materials draw with it.
    bool IsAlphaOverrideActive() const;
    float GetFogNearPlane() const { return mFogNear; }
    float GetFogFarPlane() const { return mFogFar; }
    const Color& GetFogColor() const { return mFogColor; }
    Symbol GetShadowCastGroup() const { return mShadowCastGroup; }
    Symbol GetShadowReceiveGroup() const { return mShadowReceiveGroup; }
    const Map<Symbol, Symbol>& GetLightingGroups() const { return mLightGroups; }
    Symbol GetSharedSkeletonAgentName() const { return mSharedSkeletonAgentName; }
    Symbol GetLightEnvNodeName() const { return mLightEnvNodeName; }
    int32_t GetDepthTestFunction() const { return mZFunc.mZTestType; }
    int32_t GetRenderQuality() const { return mRenderQuality; }
    // The agent's placement at attach, as a matrix and its inverse.
    const Matrix4& GetWorldMatrix() const { return mWorldMatrix; }
    const Matrix4& GetInverseWorldMatrix() const { return mInverseWorldMatrix; }
    bool IsAutoFocus() const { return mbAutoFocus; }

    // The object draws with alpha blending whatever its materials say
    // ("Render Force As Alpha").
    bool HasAlphaFlag() const { return mbForceAsAlpha; }
    void SetAlphaFlag(bool bAlpha) { mbForceAsAlpha = bAlpha; }
    // The alpha flag, or a material of the mesh blending by alpha (derived
    // once per mesh).
    bool HasAlphaBlendedTexture();

    // Render flag: the object takes part in shadows.
    static constexpr uint32_t kRenderFlag_Shadows = 0x10000;
    uint32_t GetRenderFlags() const { return mRenderFlags; }
    void SetRenderFlags(uint32_t flags) { mRenderFlags = flags; }
    bool ReceivesShadows() const { return mbReceiveShadowsNew; }   // "Receive Shadows"
    bool CastsShadows() const { return mbCastShadows; }            // "Cast Shadow"
    // In the node's space; empty until set.
    const BoundingBox& GetBoundingBox() const { return mBoundingBox; }
    void SetBoundingBox(const BoundingBox& box) { mBoundingBox = box; mbHasBoundingBox = true; }
    bool HasBoundingBox() const { return mbHasBoundingBox; }

    // Blocks of the "RenderObject_Mesh" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }

private:
    template <class T>
    friend struct MetaClassBuilder;

    enum class MaterialAlpha : uint8_t { eUnknown, eNone, eBlended };

    template <class T>
    void StoreAndMark(T& field, const T& value, uint32_t bits) {
        if (field == value)
            return;
        field = value;
        SetRenderDirty(bits);
    }
    void UpdateScale();
    void UpdateAlphaOverride();
    void RemoveKeyCallbacks();

    Handle<D3DMesh> mhMesh;
    DCArray<Handle<D3DMesh>> mMeshList;
    Agent* mpAgent = nullptr;
    // The set the callbacks are on, held so that they can be removed after
    // the agent has gone.
    Handle<PropertySet> mhAgentProperties;
    Map<String, String> mTextureOverrides;
    Map<Symbol, Symbol> mLightGroups;
    float mLODScale = 0.0f;
    int32_t mRenderQuality = 2;
    bool mbPreparedToDraw = false;
    bool mbDraw = true;
    bool mbCameraFacing = false;
    CameraFacingTypes mCamFacingType;
    bool mbZTest = true;
    bool mbZWrite = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    ZTestFunction mZFunc;
    bool mbColorWrite = true;
    bool mbCulling = true;
    bool mbForceAsAlpha = false;
    bool mbHasGlow = false;
    bool mbHasAlpha = false;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    Vector3 mEffectiveScale{1.0f, 1.0f, 1.0f};
    float mMaxScale = 1.0f;
    bool mbScaleAboveOne = false;
    Symbol mSharedSkeletonAgentName;
    float mSortedAlphaRef = 0.0f;
    Vector3 mConstantEmission;
    float mColorCorrection = 1.0f;
    float mRimBumpScale = 0.0f;
    EnumRenderMaskWrite mMaskWrite;
    EnumRenderMaskTest mMaskTest;
    bool mbDisableLightBake = false;
    float mMaterialTime = 0.0f;
    Symbol mShadowCastGroup;
    Symbol mShadowReceiveGroup;
    Symbol mLightEnvNodeName;
    float mLightEnvIntensity = 0.0f;
    float mLightEnvReflectionIntensity = 0.0f;
    bool mbLightEnvEnable = false;
    bool mbLightEnvReflectionEnable = false;
    bool mbCastShadows = false;
    bool mbReceiveShadowsNew = true;
    bool mbRecieveShadowsDecal = false;
    bool mbRecieveShadowsDoublesided = false;
    float mRecShadowsIntensity = 1.0f;
    bool mbMotionBlur = false;
    bool mbFogOverride = false;
    bool mbFogEnabled = false;
    Color mFogColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mFogNear = 10.0f;
    float mFogFar = 100.0f;
    bool mbFXColorActive = false;
    bool mbRenderToonOutline = true;
    bool mbOverrideToonOutlineColor = false;
    Color mToonOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbRenderAfterPostEffects = false;
    bool mbForceWriteLinearDepth = false;
    float mBrushScale = 0.0f;
    float mBrushNearDetailBias = 0.0f;
    float mBrushFarDetailBias = 0.0f;
    bool mbBrushForceEnable = false;
    bool mbBrushScaleByVertex = false;
    float mAlphaStreamValue = -1.0f;
    float mAlphaMultiply = 1.0f;
    bool mbConstantAlpha = false;
    float mAmbientOcclusionLightmap = 0.0f;
    bool mbAutoFocus = false;
    Transform mTransform;
    Matrix4 mWorldMatrix;
    Matrix4 mInverseWorldMatrix;
    Matrix4 mPrevWorldMatrix;
    int32_t mTransformUpdates = 1;
    int32_t mDebugRender = 1;
    bool mbDebugRenderBoneBounds = false;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBitangents = false;
    bool mbShowBounds = false;

    MaterialAlpha mMaterialAlpha = MaterialAlpha::eUnknown;
    uint32_t mRenderFlags = kRenderFlag_Shadows;
    bool mbHasBoundingBox = false;
    BoundingBox mBoundingBox;
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Mesh);

template <>
struct MetaClassBuilder<RenderObject_Mesh> {
    static void Build(MetaClassDescription& description);
    static int32_t CollectResources(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* collector);
};
