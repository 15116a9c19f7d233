/*
 * Connects a mesh's drawing state to the properties of its agent. BuildModuleProperties supplies
 * the default of each key, AttachToAgent binds the keys in kBindings to setters, and a setter
 * stores its value and then either marks a kind of render state dirty or clears mbPreparedToDraw
 * when the meshes or their groups change. Whatever concerns the scene goes through
 * RenderObjectSceneService and is left out when there is no scene or no service. The rest
 * allocates the objects from a block pool, collects their resources and describes their members to
 * the meta system.
 */
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/LightGroupInstance.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/DebugDraw.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/objects/RenderObjectKeyBinding.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The blocks of the "RenderObject_Mesh" pool.
constexpr uint32_t kPoolBlockSize = kRenderObjectMeshBlockSize;

// The lookup runs once and its result is kept, even when it is null. The pool must therefore exist
// before the first mesh render object is allocated.
BlockPool* MeshPool() {
    static BlockPool* const pool = BlockPool::FindByName("RenderObject_Mesh");
    return pool;
}

// A change of the axis scale below this squared distance is ignored.
constexpr float kAxisScaleEpsilonSquared = 1e-8f;

using M = RenderObject_Mesh;

// In binding order.
constexpr RenderObjectKeyBinding<RenderObject_Mesh> kBindings[] = {
    {"Runtime: Visible", &MakeInterfaceKeyCallback<&RenderObjectInterface::SetVisible>},
    {"D3D Mesh", &MakeKeyCallback<&M::SetD3DMesh>},
    {"D3D Mesh List", &MakeKeyCallback<&M::SetD3DMeshList>},
    {"Camera Facing", &MakeKeyCallback<&M::SetCameraFacing>},
    {"Camera Facing Type", &MakeKeyCallback<&M::SetCameraFacingType>},
    {"Render Global Scale", &MakeKeyCallback<&M::SetGlobalScale>},
    {"Render Axis Scale", &MakeKeyCallback<&M::SetAxisScale>},
    {"Render Layer", &MakeInterfaceKeyCallback<&RenderObjectInterface::SetRenderLayer>},
    {"Render Depth Test", &MakeKeyCallback<&M::SetDepthTest>},
    {"Render Depth Write", &MakeKeyCallback<&M::SetDepthWrite>},
    {"Render Depth Write Alpha", &MakeKeyCallback<&M::SetDepthWriteAlpha>},
    {"Render 3D Alpha", &MakeKeyCallback<&M::Set3DAlpha>},
    {"Render Texture Overrides", &MakeKeyCallback<&M::SetTextureOverrides>},
    {"Render Lighting Groups", &MakeKeyCallback<&M::SetLightingGroups>},
    {"Render Shadow Cast Group", &MakeKeyCallback<&M::SetShadowCastGroup>},
    {"Render Shadow Receive Group", &MakeKeyCallback<&M::SetShadowReceiveGroup>},
    {"Render Constant Alpha", &MakeKeyCallback<&M::SetConstantAlpha>},
    {"Render Constant Alpha Multiply", &MakeKeyCallback<&M::SetConstantAlphaMultiply>},
    {"Render Color Write", &MakeKeyCallback<&M::SetColorWrite>},
    {"Render Force As Alpha", &MakeKeyCallback<&M::SetForceAsAlpha>},
    {"Render Depth Test Function", &MakeKeyCallback<&M::SetDepthTestFunction>},
    {"Render Share Skeleton With Agent", &MakeKeyCallback<&M::SetShareSkeletonWithAgent>},
    {"Render Cull", &MakeKeyCallback<&M::SetCull>},
    {"Cast Shadow", &MakeKeyCallback<&M::SetCastShadow>},
    {"Receive Shadows", &MakeKeyCallback<&M::SetReceiveShadows>},
    {"Receive Shadow Intensity", &MakeKeyCallback<&M::SetReceiveShadowIntensity>},
    {"Motion Blur Enabled", &MakeKeyCallback<&M::SetMotionBlurEnabled>},
    {"Render Toon Outline", &MakeKeyCallback<&M::SetToonOutline>},
    {"Toon Outline Color", &MakeKeyCallback<&M::SetToonOutlineColor>},
    {"Override Toon Outline Color", &MakeKeyCallback<&M::SetOverrideToonOutlineColor>},
    {"Receive Shadows Decal", &MakeKeyCallback<&M::SetReceiveShadowsDecal>},
    {"Receive Shadows Doublesided", &MakeKeyCallback<&M::SetReceiveShadowsDoublesided>},
    {"Fog Override settings", &MakeKeyCallback<&M::SetFogOverride>},
    {"Fog Mesh Enabled", &MakeKeyCallback<&M::SetFogEnabled>},
    {"Fog Mesh Color", &MakeKeyCallback<&M::SetFogColor>},
    {"Fog Mesh Near Plane", &MakeKeyCallback<&M::SetFogNearPlane>},
    {"Fog Mesh Far Plane", &MakeKeyCallback<&M::SetFogFarPlane>},
    {"Render Sorted Alpha Ref", &MakeKeyCallback<&M::SetSortedAlphaRef>},
    {"Render FX Color Enabled", &MakeKeyCallback<&M::SetFXColorEnabled>},
    {"Render Emission Color", &MakeKeyCallback<&M::SetEmissionColor>},
    {"Render Color Correction", &MakeKeyCallback<&M::SetColorCorrection>},
    {"Render Ambient Occlusion Lightmap", &MakeKeyCallback<&M::SetAmbientOcclusionLightmap>},
    {"Render Rim Bump Scale", &MakeKeyCallback<&M::SetRimBumpScale>},
    {"Force Write Linear Depth", &MakeKeyCallback<&M::SetForceWriteLinearDepth>},
    {"Render After Post-Effects", &MakeKeyCallback<&M::SetAfterPostEffects>},
    {"Render Static", &MakeKeyCallback<&M::SetStatic>},
    {"Render Mask Write", &MakeKeyCallback<&M::SetMaskWrite>},
    {"Render Mask Test", &MakeKeyCallback<&M::SetMaskTest>},
    {"Render Disable Light Bake", &MakeKeyCallback<&M::SetDisableLightBake>},
    {"Render Brush Scale", &MakeKeyCallback<&M::SetBrushScale>},
    {"Render Brush Near Detail Bias", &MakeKeyCallback<&M::SetBrushNearDetailBias>},
    {"Render Brush Far Detail Bias", &MakeKeyCallback<&M::SetBrushFarDetailBias>},
    {"Render Brush Scale By Vertex", &MakeKeyCallback<&M::SetBrushScaleByVertex>},
    {"Render Brush Force Enable", &MakeKeyCallback<&M::SetBrushForceEnable>},
    {"Render LightEnv Enable", &MakeKeyCallback<&M::SetLightEnvEnable>},
    {"Render LightEnv Reflection Enable", &MakeKeyCallback<&M::SetLightEnvReflectionEnable>},
    {"Render LightEnv Node", &MakeKeyCallback<&M::SetLightEnvNode>},
    {"Render LightEnv Intensity", &MakeKeyCallback<&M::SetLightEnvIntensity>},
    {"Render LightEnv Reflection Intensity", &MakeKeyCallback<&M::SetLightEnvReflectionIntensity>},
    {"Render Auto Focus Enable", &MakeKeyCallback<&M::SetAutoFocusEnable>},
    {"Render LOD Scale", &MakeKeyCallback<&M::SetLODScale>},
    {"Render Material Time", &MakeKeyCallback<&M::SetMaterialTime>},
};

// The value's type is deduced and becomes the type the key is stored with, so the arguments below
// are written with care: 1.0f makes a float key, int32_t(0) an integer key and String() a String
// key.
template <class T>
void SetDefault(PropertySet& set, const char* key, const T& value) {
    set.SetKeyValue<T>(Symbol(key), value);
}

} // namespace

// The text has to stay the same as the one in kBindings and BuildModuleProperties, since all three
// must name one key.
Symbol RenderObject_Mesh::MeshKey() {
    static const Symbol key("D3D Mesh");
    return key;
}

Symbol RenderObject_Mesh::MeshVisibilityKey(const D3DMesh& mesh) {
    return mesh.GetVisibilityKey();
}

// Fills the module's property set with its parent and its default values. A default has to have
// the type its setter takes: "Camera Facing Type", for example, holds a CameraFacingTypes and not
// a plain integer. A new key needs a line here for its default and a row in kBindings to reach the
// object.
void RenderObject_Mesh::BuildModuleProperties(PropertySet& set) {
    set.AddParent(Handle<PropertySet>(Symbol(kModuleParentName)));
    SetDefault(set, "D3D Mesh", Handle<D3DMesh>());
    SetDefault(set, "D3D Mesh List", DCArray<Handle<D3DMesh>>());
    SetDefault(set, "Camera Facing", false);
    SetDefault(set, "Camera Facing Type", CameraFacingTypes());
    SetDefault(set, "Render Global Scale", 1.0f);
    SetDefault(set, "Render Axis Scale", Vector3(1.0f, 1.0f, 1.0f));
    SetDefault(set, "Render Layer", int32_t(0));
    SetDefault(set, "Render Depth Test", true);
    SetDefault(set, "Render Depth Write", true);
    SetDefault(set, "Render Depth Write Alpha", false);
    SetDefault(set, "Render 3D Alpha", false);
    SetDefault(set, "Render Vertex Shader", String());
    SetDefault(set, "Render Pixel Shader", String());
    SetDefault(set, "Render Texture Overrides", Map<String, String>());
    SetDefault(set, "Render Lighting Groups", Map<Symbol, Symbol>());
    SetDefault(set, "Render Shadow Cast Group", Symbol());
    SetDefault(set, "Render Shadow Receive Group", Symbol());
    // Negative means that no constant alpha is set. With the multiplier's default of 1 the product
    // is -1, so IsAlphaOverrideActive returns false until the key is given a value of 0 or more.
    SetDefault(set, "Render Constant Alpha", -1.0f);
    SetDefault(set, "Render Color Write", true);
    SetDefault(set, "Render Force As Alpha", false);
    SetDefault(set, "Render Receive Shadows Intensity", false);
    // A default-constructed ZTestFunction holds 4, not 0.
    SetDefault(set, "Render Depth Test Function", ZTestFunction());
    SetDefault(set, "Render Share Skeleton With Agent", String());
    SetDefault(set, "Render Cull", true);
    SetDefault(set, "Cast Shadow", false);
    SetDefault(set, "Receive Shadows", true);
    SetDefault(set, "Receive Shadow Intensity", 1.0f);
    SetDefault(set, "High Quality Shadow", false);
    SetDefault(set, "Render Toon Outline", true);
    SetDefault(set, "Toon Outline Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    SetDefault(set, "Override Toon Outline Color", false);
    SetDefault(set, "Receive Shadows Decal", false);
    SetDefault(set, "Receive Shadows Doublesided", false);
    SetDefault(set, "Fog Override settings", false);
    SetDefault(set, "Fog Mesh Enabled", false);
    SetDefault(set, "Fog Mesh Color", Color(1.0f, 1.0f, 1.0f, 1.0f));
    SetDefault(set, "Fog Mesh Near Plane", 1.0f);
    SetDefault(set, "Fog Mesh Far Plane", 20.0f);
    SetDefault(set, "Motion Blur Enabled", true);
    SetDefault(set, "Render Sorted Alpha Ref", 0.5f);
    SetDefault(set, "Render FX Color Enabled", true);
    SetDefault(set, "Render Emission Color", Color(0.0f, 0.0f, 0.0f, 0.0f));
    SetDefault(set, "Render Color Correction", 0.0f);
    SetDefault(set, "Render Constant Alpha Multiply", 1.0f);
    SetDefault(set, "Render Ambient Occlusion Lightmap", 0.5f);
    SetDefault(set, "Render Rim Bump Scale", 1.0f);
    SetDefault(set, "Render Static", false);
    // The mask modes count from 1, so the default None is 1 and a zeroed value matches none of the
    // enumerators.
    EnumRenderMaskWrite maskWrite;
    SetDefault(set, "Render Mask Write", maskWrite);
    EnumRenderMaskTest maskTest;
    SetDefault(set, "Render Mask Test", maskTest);
    SetDefault(set, "Render Disable Light Bake", false);
    SetDefault(set, "Render Brush Scale", 1.0f);
    SetDefault(set, "Render Brush Near Detail Bias", 0.0f);
    SetDefault(set, "Render Brush Far Detail Bias", 0.0f);
    SetDefault(set, "Render Brush Scale By Vertex", false);
    SetDefault(set, "Render Brush Force Enable", false);
    SetDefault(set, "Render LightEnv Reflection Enable", false);
    SetDefault(set, "Render LightEnv Enable", false);
    SetDefault(set, "Render LightEnv Intensity", 1.0f);
    SetDefault(set, "Render LightEnv Reflection Intensity", 1.0f);
    SetDefault(set, "Render LightEnv Node", Symbol("Head"));
    SetDefault(set, "Force Write Linear Depth", false);
    SetDefault(set, "Render After Post-Effects", false);
    SetDefault(set, "Render Auto Focus Enable", false);
    SetDefault(set, "Render Material Time", 0.0f);
    SetDefault(set, "Render LOD Scale", 1.0f);
}

// Registers with the scene at once, before any agent is attached, so the scene may hold a mesh
// that has neither a mesh handle nor a transform from an agent yet. An object made without a scene
// skips this, and the destructor makes the same two checks.
RenderObject_Mesh::RenderObject_Mesh(Scene* scene)
    : RenderObjectInterface(scene, int32_t(kCategory_Mesh), ePlacement_End) {
    if (GetScene())
        if (RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get())
            service->RegisterRenderMesh(GetScene(), this, true);
}

// Leaves the scene's mesh set first, so that the scene does not keep a pointer to an object that
// is being taken apart.
RenderObject_Mesh::~RenderObject_Mesh() {
    if (GetScene())
        if (RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get())
            service->RegisterRenderMesh(GetScene(), this, false);
    // The legacy records' mixers go first; the instances' callbacks live on
    // the agent's set and the resources.
    mLegacyTextureAnimatedValues.Truncate(0);
    DestroyMeshInstances();
    // The callbacks were bound with this object's raw pointer and the agent's property set can
    // outlive it. Left in place, they would call setters on a destroyed object.
    RemoveKeyCallbacks();
}

// Takes effect once: a loaded mhAgentProperties marks the object as attached, and a second call
// returns without changing anything. An agent without properties is turned away as well, before
// any field is written.
void RenderObject_Mesh::AttachToAgent(const AgentBinding& agent) {
    if (!agent.mpProperties || mhAgentProperties.IsLoaded())
        return;
    mpAgent = agent.mpAgent;
    SetName(agent.mName);
    // The quality level is read here, at attachment, and stored with the object.
    mRenderQuality = GetRenderQualityLevel();
    mTransform = agent.mWorld;
    mWorldMatrix.ComposeRotationTranslation(mTransform.mRot, mTransform.mTrans);
    // The inverse is taken on the transform and then turned into a matrix, which avoids a general
    // matrix inversion. Both matrices hold rotation and translation only; the scale is kept apart
    // in mEffectiveScale.
    const Transform inverse = mTransform.Inverse();
    mInverseWorldMatrix.ComposeRotationTranslation(inverse.mRot, inverse.mTrans);
    // The transform above is a snapshot; listening to the node is how the object can hear of later
    // moves. An agent without a node keeps the snapshot.
    if (agent.mpNode)
        agent.mpNode->AddListener(this);
    PropertySet& properties = *agent.mpProperties;
    // The handles are stored before the keys are bound, so a setter that runs through a callback
    // finds them in place. RemoveKeyCallbacks also needs this handle to find the set again.
    mhAgentProperties = properties.GetHandle();
    mhSceneProperties = agent.mhSceneProperties;
    mhRuntimeProperties = agent.mhRuntimeProperties;
    BindRenderObjectKeys(properties, kBindings, this);
}

// Unbinds by owner: the pointer passed here must be the one AttachToAgent gave to
// BindRenderObjectKeys.
void RenderObject_Mesh::RemoveKeyCallbacks() { UnbindKeyCallbacks(mhAgentProperties, this); }

MetaClassDescription* RenderObject_Mesh::GetDescription() const {
    return ::GetMetaClassDescription<RenderObject_Mesh>();
}

// The cached alpha answer was worked out from the old mesh, so it goes back to unknown and
// HasAlphaBlendedTexture asks the new mesh. Setting the same handle again keeps both the cache and
// the prepared state.
void RenderObject_Mesh::SetD3DMesh(const Handle<D3DMesh>& mesh) {
    if (mesh == mhMesh)
        return;
    mhMesh = mesh;
    mMaterialAlpha = MaterialAlpha::eUnknown;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetD3DMeshList(const DCArray<Handle<D3DMesh>>& meshes) {
    // Compares length, contents and order, so the same meshes in another order count as a change.
    // The alpha cache is left alone because it depends on mhMesh only, not on this list.
    if (std::equal(meshes.begin(), meshes.end(), mMeshList.begin(), mMeshList.end()))
        return;
    mMeshList = meshes;
    mbPreparedToDraw = false;
}

// Compares exactly, unlike SetAxisScale, so even a tiny change of the global scale is applied.
void RenderObject_Mesh::SetGlobalScale(float scale) {
    if (scale == mObjectScale)
        return;
    mObjectScale = scale;
    UpdateScale();
}

void RenderObject_Mesh::SetAxisScale(const Vector3& scale) {
    // The distance is measured from the last scale that was applied, so small steps add up until
    // they pass the limit. The limit of 1e-8 is a distance of 0.0001: a step of 0.00005 on one
    // axis gives 2.5e-9 and is ignored, while 0.001 gives 1e-6 and is applied.
    const Vector3 delta = scale - mAxisScale;
    if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z < kAxisScaleEpsilonSquared)
        return;
    mAxisScale = scale;
    UpdateScale();
}

// The scale feeds both the object's constants and its render state.
void RenderObject_Mesh::UpdateScale() {
    // Axis scale (1, -2, 0.5) with global scale 1.5 gives (1.5, -3, 0.75). The maximum is taken
    // over absolute values, so the mirrored axis counts and mMaxScale is 3, which sets
    // mbScaleAboveOne.
    mEffectiveScale = Vector3(mAxisScale.x * mObjectScale, mAxisScale.y * mObjectScale, mAxisScale.z * mObjectScale);
    mMaxScale = std::max({std::fabs(mEffectiveScale.x), std::fabs(mEffectiveScale.y), std::fabs(mEffectiveScale.z)});
    mbScaleAboveOne = mMaxScale > 1.0f;
    SetRenderDirty(eDirty_ObjectConstants | eDirty_RenderState);
}

void RenderObject_Mesh::SetLightingGroups(const Map<Symbol, Symbol>& groups) {
    // The casts select the equality of the container that Map derives from. Equal contents end the
    // call here, so writing the same groups again does not cause the mesh to be prepared anew.
    if (static_cast<const Map<Symbol, Symbol>::Base&>(groups) == static_cast<const Map<Symbol, Symbol>::Base&>(mLightGroups))
        return;
    mLightGroups = groups;
    mbPreparedToDraw = false;
}

// Clears the prepared state and marks nothing dirty, as SetShadowReceiveGroup does: a change of
// group takes effect through preparing the mesh again, not through refreshed constants. Symbols
// fold case, so a name that differs only in case is no change.
void RenderObject_Mesh::SetShadowCastGroup(const Symbol& group) {
    if (group == mShadowCastGroup)
        return;
    mShadowCastGroup = group;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetShadowReceiveGroup(const Symbol& group) {
    if (group == mShadowReceiveGroup)
        return;
    mShadowReceiveGroup = group;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetConstantAlpha(float alpha) {
    // All negative values are stored as -1, so going from -0.5 to -3 is no change and marks
    // nothing dirty.
    const float stored = alpha < 0.0f ? -1.0f : alpha;
    if (stored == mAlphaStreamValue)
        return;
    mAlphaStreamValue = stored;
    // Zero counts as set: it is a fully transparent override, not a missing one.
    mbConstantAlpha = stored >= 0.0f;
    UpdateAlphaOverride();
}

void RenderObject_Mesh::SetConstantAlphaMultiply(float multiply) {
    if (multiply == mAlphaMultiply)
        return;
    mAlphaMultiply = multiply;
    UpdateAlphaOverride();
}

// The override counts only while the product is at least 0 and below 1. Alpha 0.5 with multiplier
// 1 is active; 0.8 with 1.5 gives 1.2 and is not, and neither is exactly 1. The flag is tested as
// well because the unset value -1 with a negative multiplier, say -0.5, would give 0.5 and pass
// the range test.
bool RenderObject_Mesh::IsAlphaOverrideActive() const {
    const float alpha = mAlphaStreamValue * mAlphaMultiply;
    return mbConstantAlpha && alpha >= 0.0f && alpha < 1.0f;
}

// The material instances read the override at their next draw.
void RenderObject_Mesh::UpdateAlphaOverride() {
    SetRenderDirty(eDirty_ObjectConstants | eDirty_RenderState);
}

void RenderObject_Mesh::SetDepthTestFunction(ZTestFunction function) {
    StoreAndMark(mZFunc, function, eDirty_RenderState);
}

// Receiving shadows concerns the scene as well as this object, so after marking its own lighting
// dirty the object has the scene's shadow layers rebuilt. The early return spares the scene that
// work when the value has not changed. Without a scene or service only the object's own state
// changes.
void RenderObject_Mesh::SetReceiveShadows(bool bOn) {
    if (bOn == mbReceiveShadowsNew)
        return;
    mbReceiveShadowsNew = bOn;
    SetRenderDirty(eDirty_Lighting);
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (service && GetScene())
        service->InvalidateLighting(GetScene());
}

// Has no test for an unchanged value, so the service is told on every call and has to accept the
// same object and state twice.
void RenderObject_Mesh::SetAutoFocusEnable(bool bOn) {
    mbAutoFocus = bOn;
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (service && GetScene())
        service->SetAutoFocusObject(GetScene(), this, bOn);
}

void RenderObject_Mesh::SetEmissionColor(const Color& color) {
    // The lighting reads the colour only; its alpha is kept, not announced.
    const bool bColourChanged =
        color.r != mConstantEmission.r || color.g != mConstantEmission.g || color.b != mConstantEmission.b;
    mConstantEmission = color;
    if (bColourChanged)
        SetRenderDirty(eDirty_Lighting);
}

namespace {
// One switch shared by all mesh render objects; DrawBounds combines it with the object's own
// mbShowBounds, so either is enough to show the box.
bool gbShowAllBounds = false;
}

void RenderObject_Mesh::SetShowAllBounds(bool bShow) { gbShowAllBounds = bShow; }

void RenderObject_Mesh::DrawBounds(RenderView& view, const Transform& world) const {
    // Without a computed box there is nothing to draw, even when the bounds are switched on.
    if (!(mbShowBounds || gbShowAllBounds) || !mbHasBoundingBox)
        return;
    DrawSettings3D settings;
    settings.mpName = "Mesh Bounds";
    settings.SetBlendMode(eBlendMode_Normal);
    settings.mColor = Color(1.0f, 0.55f, 0.1f, 1.0f);
    // The box corners are passed in local coordinates and this matrix places them. It carries
    // rotation and translation only, so no scale is applied on this path.
    settings.mWorldMatrix.ComposeRotationTranslation(world.mRot, world.mTrans);
    DrawBox(view, settings, kDebugDrawOutline, mLocalBoundingBox.mMin, mLocalBoundingBox.mMax);
}

void RenderObject_Mesh::CollectResources(MetaCollectResourcesRecord& collector) {
    // The loop below walks mMeshInstanceList, so the instances have to be in place first.
    EnsureMeshInstances();
    for (const MeshInstance& instance : mMeshInstanceList) {
        const Handle<D3DMesh>& mesh = instance.mhD3DMesh;
        if (mesh.IsEmpty())
            continue;
        // The record is added before the object is asked for, so a mesh that fails to load is
        // still reported as a resource. Only a loaded mesh can go on to report the resources it
        // uses itself.
        collector.mInfos.insert(mesh.GetHandleObjectInfo());
        // Get marks the record used this frame and loads a missing object.
        if (D3DMesh* const loaded = mesh.Get())
            PerformMetaOperationDefault(loaded, GetMetaClassDescription<D3DMesh>(), nullptr, eMetaOpCollectResources,
                                        &collector);
    }
}

// Answers from a three-state cache so that the mesh's materials are examined only when the state
// is unknown. Forcing alpha wins without touching the cache, so the mesh's own answer is still
// there when the force is switched off.
bool RenderObject_Mesh::HasAlphaBlendedTexture() {
    if (mbForceAsAlpha)
        return true;
    if (mMaterialAlpha == MaterialAlpha::eUnknown) {
        const D3DMesh* const mesh = mhMesh.Get();
        // A mesh that does not load counts as not blended, and that answer is cached too until the
        // state is set to unknown again, as SetD3DMesh does.
        mMaterialAlpha = mesh && mesh->HasAlphaBlendedMaterial() ? MaterialAlpha::eBlended : MaterialAlpha::eNone;
    }
    return mMaterialAlpha == MaterialAlpha::eBlended;
}

// Because this operator is noexcept, a new expression that gets null from it skips the constructor
// and yields null. Callers have to test the result, which is null when there is no pool.
void* RenderObject_Mesh::operator new(size_t size) noexcept {
    // Checked inside a member function because the class is complete there and its size is known.
    static_assert(sizeof(RenderObject_Mesh) <= kPoolBlockSize, "a mesh render object must fit a pool block");
    BlockPool* const pool = MeshPool();
    return pool ? pool->Alloc(uint32_t(size), "RenderObject_Mesh") : nullptr;
}

// Accepts null. Any other block must have come from the operator above, since it goes back to the
// same pool.
void RenderObject_Mesh::operator delete(void* block) noexcept {
    if (BlockPool* const pool = MeshPool(); pool && block)
        pool->Free(block);
}

namespace {

// Where the Base part of a Derived object starts.
template <class Derived, class Base>
uint32_t BaseOffsetIn() {
    // offsetof cannot name a base class, so the offset is measured by converting a pointer. The
    // buffer only provides an aligned, non-null address, as a null pointer would convert to null
    // and lose the offset; no Derived object is made in it. If Base lay 16 bytes into Derived, the
    // result would be 16. Base must not be a virtual base, because finding one reads the object
    // itself.
    alignas(Derived) static const char probe[sizeof(Derived)] = {};
    const Derived* const derived = reinterpret_cast<const Derived*>(probe);
    return uint32_t(reinterpret_cast<const char*>(static_cast<const Base*>(derived)) - probe);
}

} // namespace

const MetaObjectOperations* MetaClassBuilder<RenderObject_Mesh>::GetObjectOperations() {
    return &RenderObjectOperations<RenderObject_Mesh>::kTable;
}

// Adapts the meta system's untyped call to the member function, so object must point at a
// RenderObject_Mesh and collector at a MetaCollectResourcesRecord. If either is null nothing is
// collected, and the call still reports success.
int32_t MetaClassBuilder<RenderObject_Mesh>::CollectResources(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void* collector) {
    if (object && collector)
        static_cast<RenderObject_Mesh*>(object)->CollectResources(*static_cast<MetaCollectResourcesRecord*>(collector));
    return eMetaOp_Succeed;
}

// The list order is the stored order (not the fields' order), and the light
// group instances are listed twice, as the stored version records have them.
void MetaClassBuilder<RenderObject_Mesh>::Build(MetaClassDescription& description) {
    using R = RenderObject_Mesh;
    // Static, so the operation records outlive this call.
    static MetaOperationDescription handleWalk{};
    static MetaOperationDescription collect{};
    ContainerMeta::Install(description, handleWalk, eMetaOpFloatPass, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, collect, eMetaOpCollectResources, &CollectResources);
    // One slot for each row of the layout below, including the base class and both listings of
    // mLightGroupInstances. A new row needs this number raised, or the assertion at the end stops
    // the build.
    static MetaMemberDescription members[43];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Types used by several rows are looked up once here; the others are fetched in their own row.
    MetaClassDescription* const boolType = GetMetaClassDescription<bool>();
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();
    MetaClassDescription* const colorType = GetMetaClassDescription<Color>();
    MetaClassDescription* const lightGroupsType = GetMetaClassDescription<DCArray<LightGroupInstance>>();
    // Each row pairs a member's text with its offset, flags and type. The texts follow the field
    // names letter for letter, including the spelling in mbRecieveShadowsDecal. Offsets are taken
    // from the class, so fields may move within it without a change here, but rows may not change
    // their order.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_RenderObjectInterface", BaseOffsetIn<R, RenderObjectInterface>(), MemberFlag_BaseClass,
         GetMetaClassDescription<RenderObjectInterface>()},
        {"mMeshInstanceList", META_MEMBER_OFFSET(R, mMeshInstanceList), 0,
         GetMetaClassDescription<DCArray<R::MeshInstance>>()},
        {"mTextureInstances", META_MEMBER_OFFSET(R, mTextureInstances), 0,
         GetMetaClassDescription<DCArray<R::TextureInstance>>()},
        {"mLightGroupInstances", META_MEMBER_OFFSET(R, mLightGroupInstances), 0, lightGroupsType},
        {"mbDraw", META_MEMBER_OFFSET(R, mbDraw), 0, boolType},
        {"mLODScale", META_MEMBER_OFFSET(R, mLODScale), 0, floatType},
        {"mbCameraFacing", META_MEMBER_OFFSET(R, mbCameraFacing), 0, boolType},
        {"mCamFacingType", META_MEMBER_OFFSET(R, mCamFacingType), 0, GetMetaClassDescription<CameraFacingTypes>()},
        {"mbZTest", META_MEMBER_OFFSET(R, mbZTest), 0, boolType},
        {"mbZWrite", META_MEMBER_OFFSET(R, mbZWrite), 0, boolType},
        {"mbZWriteAlpha", META_MEMBER_OFFSET(R, mbZWriteAlpha), 0, boolType},
        {"mbZ3DAlpha", META_MEMBER_OFFSET(R, mbZ3DAlpha), 0, boolType},
        {"mZFunc", META_MEMBER_OFFSET(R, mZFunc), 0, GetMetaClassDescription<ZTestFunction>()},
        {"mbColorWrite", META_MEMBER_OFFSET(R, mbColorWrite), 0, boolType},
        {"mbCulling", META_MEMBER_OFFSET(R, mbCulling), 0, boolType},
        {"mbShowNormals", META_MEMBER_OFFSET(R, mbShowNormals), 0, boolType},
        {"mbShowTangents", META_MEMBER_OFFSET(R, mbShowTangents), 0, boolType},
        {"mbShowBitangents", META_MEMBER_OFFSET(R, mbShowBitangents), 0, boolType},
        {"mbShowBounds", META_MEMBER_OFFSET(R, mbShowBounds), 0, boolType},
        {"mObjectScale", META_MEMBER_OFFSET(R, mObjectScale), 0, floatType},
        {"mAxisScale", META_MEMBER_OFFSET(R, mAxisScale), 0, GetMetaClassDescription<Vector3>()},
        {"mSharedSkeletonAgentName", META_MEMBER_OFFSET(R, mSharedSkeletonAgentName), 0,
         GetMetaClassDescription<Symbol>()},
        {"mbPreparedToDraw", META_MEMBER_OFFSET(R, mbPreparedToDraw), 0, boolType},
        {"mbCastShadows", META_MEMBER_OFFSET(R, mbCastShadows), 0, boolType},
        {"mbReceiveShadowsNew", META_MEMBER_OFFSET(R, mbReceiveShadowsNew), 0, boolType},
        {"mbRecieveShadowsDecal", META_MEMBER_OFFSET(R, mbRecieveShadowsDecal), 0, boolType},
        {"mbRecieveShadowsDoublesided", META_MEMBER_OFFSET(R, mbRecieveShadowsDoublesided), 0, boolType},
        {"mRecShadowsIntensity", META_MEMBER_OFFSET(R, mRecShadowsIntensity), 0, floatType},
        {"mbConstantAlpha", META_MEMBER_OFFSET(R, mbConstantAlpha), 0, boolType},
        {"mbRenderToonOutline", META_MEMBER_OFFSET(R, mbRenderToonOutline), 0, boolType},
        {"mbOverrideToonOutlineColor", META_MEMBER_OFFSET(R, mbOverrideToonOutlineColor), 0, boolType},
        {"mToonOutlineColor", META_MEMBER_OFFSET(R, mToonOutlineColor), 0, colorType},
        {"mAlphaStreamValue", META_MEMBER_OFFSET(R, mAlphaStreamValue), 0, floatType},
        {"mAlphaMultiply", META_MEMBER_OFFSET(R, mAlphaMultiply), 0, floatType},
        {"mbForceAsAlpha", META_MEMBER_OFFSET(R, mbForceAsAlpha), 0, boolType},
        {"mbHasGlow", META_MEMBER_OFFSET(R, mbHasGlow), 0, boolType},
        {"mbHasAlpha", META_MEMBER_OFFSET(R, mbHasAlpha), 0, boolType},
        {"mbFXColorActive", META_MEMBER_OFFSET(R, mbFXColorActive), 0, boolType},
        {"mConstantEmission", META_MEMBER_OFFSET(R, mConstantEmission), 0, colorType},
        {"mLightGroupInstances", META_MEMBER_OFFSET(R, mLightGroupInstances), 0, lightGroupsType},
        {"mLightGroups", META_MEMBER_OFFSET(R, mLightGroups), 0, GetMetaClassDescription<Map<Symbol, Symbol>>()},
        {"mDebugRender", META_MEMBER_OFFSET(R, mDebugRender), 0, GetMetaClassDescription<EnumMeshDebugRenderType>()},
        {"mbDebugRenderBoneBounds", META_MEMBER_OFFSET(R, mbDebugRenderBoneBounds), 0, boolType},
    };
#pragma GCC diagnostic pop
    // Compares the two lengths at compile time, because AddMembers gets one count for both arrays.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// Describes one entry of mMeshInstanceList in the same way as the owning class: a static member
// array, a layout of equal length and a single call that joins them. There is no base-class row
// here and no operation is installed.
void MetaClassBuilder<RenderObject_Mesh::MeshInstance>::Build(MetaClassDescription& description) {
    using I = RenderObject_Mesh::MeshInstance;
    // Must match the number of rows in the layout, which the assertion below enforces.
    static MetaMemberDescription members[8];
    MetaClassDescription* const boolType = GetMetaClassDescription<bool>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mhD3DMesh", META_MEMBER_OFFSET(I, mhD3DMesh), 0, GetMetaClassDescription<Handle<D3DMesh>>()},
        {"mhSceneProperties", META_MEMBER_OFFSET(I, mhSceneProperties), 0,
         GetMetaClassDescription<HandleLock<PropertySet>>()},
        {"mBoundingSphere", META_MEMBER_OFFSET(I, mBoundingSphere), 0, GetMetaClassDescription<Sphere>()},
        {"mBoundingBox", META_MEMBER_OFFSET(I, mBoundingBox), 0, GetMetaClassDescription<BoundingBox>()},
        {"mLODs", META_MEMBER_OFFSET(I, mLODs), 0,
         GetMetaClassDescription<DCArray<RenderObject_Mesh::MeshLODInstance>>()},
        {"mVertexAnimationInstances", META_MEMBER_OFFSET(I, mVertexAnimationInstances), 0,
         GetMetaClassDescription<DCArray<RenderObject_Mesh::VertexAnimationInstance>>()},
        {"mbDeformable", META_MEMBER_OFFSET(I, mbDeformable), 0, boolType},
        {"mbVisible", META_MEMBER_OFFSET(I, mbVisible), 0, boolType},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
