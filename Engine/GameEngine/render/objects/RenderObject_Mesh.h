#pragma once

// An agent's mesh render object. An agent whose property set inherits
// "module_renderable.prop" gets one in its scene's render list (kind 1,
// appended) and among the objects of its node under the empty name. Every
// setting comes from the agent's keys: attaching binds each key to its
// setter and delivers every current value once, so the key values replace
// the constructor values at once. A setter compares, and only on a change
// stores and raises the dirty bits its key names; the draw-time rebuilds
// read them. The object keeps one mesh instance per distinct loaded resource
// named by "D3D Mesh" and "D3D Mesh List" (RenderObject_MeshInstances.cpp):
// a change of those keys clears the prepared state, and the next
// PrepareToDraw builds the instances again when the set of resources
// differs. Destruction tears the instances down and removes every key
// callback the object owns.
//
// Older animation data animates the textures of the materials directly
// (RenderObject_MeshLegacyAnimation.cpp): the animation manager hands the
// object values of the legacy texture kinds, which it mixes per texture and
// writes as keys into the agent's runtime set, where the materials read
// them. Main thread only.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Sphere.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/SharedParameterBufferCache.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/render/objects/K3MaterialInstance.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/MeshDrawRecords.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Agent;
class AnimationManager;
class AnimationValueInterfaceBase;
class Camera;
class K3Texture;
class LightInstance;
class PlaybackController;
struct MetaCollectResourcesRecord;
class PropertySet;
class RenderFrameContext;
struct RenderView;
class Skeleton;
struct RenderSceneCamera;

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

    // ---- Run-time records of the mesh instances (never stored) ----------------------------
    // One per distinct (usage key, texture) among the texture references of
    // the object's resources, built with the mesh instances.
    struct TextureInstance {
        // Not counted: the owner outlives its records.
        RenderObject_Mesh* mpOwner = nullptr;
        // Unions of the boxes and spheres of the mesh parts using the texture.
        BoundingBox mBoundingBox;
        Sphere mBoundingSphere;
        // The reference's texture type; -1 in a fresh record.
        int32_t mUsageKey = -1;
        Handle<K3Texture> mhTexture;
        // The loaded texture once resolved.
        K3Texture* mpTexture = nullptr;
        float mMaxTexelDensity = 0.0f;
    };

    // One per batch of a level. A copy is bitwise: it shares the binding
    // table its group points at.
    struct TriangleSetInstance {
        static constexpr int32_t kPassCount = 9;

        uint32_t mRenderFlags = 0;
        // The set's entry in the shared parameter-buffer cache; empty while none.
        SharedParameterBufferHandle mSharedParameterRef;
        // Points into the level's binding storage; does not own it.
        K3EffectParameterGroup mParameterGroup;
        K3RenderStateBlock mRenderState = K3RenderStateBlock::kDefault;
        uint32_t mPassPrograms[kPassCount] = {};
        int32_t mLightGroupIndex = -1;
        uint32_t mDirtyMask = eDirty_All;
    };

    // One per level of detail of a resource. Its triangle sets point into
    // its own binding storage, so a copy (or a move) duplicates or takes the
    // storage and points the copied sets at it.
    class MeshLODInstance {
    public:
        MeshLODInstance() = default;
        ~MeshLODInstance() { FreeBindingStorage(); }
        MeshLODInstance(const MeshLODInstance& other);
        MeshLODInstance(MeshLODInstance&& other) noexcept;
        MeshLODInstance& operator=(const MeshLODInstance& other);
        MeshLODInstance& operator=(MeshLODInstance&& other) noexcept;

        // Replaces the storage with a zeroed block; false without memory.
        bool AllocateBindingStorage(uint32_t bytes);
        void FreeBindingStorage();
        uint8_t* GetBindingStorage() const { return mpParameterBindingStorage; }
        uint32_t GetBindingStorageSize() const { return mParameterBindingStorageSize; }

        BoundingBox mBoundingBox;
        Sphere mBoundingSphere;
        DCArray<TriangleSetInstance> mTriangleSets;
        // The level's vertex state index: which state of the instance it draws with.
        int32_t mLODValue = 0;

    private:
        // Copies the other's sets and storage, rebasing the groups.
        void CopyFrom(const MeshLODInstance& other);

        uint8_t* mpParameterBindingStorage = nullptr;
        uint32_t mParameterBindingStorageSize = 0;
    };

    // Element k: the skeleton index of the bone named by entry k of a palette.
    struct BonePaletteInstance : public DCArray<int32_t> {};

    // One per texture of the mesh's materials that older animation data
    // animates. Each mixer stays null until a value of its slot arrives; a
    // copy shares the mixers.
    struct LegacyTextureAnimatedValues {
        static constexpr int32_t kChannelCount = 13;
        // The texture-transform components, in the materials' order.
        enum Channel : int32_t {
            eChannel_MoveU, eChannel_MoveV, eChannel_ScaleU, eChannel_ScaleV, eChannel_ScaleOriginU,
            eChannel_ScaleOriginV, eChannel_ShearU, eChannel_ShearV, eChannel_ShearOriginU, eChannel_ShearOriginV,
            eChannel_RotateOriginU, eChannel_RotateOriginV, eChannel_Rotate,
        };
        // The slots past the channels.
        static constexpr int32_t kSlotTexture = kChannelCount;
        static constexpr int32_t kSlotVisible = kChannelCount + 1;
        static constexpr int32_t kSlotNone = -1;
        // A texture name drives the texture key only from this contribution on.
        static constexpr float kMinTextureContribution = 0.5f;
        // A visibility applies only from this weight on.
        static constexpr float kMinVisibleWeight = 0.5f;

        // The slot a value kind drives: a channel, kSlotTexture,
        // kSlotVisible, or kSlotNone for any other kind.
        static int32_t GetSlotForKind(uint32_t kind);
        // The component's name in key names ("Move U", ...).
        static const char* GetChannelName(int32_t channel);
        // The texture mixer's text when it contributes at least
        // kMinTextureContribution, else the fallback (also without a mixer).
        String GetTextureName(const String& fallback) const;

        Symbol mName;
        Symbol mKeyPrefix;
        std::shared_ptr<AnimationMixer<float>> mChannelMixers[kChannelCount];
        std::shared_ptr<AnimationMixer<String>> mTextureMixer;
        std::shared_ptr<AnimationMixer<bool>> mVisibleMixer;
        // The last mixed value of each channel; Scale U and V start at 1.
        float mChannelValues[kChannelCount] = {0.0f, 0.0f, 1.0f, 1.0f};
        bool mVisible = true;
    };

    // The instance's own clone of a resource's vertex state.
    struct MeshVertexStateInstance {
        Ptr<K3MeshVertexState> mpState;
    };

    // Vertex animation values applied to one resource, filled by the
    // animation manager; empty until it does. The record owns both values
    // and deletes them: a move hands them over, a copy holds clones of its
    // own, so no two records ever hold the same value.
    struct VertexAnimationInstance {
        VertexAnimationInstance() = default;
        ~VertexAnimationInstance() { Release(); }
        VertexAnimationInstance(const VertexAnimationInstance& other) { CloneFrom(other); }
        VertexAnimationInstance(VertexAnimationInstance&& other) noexcept
            : mpFirst(other.mpFirst), mpSecond(other.mpSecond) {
            other.mpFirst = nullptr;
            other.mpSecond = nullptr;
        }
        VertexAnimationInstance& operator=(const VertexAnimationInstance& other) {
            if (&other != this) {
                Release();
                CloneFrom(other);
            }
            return *this;
        }
        VertexAnimationInstance& operator=(VertexAnimationInstance&& other) noexcept;
        // Clones of the other's values (null where it has none, or where
        // the heap refuses).
        void CloneFrom(const VertexAnimationInstance& other);
        // Deletes both values.
        void Release();

        AnimationValueInterfaceBase* mpFirst = nullptr;
        AnimationValueInterfaceBase* mpSecond = nullptr;
    };

    // The run-time side of one resource on this agent. Its key callback
    // targets the record itself, so the instance list never grows while
    // instances are set up (it is reserved first).
    // A copy refers to the same resources (each handle counts one more
    // reference, each handle lock takes a lock of its own) and copies every
    // array with its element's copy. A move is a copy that also takes the
    // vertex animation records over.
    struct MeshInstance {
        MeshInstance() = default;
        ~MeshInstance() = default;
        MeshInstance(const MeshInstance&) = default;
        MeshInstance& operator=(const MeshInstance&) = default;
        MeshInstance(MeshInstance&&) noexcept = default;
        MeshInstance& operator=(MeshInstance&&) noexcept = default;

        void SetVisible(bool bVisible) { mbVisible = bVisible; }

        Sphere mBoundingSphere;
        BoundingBox mBoundingBox;
        Handle<D3DMesh> mhD3DMesh;
        HandleLock<PropertySet> mhSceneProperties;
        // A parent of the scene properties while the instance is set up.
        HandleLock<PropertySet> mhMeshProperties;
        DCArray<MeshLODInstance> mLODs;
        DCArray<MeshVertexStateInstance> mVertexStates;
        DCArray<int32_t> mTextureIndices;
        DCArray<int32_t> mMaterialIndices;
        // Moved with the instance (its list grows, or an instance before it
        // is removed) rather than cloned.
        DCArray<VertexAnimationInstance> mVertexAnimationInstances;
        DCArray<BonePaletteInstance> mBonePaletteInstances;
        Handle<Skeleton> mhBoundSkeleton;
        // With skinning data: the skinned buffer of the clones and the bone
        // map, one skeleton index per bone of the resource's first palette.
        K3MeshCPUSkinningTarget mSkinningTarget;
        bool mbDeformable = false;
        bool mbSetUp = false;
        bool mbVisible = true;
    };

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
        // The set of the scene's record of the agent: each set-up resource's
        // mesh property set becomes its parent.
        Handle<PropertySet> mhSceneProperties;
        // The agent's runtime set, where legacy texture animation writes.
        Handle<PropertySet> mhRuntimeProperties;
    };
    // Takes the agent's name, the render quality and the agent's placement,
    // listens to its node, binds the object's setters to the agent's keys
    // and delivers their values. Once only; nothing without a property set.
    void AttachToAgent(const AgentBinding& agent);
    Agent* GetAgent() const { return mpAgent; }

    void* GetConcreteObject() override { return this; }
    MetaClassDescription* GetDescription() const override;
    void NodeInvalidated() override { mTransformUpdates = 2; }
    // Brings the mesh instances in line with the keys.
    void PrepareToDraw(const RenderObjectFrameContext& context) override;

    // ---- Mesh instances (RenderObject_MeshInstances.cpp) ---------------------------------
    // Nothing while prepared; otherwise becomes prepared and, when the set
    // of loaded resources named by the keys differs from the instances',
    // tears every instance down and builds one per distinct resource: "D3D
    // Mesh" first, then the list in order, skipping repeats.
    void EnsureMeshInstances();
    // Fills the instance's bone maps for the skeleton: one skeleton index
    // per palette entry (-1 for a bone the skeleton lacks), or the CPU
    // skinning bone map from the first palette. Once per skeleton handle,
    // even when nothing could be built.
    void BindBoneMaps(MeshInstance& instance, const Handle<Skeleton>& skeleton);
    // The object's bounds from its set-up instances.
    void RecomputeBounds();
    // The resource of the first instance; empty without one.
    Handle<D3DMesh> GetFirstMeshHandle() const;
    const DCArray<MeshInstance>& GetMeshInstances() const { return mMeshInstanceList; }
    DCArray<MeshInstance>& GetMeshInstances() { return mMeshInstanceList; }

    // ---- Materials and textures (RenderObject_MeshMaterials.cpp) --------------------------
    using PropertySetHandles = Set<Handle<PropertySet>, std::less<Handle<PropertySet>>>;
    // What the mip requests need of the frame's nearest camera.
    struct TextureMipCamera {
        Vector3 mPosition;
        float mHorizontalFieldOfView = 1.0f;   // radians
        float mViewportWidth = 1.0f;           // pixels
    };
    // Below this distance change (and above the one below) the last mip
    // requests still hold.
    static constexpr float kTextureDistanceHold = 0.5f;
    static constexpr float kTextureDistanceSlack = 0.001f;
    // Asks for every mip the texture has.
    static constexpr float kAllMips = 1024.0f;

    // One material instance per distinct material of the set-up instances'
    // resources, each instance's mMaterialIndices pointing at them, then
    // their parameter blocks laid out. The instances join `owners`, whose
    // key callbacks the caller runs once the rebuild is done.
    void BuildMaterialInstances(Set<void*>& owners);
    int32_t FindOrAddMaterialInstance(const Handle<PropertySet>& agentProperties, const K3MeshMaterial& reference);
    // Lays the instances' blocks out in one storage, makes their materials'
    // runtime sets the parents of the scene set and adds each instance's
    // callback owner to `owners`.
    void SetUpMaterialParameters(PropertySet* sceneProperties, Set<void*>& owners);
    // Sets every instance up again (render quality, owner alpha, overrides);
    // on a change the parameters are laid out again.
    void RefreshMaterialInstances();
    void ReleaseMaterialInstances();
    int32_t GetMaterialInstanceCount() const { return int32_t(mMaterialInstances.size()); }
    K3MaterialInstance& GetMaterialInstance(int32_t index) const { return *mMaterialInstances[size_t(index)]; }
    const PropertySetHandles& GetMaterialPropertySets() const { return mMaterialPropertySets; }
    K3EffectParameterBuffer* GetMaterialParameters() const { return mpMaterialParameters.Get(); }

    void BuildTextureInstances();
    int32_t FindOrAddTextureInstance(const K3MeshTexture& reference);
    void ReleaseTextureInstances();
    const DCArray<TextureInstance>& GetTextureInstances() const { return mTextureInstances; }

    // Scripts' overrides: every slot whose mesh texture has the name, or
    // whose usage mask has the bit, draws the texture. They are kept, and
    // outlast rebuilt material instances and changes of "Render Texture
    // Overrides", until ClearAllTextureOverrides drops every override.
    void OverrideTextureByName(const Handle<K3Texture>& texture, Symbol name);
    void OverrideTextureByFlag(const Handle<K3Texture>& texture, int32_t bit);
    void ClearAllTextureOverrides();
    // True when some reference of a loaded resource maps to the instance and
    // every such reference lists the material among its overrides.
    bool MaterialQuery(K3MaterialInstance* instance, const Handle<PropertySet>& material) override;

    // Queues a mip request per texture for the distance from the camera;
    // nothing while the distance moved less than kTextureDistanceHold since
    // the last requests and the textures are unchanged.
    void UpdateTextureMips(RenderFrameContext& frame, bool bVisible, const TextureMipCamera& camera);
    // Stamps the textures' handles used this frame; with bRequireAll every
    // mip is asked for.
    void TouchTextures(RenderFrameContext& frame, bool bRequireAll);
    float GetTextureDistance() const { return mTextureDistance; }

    // ---- Legacy texture animation (RenderObject_MeshLegacyAnimation.cpp) -----------------
    // The animation manager's entry for values of kinds 16 to 31. A value
    // joins the record of the texture it names, made when a material knows
    // that texture, in the mixer of its kind's slot (made on first use
    // through operation 7 of the value's type). A new record takes its key
    // prefix from the first material instance whose compiled data names the
    // texture. False for an unnamed value, an unknown texture or a kind that
    // drives no slot.
    bool AddLegacyTextureAnimatedValue(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value);
    // The manager's entry for kinds 64 to 96: the mesh takes none.
    bool AddOtherAnimatedValue(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value);
    // Drops the value from every mixer (its animation goes).
    void RemoveAnimatedValue(const AnimationValueInterfaceBase* value);
    // Once per update: every mixer of every record, then the vertex
    // animation values of every mesh instance, get ready.
    void PrepareAnimatedValues(AnimationManager* manager);
    // After mixing: each record's mixed channels, texture and visibility
    // go into the runtime set as keys "<prefix> - <component>", "<prefix> -
    // Texture" and "<prefix> - Visible". Nothing without a loaded runtime set.
    void ApplyLegacyTextureAnimation();
    const DCArray<LegacyTextureAnimatedValues>& GetLegacyTextureAnimatedValues() const {
        return mLegacyTextureAnimatedValues;
    }

    // ---- Frame update and view culling (RenderObject_MeshRender.cpp) --------------------
    // Once per frame: transform, skeleton and bounds, culling per view, the
    // dirty handlers, lights, materials and textures, then every mesh
    // instance submitted to the accepting views.
    void Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) override;
    // A mesh that does not draw skips its frame update entirely.
    void SetDraw(bool bOn) { mbDraw = bOn; }
    // Takes the agent's placement when the transform still counts updates
    // (after construction, a node change or a bone attachment): notifies the
    // light-group instances that must gather again and rebuilds the world
    // matrices, keeping the old one as the previous.
    void UpdateTransform(const Transform& transform);
    // Binds the bone maps, poses `skeletonAgent`'s skeleton (root bones only
    // with bRootOnly) and brings the skinned box along: moved with the root
    // in root-only mode, else grown from the bones' bounds. Once per frame
    // unless forced; the time it takes goes to the frame's profile slot.
    void UpdateSkeletonAndBounds(Agent& skeletonAgent, bool bRootOnly, bool bForce, int32_t frame);
    // Grows `box` by the bounding spheres of the instance's bones that have
    // one, placed by their skinning matrices; answers how many contributed.
    int32_t ComputeBoneBounds(const MeshInstance& instance, const Matrix4* matrices, uint32_t matrixCount,
                              BoundingBox& box) const;
    // The agent whose skeleton instance the object poses ("Share Skeleton
    // With Agent" first, then its own); null without one or without the
    // skeleton service.
    Agent* GetSkeletonAgent() const;
    // For the scene and the shadows: the bounding-sphere centre in the world,
    // and the skinned box's corners scaled and placed in the world with
    // their average (the skeleton brought up to date first).
    Vector3 GetWorldBoundsCenter() const;
    // The local bounding sphere placed in the world, its radius grown by the
    // largest axis scale.
    Sphere GetWorldBoundingSphere() const;
    void GetWorldBoundingCorners(Vector3& outCentre, Vector3 (&outCorners)[8]);
    // The rotation of a camera-facing object's block: 0 the camera's own
    // turned half about Y, 1 upright (turning about world Y only), 2 about
    // the object's own up axis.
    static void ComputeCameraFacingRotation(int32_t type, const Quaternion& camera, const Quaternion& object,
                                            Matrix4& out);
    // The velocity pass keeps going for a camera that did not cut: it moved
    // no more than its threshold and turned by no more than its angle.
    static bool IsCameraContinuous(const RenderSceneCamera& camera);
    // What the last Render handed on, kept for inspection.
    struct FrameRecord {
        static constexpr int32_t kViewCount = 4;
        int32_t mFrame = -1;       // the frame of the last Render that got past the views
        int32_t mViewCount = 0;    // accepting views; the first kViewCount are kept
        const RenderView* mpViews[kViewCount] = {};
        float mDepths[kViewCount] = {};
        uint32_t mFlags[kViewCount] = {};
        bool mbFogOverride = false;
        int32_t mSubmitted = 0;    // mesh instances handed to the submission
        MeshDrawBlock mBlock;
        MeshLODMetric mMetric;
    };
    const FrameRecord& GetLastFrameRecord() const { return mLastFrame; }
    bool IsSeenByMainView() const { return mbSeenByMainView; }
    int32_t GetMotionBlurHold() const { return mMotionBlurHold; }
    K3EffectParameterBuffer* GetObjectParameters() const { return mpObjectParameters.Get(); }
    // Frames the velocity pass stays off after a camera cut.
    static constexpr int32_t kMotionBlurHoldFrames = 40;
    // (frame update: end)

    // ---- Draw submission (RenderObject_MeshSubmit.cpp) -----------------------------------
    // The instance's chosen level drawn into the passes of every accepting
    // view. `skinningMatrices` are the skeleton's (null without one).
    void SubmitMeshInstance(RenderFrameContext& frame, const char* label, MeshInstance& instance,
                            const MeshDrawBlock& block, const MeshViewRecord* records, int32_t recordCount,
                            const MeshLODMetric& metric, const Matrix4* skinningMatrices,
                            uint32_t skinningMatrixCount);
    // Handler of eDirty_ShaderFeatures: every triangle set's programs chosen
    // again for the quality index.
    void SelectEffectVariants(int32_t quality);
    // The object's dirty bits (and each set's light-group instance's dirty
    // flags) into every triangle set's dirty mask.
    void PropagateDirtyBits();
    // The batches that draw with matrices find their group here: one per
    // bone palette of the instance, filled from the skinning matrices picked
    // by the palette's bone map; null entries where no frame memory was had.
    // From the frame heap.
    K3EffectParameterGroup** BuildBonePaletteParameters(RenderFrameContext& frame, const MeshInstance& instance,
                                                        const Matrix4* skinningMatrices, uint32_t matrixCount);
    // One group per local-transform palette of the mesh data for every
    // record (record-major: records[i]'s palette p at i * paletteCount + p);
    // null without palettes. Parts of a facing type the data asks for turn
    // to the record's camera rotation, in the object's space; the rest keep
    // their stored rotation. From the frame heap.
    K3EffectParameterGroup** BuildLocalTransformParameters(const K3MeshData& data, RenderFrameContext& frame,
                                                           const MeshViewRecord* records, int32_t recordCount);
    // (draw submission: end)

    // ---- Lighting, shadows and light environment (RenderObject_MeshLighting.cpp) ---------
    // The last step of every instance rebuild: shadow-group links and one
    // light-group instance per group the materials use.
    void RebuildLightGroups();
    // Leaves every group the object is listed in and drops its light-group
    // instances; the triangle sets lose their light bindings.
    void ReleaseLightGroups();
    // The group of a material whose key the map lacks: "default" under the
    // legacy setting or with an empty map, else the name the map gives most
    // often (ties to the smallest name).
    static Symbol ChooseDefaultLightGroup(const Map<Symbol, Symbol>& groups, bool bLegacyDefault);
    // Handler of eDirty_LightGroups: the instances' bounds from their materials.
    void RecomputeLightGroupBounds();
    // Gathers every light-group instance that needs it and fills the light
    // parameters of those, or of every instance with bRefill (eDirty_Lighting).
    // True when any instance was gathered.
    bool GatherLights(RenderFrameContext& frame, bool bLightEnvActive, bool bRefill);
    void FillLightGroupParameters(RenderFrameContext& frame, bool bLightEnvActive, LightGroupInstance& instance);
    // Samples the scene's light probes at the light-environment node when it moved.
    void UpdateLightEnvironment(Scene& scene);
    // The last probe sample's coefficients (LightProbeData::kCoefficientCount
    // colours), or null before the first.
    const Color* GetLightEnvSample() const;
    // Whether the group of some light-group instance holds the light.
    bool IsLitBy(const LightInstance* light);
    // Through the linked shadow group; false when the named group does not
    // exist; without a name, whether the object is lit by the light.
    bool CastsShadowFrom(const LightInstance* light);
    bool ReceivesShadowFrom(const LightInstance* light);
    // -1 without a shadow-receive group; otherwise the stencil value of its
    // linked group, 0 when the group does not exist.
    int32_t GetShadowStencilValue() const;
    int32_t GetLightGroupInstanceCount() const { return mLightGroupInstances.GetSize(); }
    // The instance, for the object's own use even through a const object.
    LightGroupInstance* GetLightGroupInstance(int32_t index) const {
        return index >= 0 && index < GetLightGroupInstanceCount()
                   ? const_cast<LightGroupInstance*>(&mLightGroupInstances[index])
                   : nullptr;
    }
    // (lighting: end)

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
    // Applied to the material instances once prepared (and again by every rebuild).
    void SetTextureOverrides(const Map<String, String>& overrides);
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
    // Builds the mesh instances when needed, then adds the record of each
    // instance's mesh (once: the collector is a set) and, for each loaded
    // one, what the mesh itself refers to.
    void CollectResources(MetaCollectResourcesRecord& collector);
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
    // In the node's space: the union of the set-up instances' boxes, kept
    // from the last rebuild that had instances; none until then (or until set).
    const BoundingBox& GetBoundingBox() const { return mLocalBoundingBox; }
    const Sphere& GetBoundingSphere() const { return mLocalBoundingSphere; }
    const BoundingBox& GetSkinnedBoundingBox() const { return mSkinnedBoundingBox; }
    void SetBoundingBox(const BoundingBox& box) {
        mLocalBoundingBox = box;
        mSkinnedBoundingBox = box;
        mbHasBoundingBox = true;
    }
    bool HasBoundingBox() const { return mbHasBoundingBox; }
    void SetBoundingSphere(const Sphere& sphere) { mLocalBoundingSphere = sphere; }
    // Debug drawing: the object's box outlined in the view at the placement
    // given, when the object shows its bounds or every object is asked to.
    void DrawBounds(RenderView& view, const Transform& world) const;
    static void SetShowAllBounds(bool bShow);
    // Some instance's resource is skinned.
    bool HasDeformable() const { return mbHasDeformable; }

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
    // The stored texture overrides reach every material instance.
    void ApplyTextureOverrides();

    // Whether the instances are exactly the set-up instances of the wanted resources.
    bool AreMeshInstancesCurrent(const Set<D3DMesh*>& wanted) const;
    void AddMeshInstance(const Handle<D3DMesh>& mesh, Set<D3DMesh*>& wanted, Set<void*>& built);
    void SetUpMeshInstance(MeshInstance& instance, Set<void*>& built);
    void BuildLevels(MeshInstance& instance, const K3MeshData& data);
    void BuildVertexStates(MeshInstance& instance, const K3MeshData& data);
    void TearDownMeshInstance(MeshInstance& instance);
    void DestroyMeshInstances();
    // The change callback of every set-up resource: its instances are torn
    // down and the object is built again at its next preparation.
    void OnMeshChanged(const D3DMesh& mesh);

    Handle<D3DMesh> mhMesh;
    DCArray<Handle<D3DMesh>> mMeshList;
    DCArray<MeshInstance> mMeshInstanceList;
    DCArray<LegacyTextureAnimatedValues> mLegacyTextureAnimatedValues;
    // Pointers: the instances are the targets of key callbacks and never move.
    std::vector<std::unique_ptr<K3MaterialInstance>> mMaterialInstances;
    DCArray<TextureInstance> mTextureInstances;
    // The instances' parameter blocks: first every GPU block (each rounded
    // to whole float4s), then every CPU block.
    std::vector<float> mMaterialParameterStorage;
    // The instances' texture-binding tables, one after another.
    std::vector<uint8_t> mMaterialBindingStorage;
    // The GPU blocks on the device, bound by the instances whose features
    // ask for them; counted, so the renderer frees it once unused.
    Ptr<K3EffectParameterBuffer> mpMaterialParameters;
    // The material runtime sets made parents of the scene set.
    PropertySetHandles mMaterialPropertySets;
    // Camera distance of the last mip requests.
    float mTextureDistance = 0.0f;
    Handle<PropertySet> mhRuntimeProperties;
    Agent* mpAgent = nullptr;
    Handle<PropertySet> mhSceneProperties;
    // The frame of the last preparation; built-in states are marked used in it.
    int32_t mPrepareFrame = 0;
    // The set the callbacks are on, held so that they can be removed after
    // the agent has gone.
    Handle<PropertySet> mhAgentProperties;
    Map<String, String> mTextureOverrides;
    // What OverrideTextureByName (usage bit -1) and OverrideTextureByFlag
    // were asked, in order; applied after the key's overrides.
    struct ScriptTextureOverride {
        Handle<K3Texture> mhTexture;
        Symbol mName;
        int32_t mUsageBit = -1;
    };
    std::vector<ScriptTextureOverride> mScriptTextureOverrides;
    void AddScriptTextureOverride(const ScriptTextureOverride& request);
    void ApplyScriptTextureOverride(const ScriptTextureOverride& request);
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
    Color mConstantEmission;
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
    EnumMeshDebugRenderType mDebugRender;
    bool mbDebugRenderBoneBounds = false;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBitangents = false;
    bool mbShowBounds = false;

    // ---- Frame update fields (RenderObject_MeshRender.cpp) ----
    // The object block of every draw, filled when the transform or the
    // object's constants change.
    Ptr<K3EffectParameterBuffer> mpObjectParameters;
    // Only compared, never followed.
    const Camera* mpMotionBlurCamera = nullptr;
    int32_t mSkeletonUpdateFrame = -1;
    int32_t mMotionBlurHold = 0;
    bool mbSeenByMainView = false;
    FrameRecord mLastFrame;
    void RecordViews(int32_t frame, const MeshViewRecord* records, int32_t count, const MeshDrawBlock& block,
                     const MeshLODMetric& metric, bool bFogOverride);
    // A node hanging from a bone of another agent's mesh skeleton is placed
    // by that bone; the transform then keeps updating.
    void AttachToParentBone(Node& node, Transform& world);
    // (frame update fields: end)
    // ---- Draw submission fields (RenderObject_MeshSubmit.cpp) ----
    // What one batch of an instance's level is drawn with.
    struct BatchSubmission;
    void SubmitBatch(const BatchSubmission& submission);
    // The effect variants the triangle sets' programs name: entry n - 1 is
    // program n of mPassPrograms (0 names none). Rebuilt by SelectEffectVariants.
    std::vector<struct K3EffectBucket*> mEffectVariants;
    // (draw submission fields: end)
    // ---- Lighting fields (RenderObject_MeshLighting.cpp) ----
    // One per light group the materials use, in order of first use.
    DCArray<LightGroupInstance> mLightGroupInstances;
    // The groups whose shadow-caster and shadow-receiver sets list the
    // object; empty without. Names, not pointers: a scene deletes its groups
    // while its objects may live on.
    Symbol mShadowCastLink;
    Symbol mShadowReceiveLink;
    // The probe sample of the light environment, made on first use (engine heap).
    struct LightEnvSample;
    struct LightEnvSampleDeleter {
        void operator()(LightEnvSample* sample) const;
    };
    std::unique_ptr<LightEnvSample, LightEnvSampleDeleter> mpLightProbeSample;
    Vector3 mLightEnvSamplePosition{0.0f, 0.0f, 0.0f};
    void BindTriangleSetLights();
    // (lighting fields: end)

    MaterialAlpha mMaterialAlpha = MaterialAlpha::eUnknown;
    uint32_t mRenderFlags = kRenderFlag_Shadows;
    bool mbHasBoundingBox = false;
    bool mbHasDeformable = false;
    BoundingBox mLocalBoundingBox;
    Sphere mLocalBoundingSphere;
    BoundingBox mSkinnedBoundingBox;
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Mesh);
ENGINE_STRUCT_TYPE_NAME(RenderObject_Mesh::TextureInstance);
ENGINE_STRUCT_TYPE_NAME(RenderObject_Mesh::TriangleSetInstance);
ENGINE_CLASS_TYPE_NAME(RenderObject_Mesh::MeshLODInstance);
ENGINE_STRUCT_TYPE_NAME(RenderObject_Mesh::BonePaletteInstance);
ENGINE_STRUCT_TYPE_NAME(RenderObject_Mesh::LegacyTextureAnimatedValues);
ENGINE_STRUCT_TYPE_NAME(RenderObject_Mesh::MeshVertexStateInstance);
ENGINE_STRUCT_TYPE_NAME(RenderObject_Mesh::VertexAnimationInstance);
ENGINE_STRUCT_TYPE_NAME(RenderObject_Mesh::MeshInstance);

template <>
struct MetaClassBuilder<RenderObject_Mesh> {
    static void Build(MetaClassDescription& description);
    // Never made by description (see RenderObjectOperations).
    static const MetaObjectOperations* GetObjectOperations();
    // Builds the mesh instances, then adds each instance's mesh record once
    // and what the loaded mesh itself refers to.
    static int32_t CollectResources(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* collector);
};

// The described part of a mesh instance; its other fields are run-time only.
// The records it holds are described without members.
template <>
struct MetaClassBuilder<RenderObject_Mesh::MeshInstance> {
    static void Build(MetaClassDescription& description);
};
