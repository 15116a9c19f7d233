#pragma once

// The viewing module of an agent, or a free camera driven directly. It holds
// the field of view, clip planes, aspect ratio and the per-camera effect
// settings, follows its agent's world transform and caches the view matrix,
// the projection matrix and the world-space frustum, rebuilding each on its
// next read once flagged. On top of these it answers visibility tests and
// converts between world and screen positions. An attached camera takes its
// settings from the agent's keys and lives among the objects of the agent's
// node under the empty name.
//
// Conventions: the camera looks along its local +Z with +Y up, and seen
// through it local +X points to the left of the picture. The view is a
// right-handed look-at for row vectors and the projection maps depth to
// 0..1. The vertical angle in radians is field of view x scale x pi/240; the
// horizontal one is the vertical angle times the aspect ratio (a linear
// product). Logical screen positions run from (0, 0) at the top left to
// (1, 1) at the bottom right of the viewport.
//
// Flags: a projection setting or an orthographic change dirties projection
// and frustum; a move dirties view and frustum (an agent's node move also
// makes the transform stale); a change of the viewport's size dirties every
// camera's projection and frustum through InvalidateAllProjections.
//
// An attached camera listens to its agent's node: the node tells it when its
// global transform stops being valid, and the camera reads the node again
// when it next needs its transform (a node tells only while valid, and the
// read makes it valid). "Camera Push" puts the camera on its scene's own
// camera layer; while the scene shows this camera it takes the camera's
// colour effect. Scenes and their layers hold cameras weakly; a dying camera
// that was its scene's current one tells the scene. Every camera, free ones
// too, is on one global list. Main thread.

#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Frustum.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Sphere.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/Node.h"

class Agent;
class PropertySet;
class Scene;

// The depth-of-field and post-effect settings a camera holds for the
// renderer, each from the key of the same name (the depth-of-field
// distances, ramps and maxima from "Depth of Field - Near" and its kin).
struct CameraEffects {
    float mDOFNear = 2;
    float mDOFFar = 4;
    float mDOFNearRamp = 1;
    float mDOFFarRamp = 4;
    float mDOFNearMax = 1;
    float mDOFFarMax = 1;
    float mDOFDebug = 0;
    float mDOFCoverageBoost = 0;
    bool mbDOFEnabled = false;
    bool mFXColorActive = false;
    Color mFXColor{0, 0, 0, 1};
    float mFXColorOpacity = 0;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0;
    float mFXLevelsWhite = 0;
    float mFXLevelsIntensity = 0;
    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0;   // 0..1, below the outer radius
    float mFXRadialBlurOuterRadius = 1;   // 0..1, above the inner radius
    float mFXRadialBlurIntensity = 0;     // 0..2
    Color mFXRadialBlurTint{0, 0, 0, 1};
    float mFXRadialBlurTintIntensity = 0;   // 0..2
    float mFXRadialBlurScale = 0;           // 0 or more
    bool mbFXMotionBlurEnabled = false;
    float mFXMotionBlurIntensity = 0;
    bool mbFXMotionBlurMovementThresholdEnabled = false;
    float mFXMotionBlurMovementThreshold = 0;
    bool mbFXMotionBlurRotationThresholdEnabled = false;
    float mFXMotionBlurRotationThreshold = 0;
    // Skip motion blur for one drawn frame.
    bool mbFXDelayMotionBlur = false;
};

class Camera : public WeakPointerID, public NodeListener, public ListNode<Camera, 0> {
public:
    // The module property set agents inherit to get a camera.
    static constexpr const char* kModuleSetName = "module_camera.prop";
    // pi/240: radians per unit of field of view.
    static constexpr float kFieldOfViewToRadians = 0.01308997f;
    // Depth used for a point exactly in the camera plane.
    static constexpr float kCameraPlaneDepth = -1e-6f;

    Camera();
    ~Camera() override;
    // A copy has every setting, cache and agent of the source, and joins the
    // global list. It is its own object: weak references to the source do
    // not follow it, and it is on no node, holds no key callbacks and stands
    // on no scene layer, so it moves only where it is moved directly.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;

    // ---- Module ----
    // When the agent's property set inherits `module` (searched through its
    // parents), makes a camera, binds it to the agent and stores it on the
    // agent's node; otherwise nothing.
    static void CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // Fills `set` with every key of the module at its default value, for
    // tools and tests that write the module file: the engine takes the
    // module's defaults from that file, found like any resource.
    static void BuildModuleProperties(PropertySet& set);
    // The agent's camera, or null.
    static Camera* FindForAgent(const Agent* agent);
    // Follows the agent's node (leaving any earlier one), watches the
    // agent's keys and takes their current values; every cache and the
    // transform become stale. Null leaves the camera free.
    void SetAgent(const Ptr<Agent>& agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }
    // The agent's scene when the agent was set, while it lives.
    Scene* GetScene() const;

    // ---- The scene's cameras ----
    // "Camera Push": true puts the camera on top of its scene's own camera
    // layer, false takes it off wherever it stands there.
    void SetCameraPush(bool bPushed);
    bool IsPushed() const { return mbPushed; }
    // The scene starts or stops showing this camera; when it starts, the
    // camera's colour effect goes to the scene.
    void SetSceneActive(Scene* scene, bool bActive);
    bool IsSceneActive() const { return mbSceneActive; }
    // Makes this camera the only one of its scene's own layer.
    void MakeSoleSceneCamera();

    // ---- Global list ----
    // Projection and frustum of every camera become dirty: the viewport's
    // size changed or the device was reset.
    static void InvalidateAllProjections();

    // ---- Transform ----
    // The agent's node moved: transform, view and frustum must be refreshed.
    void NodeInvalidated() override;
    // Copies the agent's world transform into the camera (kept when there is
    // no agent) and clears the stale flag.
    void UpdateTransformFromAgent();
    // With an agent these move its node, and the node's notice makes the
    // camera follow; a free camera stores the result and dirties its view
    // and frustum.
    void SetWorldTransform(const Transform& transform);
    void SetWorldPosition(const Vector3& position);
    void SetWorldRotation(const Quaternion& rotation);
    // Turns so that local +Z points at the target (no roll).
    void LookAt(const Vector3& target);
    void SetPositionAndLookAt(const Vector3& position, const Vector3& target);
    const Transform& GetWorldTransform() const { return mTransform; }
    const Vector3& GetWorldPosition() const { return mTransform.mTrans; }
    bool IsTransformStale() const { return mbTransformStale; }
    // Keeps the current transform for the next frame's previous view.
    void StorePreviousTransform() { mPrevTransform = mTransform; }
    const Transform& GetPreviousWorldTransform() const { return mPrevTransform; }

    // ---- Matrices and frustum ----
    const Matrix4& GetViewMatrix();
    // The view of the previous frame's transform, built on every call.
    void GetPreviousViewMatrix(Matrix4& out) const;
    const Matrix4& GetProjectionMatrix();
    // The projection for a depth range; near == far uses the clip planes.
    void ComputeProjection(Matrix4& out, float nearClip, float farClip) const;
    // World-space planes: near, left, right, top, bottom, far. The near and
    // far planes are the clip planes in both projection modes.
    const Frustum& GetFrustum();
    // Extents in view space; note top before bottom. The frustum's sides
    // follow the extents, its near and far planes stay the clip planes.
    void SetOrthographic(float left, float right, float top, float bottom, float nearClip, float farClip);
    bool IsOrthographic() const { return mbOrthographic; }
    // Identity transform and view; the matrix is used as given until
    // something dirties it.
    void SetFixedProjection(const Matrix4& projection);
    // Identity transform; the view is used as given.
    void SetFixedView(const Matrix4& view);

    // ---- Settings ----
    // Own aspect ratio when above 0, else the viewport's.
    float GetAspectRatio() const;
    // Both in radians.
    void GetFieldOfView(float& horizontal, float& vertical) const;
    // The field of view as set times its scale.
    float GetEffectiveFieldOfView() const { return mHFOV * mHFOVScale; }
    float GetNearClip() const { return mNearClip; }
    float GetFarClip() const { return mFarClip; }
    float GetExposure() const { return mExposure; }
    float GetFocalFactor() const { return mFocalFactor; }
    // The depth-buffer value of a point `distance` ahead of the camera.
    float GetProjectedDepth(float distance);
    static float FocalFactorForFieldOfView(float degrees);
    bool IsCullingObjects() const { return mbCullObjects; }
    const CameraEffects& GetEffects() const { return mEffects; }
    void GetDepthOfFieldParameters(float& farDistance, float& nearDistance, float& fallOffFar, float& fallOffNear,
                                   float& maxFar, float& maxNear, float& debug, float& coverageBoost) const;
    // After the renderer skipped motion blur for a frame: the agent's
    // "FX Delay Motion Blur" goes back to false.
    void ClearDelayMotionBlur();
    // The agents named by "Audio Listener Override" and "Audio Player Origin
    // Override" in the camera agent's scene when the key changed; null for
    // none, an unknown name, or an agent destroyed since.
    Agent* GetAudioListenerOverride() const;
    Agent* GetAudioPlayerOriginOverride() const;
    // "Audio Reverb Override", followed only when the agent's set (or a
    // parent) held the key when the camera was attached.
    const Handle<SoundReverbDefinition>& GetAudioReverbOverride() const { return mhAudioReverbOverride; }
    // "Audio Reverb Event Snapshot Override"; empty for none.
    const SoundEventName<1>& GetAudioReverbSnapshotOverride() const { return mAudioReverbSnapshotOverride; }

    // The key setters: a value equal to the stored one changes nothing.
    void SetFieldOfView(float value);
    void SetFieldOfViewScale(float value);
    void SetAspectRatio(float value);
    void SetNearClip(float value);
    void SetFarClip(float value);
    void SetExposure(float value) { mExposure = value; }
    void SetCullObjects(bool value) { mbCullObjects = value; }
    void SetExcludeAgents(const Set<Symbol>& names) { mExcludeAgents = names; }
    // The colour effect; passed on to the scene while it shows this camera.
    void SetColorEnabled(bool bEnabled);
    void SetColorTint(const Color& tint);
    void SetColorOpacity(float opacity);
    void SetAudioListenerOverride(const String& agentName);
    void SetAudioPlayerOriginOverride(const String& agentName);
    void SetAudioReverbOverride(const Handle<SoundReverbDefinition>& reverb) { mhAudioReverbOverride = reverb; }
    void SetAudioReverbSnapshotOverride(const SoundEventName<1>& snapshot) { mAudioReverbSnapshotOverride = snapshot; }
    // Clamped to 0..2 (NaN is 0).
    void SetRadialBlurIntensity(float value);
    // Clamped to 0..1, then kept only while the in radius stays below the out
    // radius; a value that would cross is ignored.
    void SetRadialBlurInRadius(float value);
    void SetRadialBlurOutRadius(float value);
    // Clamped to 0..2.
    void SetRadialBlurTintIntensity(float value);
    // Negative (or NaN) is 0.
    void SetRadialBlurScale(float value);

    // ---- Sizes and corners ----
    // The distance at which one world unit spans `pixels` viewport pixels.
    float GetDistanceForPixelWidth(int pixels);
    // 0.2 x tan(horizontal / 2) x depth of the point along the view axis:
    // depth raised to minDistance; signed depth; signed depth with its size
    // held within the non-zero bounds.
    float GetWorldSizeAtPoint(const Vector3& point, float minDistance);
    float GetWorldSizeAtDepth(const Vector3& point);
    float GetWorldSizeAtPointClamped(const Vector3& point, float minDistance, float maxDistance);
    // 0.2 x tan(vertical / 2) x depth of the point along the view axis.
    float GetPixelScale(const Vector3& point);
    // The perspective corners in view space, near four then far four
    // (near == far selects the clip planes).
    void GetFrustumCornersView(Vector3 (&out)[8], float nearClip, float farClip) const;
    // The same corners in world space, through the inverse view-projection.
    void GetFrustumCornersWorld(Vector3 (&out)[8], float nearClip, float farClip);

    // ---- Visibility ----
    // True when culling is off; else IsBoxOnScreen.
    bool IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    // False once one plane has all eight corners (scaled, rotated, moved) on
    // its outer side or on it; culling does not matter.
    bool IsBoxOnScreen(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    // Every corner inside every plane; culling does not matter.
    bool IsBoxInside(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    // The centre rotated and moved, the radius times the largest scale.
    bool IsSphereVisible(const Sphere& sphere, const Transform& transform, const Vector3& scale);
    bool IsPointInside(const Vector3& point);
    bool IsAgentExcluded(Symbol agentName) const { return mExcludeAgents.count(agentName) != 0; }

    // ---- Screen conversions ----
    // (x, y) in logical screen units and z the camera-space depth (0 or less
    // lies behind the camera). Needs an attached camera and a window: the
    // zero vector otherwise.
    Vector3 WorldToScreen(const Vector3& world);
    Vector3 WorldToLogicalScreen(const Vector3& world);
    // The point at a camera-space depth under a logical screen position;
    // the zero vector without an agent or window.
    Vector3 LogicalScreenToWorld(const Vector2& screen, float depth);
    // The point at a depth under a viewport pixel, from the camera's own
    // transform: the zero vector without a window, (0, 0, 1) for an empty
    // viewport.
    Vector3 ScreenToWorld(int x, int y, float depth);
    Vector3 ScreenToWorldAtNearPlane(int x, int y);
    // Unit world direction through a viewport pixel (clamped to the
    // viewport); (0, 0, 1) without a window or with an empty viewport.
    Vector3 ScreenToWorldDirection(int x, int y);
    // The same for a window point.
    Vector3 WindowPointToWorldDirection(int x, int y);
    // A window point in viewport pixels.
    static void ToViewportPixels(Vector2& out, int x, int y);
    // A logical position (each coordinate held to 0..1) in viewport pixels.
    static void LogicalToViewportPixels(Vector2& out, const Vector2& logical);

private:
    friend struct MetaClassBuilder<Camera>;

    template <float CameraEffects::*Field>
    void SetEffect(float value) { mEffects.*Field = value; }
    template <bool CameraEffects::*Field>
    void SetEffectSwitch(bool value) { mEffects.*Field = value; }
    template <Color CameraEffects::*Field>
    void SetEffectColor(const Color& value) { mEffects.*Field = value; }

    static void BuildView(Matrix4& out, const Transform& transform);
    void RefreshTransform();
    // The node of the camera's agent, or null for a free camera.
    Node* GetAgentNode() const;
    void MarkMoved();
    void SetProjectionSetting(float& field, float value);
    void UpdateFocalFactor();
    void RemoveKeyCallbacks();
    // The point's depth along the view axis.
    float GetViewDepth(const Vector3& point);
    float GetWorldSizeAtViewDepth(float depth) const;
    // Focal length in pixels of a viewport `height` high.
    float GetFocalLength(float height) const;
    // The agent of that name in the camera agent's scene, or null.
    Agent* FindSceneAgent(const String& agentName) const;
    // A box's eight world corners, one array per axis so that a plane
    // test runs over them as one loop.
    struct BoxCorners {
        float mX[8], mY[8], mZ[8];
    };
    // Box corners through scale, rotation and position.
    static void GetWorldCorners(BoxCorners& out, const BoundingBox& box, const Transform& transform,
                                const Vector3& scale);
    // No corner strictly on the inner side of the plane.
    static bool AreAllCornersOutside(const BoxCorners& corners, const Plane& plane);

    Ptr<Agent> mpAgent;
    WeakPtr<Scene> mpScene;
    // Held so the destructor can drop this camera's callbacks even after the
    // agent has gone.
    Handle<PropertySet> mhAgentProperties;
    Set<Symbol> mExcludeAgents;
    bool mbCullObjects = false;
    bool mbPushed = false;
    bool mbSceneActive = false;
    Frustum mFrustum;
    Transform mTransform;
    Transform mPrevTransform;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    bool mbTransformStale = false;
    bool mbFrustumDirty = true;
    bool mbViewDirty = true;
    bool mbProjectionDirty = true;
    float mAspectRatio = 0;
    float mHFOV = -1;
    float mHFOVScale = 1;
    float mFocalFactor = 0;
    float mNearClip = -1;
    float mFarClip = -1;
    bool mbOrthographic = false;
    float mOrthoLeft = 0;
    float mOrthoRight = 1;
    float mOrthoBottom = 0;
    float mOrthoTop = 1;
    float mOrthoNear = 0;
    float mOrthoFar = 1;
    float mExposure = 0;
    CameraEffects mEffects;
    // Weak: agent pointers do not keep an agent alive, and the named agent
    // may be destroyed before this camera.
    WeakPtr<Agent> mpAudioListenerOverride;
    WeakPtr<Agent> mpAudioPlayerOriginOverride;
    Handle<SoundReverbDefinition> mhAudioReverbOverride;
    SoundEventName<1> mAudioReverbSnapshotOverride{1};
};

ENGINE_CLASS_TYPE_NAME(Camera);

// The agent (never stored), the projection settings and the effect
// settings: 27 members stored, each without a block.
template <>
struct MetaClassBuilder<Camera> {
    static void Build(MetaClassDescription& description);
};
