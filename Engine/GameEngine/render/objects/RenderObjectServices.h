#pragma once

// What render objects and lights ask of the scene they belong to. The scene
// layer stands above this one and installs the service at start-up (see
// core/Service.h); without it nothing joins a scene's lists. It stays
// installed while any render object or light is in a scene.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class Agent;
class Camera;
class RenderTexture;
class LightGroup;
class LightInstance;
class LightProbeData;
class RenderObjectInterface;
class RenderObject_Mesh;
class Scene;
class Skeleton;

// What a mesh reads of its scene every frame.
struct RenderSceneDrawSettings {
    bool mbFogEnabled = false;
    float mFogNear = 0.0f;
    float mFogFar = 0.0f;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbLightEnvEnabled = false;
    // The "brush" render feature is on and the scene draws a brush outline or depth of field.
    bool mbBrushEnabled = false;
};

// A scene camera's placement now and at the previous frame, and its motion-blur settings.
struct RenderSceneCamera {
    Transform mWorld;
    Transform mPreviousWorld;
    bool mbMotionBlurEnabled = false;
    bool mbMovementThresholdEnabled = false;
    float mMovementThreshold = 0.0f;
    bool mbRotationThresholdEnabled = false;
    float mRotationThresholdDegrees = 0.0f;
};

// What a scene's light environment gives the objects it lights, as its keys
// set it now.
struct SceneLightEnvironment {
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mLightEnvColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mLightEnvIntensity = 0.0f;
    float mLightEnvSaturation = 0.0f;
    // The reflection values count only when reflection is on and its texture loaded.
    bool mbReflection = false;
    Color mReflectionTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mReflectionIntensity = 0.0f;
    int32_t mReflectionTextureWidth = 0;
    // The baked probes, null while none is loaded.
    const LightProbeData* mpProbeData = nullptr;
};

class RenderObjectSceneService {
public:
    static constexpr const char* kServiceName = "RenderObjectSceneService";

    // The scene's render list, at a placement (RenderObjectInterface::Placement).
    virtual void AddRenderObject(Scene* scene, RenderObjectInterface* object, int32_t placement) = 0;
    virtual void RemoveRenderObject(Scene* scene, RenderObjectInterface* object) = 0;
    // The scene's set of mesh objects, which its depth range is fitted to.
    virtual void RegisterRenderMesh(Scene* scene, RenderObject_Mesh* mesh, bool bAdd) = 0;
    // The scene's count of objects holding a feature, up or down by one.
    virtual void AdjustFeatureCount(Scene* scene, int32_t index, bool bOn) = 0;
    // The scene's set of objects its camera's automatic focus frames.
    virtual void SetAutoFocusObject(Scene* scene, RenderObjectInterface* object, bool bOn) = 0;
    // The scene's lights; removing also takes the light out of its groups
    // and shadow layers.
    virtual void AddLight(Scene* scene, LightInstance* light) = 0;
    virtual void RemoveLight(Scene* scene, LightInstance* light) = 0;
    // The scene's group of that name; made when asked to and missing.
    virtual LightGroup* GetLightGroup(Scene* scene, Symbol name, bool bCreate) = 0;
    // Shadow-relevant state changed: the shadow layers are rebuilt when next asked for.
    virtual void InvalidateLighting(Scene* scene) = 0;
    // The scene's ambient colour, light environment, reflection and probes.
    virtual void GetLightEnvironment(Scene* scene, SceneLightEnvironment& out) = 0;
    // The box of the agent's selectable, in the agent's frame; false
    // without one.
    virtual bool GetSelectableBox(const Agent& agent, BoundingBox& box) = 0;
    // The scene's fog, light environment and brush as the mesh draws with
    // them; the defaults without a scene.
    virtual void GetDrawSettings(const Scene* scene, RenderSceneDrawSettings& out) = 0;
    virtual void GetCameraState(const Camera& camera, RenderSceneCamera& out) = 0;

protected:
    ~RenderObjectSceneService() = default;
};

// One bone of an agent's skeleton instance: its index, its node's local
// transform (a root bone's is in the agent's frame), its node's global
// transform and its skinning matrix from the last whole pose update.
struct RenderSkeletonBone {
    int32_t mIndex = -1;
    Transform mLocal;
    Transform mGlobal;
    Matrix4 mSkinning;
};

// What mesh render objects ask of skeletons, which the chores layer owns
// and installs at start-up. Without it no bone map is built and no mesh is
// skinned.
class RenderSkeletonService {
public:
    static constexpr const char* kServiceName = "RenderSkeletonService";

    // The skeleton's bone names in bone order; false when it does not load.
    virtual bool GetBoneNames(const Handle<Skeleton>& skeleton, DCArray<Symbol>& outNames) = 0;
    // Brings the pose of the agent's skeleton to its bones for this frame:
    // root bones only, or every bone; once per frame unless forced. False
    // when the agent has no skeleton instance.
    virtual bool UpdatePose(Agent& agent, bool bRootOnly, bool bForce) = 0;
    // The agent's skinning matrices from its last whole pose update, one per
    // bone in bone order (rows: p.x R0 + p.y R1 + p.z R2 + R3, in the
    // agent's frame), with their count; null and 0 without a skeleton.
    virtual const Matrix4* GetSkinningMatrices(const Agent& agent, uint32_t& outCount) = 0;
    // The agent whose skeleton instance a mesh of `owner` poses: the agent
    // named `shared` when it exists and has an instance, else `owner` when it
    // has one; null when neither has.
    virtual Agent* FindSkeletonAgent(Agent* owner, Symbol shared) = 0;
    // The skeleton the agent's instance wears; empty without an instance.
    virtual Handle<Skeleton> GetSkeleton(const Agent& agent) = 0;
    // The bone of that name, its node's transforms brought up to date; false
    // when the agent's instance has no such bone.
    virtual bool FindBone(const Agent& agent, Symbol name, RenderSkeletonBone& out) = 0;

protected:
    ~RenderSkeletonService() = default;
};

// The render textures of materials, which the scene layer owns: a material
// instance makes one for its owner's scene when its render-texture keys ask
// for it and forwards their values. Without the service no render texture
// is made.
class MaterialRenderTextureService {
public:
    static constexpr const char* kServiceName = "MaterialRenderTextureService";

    // A render texture that renders for the scene; null when none can be made.
    virtual RenderTexture* CreateRenderTexture(Scene* ownerScene) = 0;
    virtual void DestroyRenderTexture(RenderTexture* texture) = 0;
    virtual void SetSceneName(RenderTexture* texture, Symbol name) = 0;
    virtual void SetCameraName(RenderTexture* texture, Symbol name) = 0;
    // A RenderTextureResolution value.
    virtual void SetResolution(RenderTexture* texture, int32_t resolution) = 0;
    virtual void SetClearColor(RenderTexture* texture, const Color& color) = 0;
    // The colour target the render texture draws into this frame, -1 when
    // it has none; asking lets its view draw. Main thread, after the render
    // textures made their views and before the frame executes.
    virtual int32_t GetCurrentTarget(RenderTexture* texture) = 0;

protected:
    ~MaterialRenderTextureService() = default;
};
