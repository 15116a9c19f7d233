/*
 * Turns an agent's node movement and property values into view and projection matrices, a
 * world-space frustum, visibility tests and screen conversions. SetAgent ties a camera to a node
 * and a property set; from then on node notices and key callbacks store values and raise dirty
 * flags, and the getters rebuild a matrix or the frustum when it is next read. Code that reads
 * mTransform directly must refresh it first, because a node's move only marks it stale. Cameras
 * also sit on one shared list, so that a change outside them can mark their projections stale
 * together. Calls into the scene may run scripts that destroy the camera, which fixes the order of
 * several steps below.
 */
#include "GameEngine/scene/Camera.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace {

constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

// Both constructors add the camera and the destructor takes it off, so InvalidateAllProjections
// can walk the list without meeting a dead one. No lock is taken here.
LinkedList<Camera, 0> sCameras;

// Held to lo..hi; NaN becomes lo.
float ClampSetting(float value, float lo, float hi) {
    return value > lo ? (value < hi ? value : hi) : lo;
}

// A unit rotation of `angle` radians about a unit axis.
Quaternion AxisRotation(const Vector3& axis, float angle) {
    // A quaternion holds the sine and cosine of half the angle: a quarter turn about Y gives y = w
    // = 0.7071.
    const float s = std::sin(angle * 0.5f);
    Quaternion rotation(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    // Normalizing removes the rounding error, so the frustum normals turned by this stay unit
    // length and plane distances stay in world units.
    return rotation.Normalize();
}

// p x M with w = 1, divided by the resulting w.
Vector3 TransformProjected(const Matrix4& matrix, const Vector3& p) {
    const Vector3 point = matrix.TransformPoint(p);
    // Points are row vectors, so w comes from the fourth element of each row: indices 3, 7, 11 and
    // 15.
    const float w = p.x * matrix[3] + p.y * matrix[7] + p.z * matrix[11] + matrix[15];
    // A w of zero has no finite image; the undivided point is returned instead of dividing by
    // zero.
    return w != 0.0f ? point * (1.0f / w) : point;
}

// The viewport the conversions measure: none without a render window.
struct ScreenArea {
    // Kept apart from the size so that a caller can tell a missing window from a window whose
    // viewport is empty; ScreenToWorld answers the two differently.
    bool mbWindow = false;
    float mWidth = 0;
    float mHeight = 0;

    bool IsEmpty() const { return mWidth <= 0 || mHeight <= 0; }
};

ScreenArea GetScreenArea() {
    // Both sizes stay 0 here, so IsEmpty is true as well and callers that only test the size need
    // no second check.
    if (!HasRenderWindow())
        return {};
    const ViewportExtent size = GetViewportSize();
    return {true, float(size.mX), float(size.mY)};
}

} // namespace

Camera::Camera() { sCameras.PushBack(this); }

// The bases start afresh: a new weak identity, on no node and on no list
// until pushed below. The key set, the push and the scene's showing stay
// with the source.
Camera::Camera(const Camera& other)
    : WeakPointerID(), NodeListener(), ListNode<Camera, 0>(), mpAgent(other.mpAgent), mpScene(other.mpScene),
      mExcludeAgents(other.mExcludeAgents), mbCullObjects(other.mbCullObjects), mFrustum(other.mFrustum),
      mTransform(other.mTransform), mPrevTransform(other.mPrevTransform), mViewMatrix(other.mViewMatrix),
      mProjectionMatrix(other.mProjectionMatrix), mbTransformStale(other.mbTransformStale),
      mbFrustumDirty(other.mbFrustumDirty), mbViewDirty(other.mbViewDirty),
      mbProjectionDirty(other.mbProjectionDirty), mAspectRatio(other.mAspectRatio), mHFOV(other.mHFOV),
      mHFOVScale(other.mHFOVScale), mFocalFactor(other.mFocalFactor), mNearClip(other.mNearClip),
      mFarClip(other.mFarClip), mbOrthographic(other.mbOrthographic), mOrthoLeft(other.mOrthoLeft),
      mOrthoRight(other.mOrthoRight), mOrthoBottom(other.mOrthoBottom), mOrthoTop(other.mOrthoTop),
      mOrthoNear(other.mOrthoNear), mOrthoFar(other.mOrthoFar), mExposure(other.mExposure),
      mEffects(other.mEffects), mpAudioListenerOverride(other.mpAudioListenerOverride),
      mpAudioPlayerOriginOverride(other.mpAudioPlayerOriginOverride),
      mhAudioReverbOverride(other.mhAudioReverbOverride),
      mAudioReverbSnapshotOverride(other.mAudioReverbSnapshotOverride) {
    // The list links were not copied, so the copy has to join the list itself or
    // InvalidateAllProjections would miss it.
    sCameras.PushBack(this);
}

Camera::~Camera() {
    // Cleared before the scene is told, so that no layer gives this camera
    // again; its entries drop out as they are met.
    Scene* const scene = mpScene.Get();
    // Asked while mbPushed still stands, since clearing the flag can change which camera the scene
    // gives.
    const bool bWasCurrent = scene && scene->GetCamera() == this;
    mbPushed = false;
    // The property set can outlive the camera; a callback left in it would call into freed memory
    // at the next key change.
    RemoveKeyCallbacks();
    sCameras.Remove(this);
    ClearWeakPointers();
    DetachFromNode();
    // The scene's scripts may run here: nothing of this camera is read after.
    if (bWasCurrent)
        scene->OnCameraChanged();
}

// For changes that no camera is told of, such as a new viewport size: a camera without an aspect
// ratio of its own takes it from the viewport, so its cached projection and frustum would stay at
// the old shape. The view does not depend on that and keeps its flag.
void Camera::InvalidateAllProjections() {
    for (Camera* camera : sCameras) {
        camera->mbProjectionDirty = true;
        camera->mbFrustumDirty = true;
    }
}

// The module object comes back untyped. The cast is right only because the description passed in
// is Camera's own; a null result leaves nothing to attach.
void Camera::CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Camera>());
    if (object)
        static_cast<Camera*>(object)->SetAgent(agent);
}

Camera* Camera::FindForAgent(const Agent* agent) {
    return static_cast<Camera*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<Camera>()));
}

// Run before another set is followed and on destruction. The handle is what leads back to the old
// set, so the callbacks have to come off before it is cleared.
void Camera::RemoveKeyCallbacks() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhAgentProperties.Clear();
}

// Gives the module's keys their defaults. The key names here and in SetAgent must be spelled
// alike, or a default would exist that no setter hears of. Some keys, such as "Depth Of Field Blur
// Strength" and "Exclude from Auto Director", have a default here but no callback there.
void Camera::BuildModuleProperties(PropertySet& set) {
    const struct {
        const char* mpName;
        // Passing each default through a float member makes a value written as 60 a float in the
        // set, which is the type the setter SetFieldOfView takes.
        float mDefault;
    } floats[] = {
        {"Field of View", 60},
        {"Field of View Scale", 1},
        {"Aspect Ratio", 0},
        {"Clip Plane - Near", 0.01f},
        {"Clip Plane - Far", 200},
        {"Exposure", 0},
        {"Depth of Field - Near", 2},
        {"Depth of Field - Far", 4},
        {"Depth of Field Fall Off - Near", 1},
        {"Depth of Field Fall Off - Far", 4},
        {"Depth of Field Max - Near", 1},
        {"Depth of Field Max - Far", 1},
        {"Depth Of Field Blur Strength", 1},
        {"Depth Of Field Debug", 0},
        {"Depth Of Field Coverage Boost", 1.5f},
        {"FX Color Opacity", 0.5f},
        {"FX Levels Black Point", 0},
        {"FX Levels White Point", 1},
        {"FX Levels Intensity", 1},
        {"FX Radial Blur Intensity", 1},
        {"FX Radial Blur In Radius", 0},
        {"FX Radial Blur Out Radius", 1},
        {"FX Radial Blur Tint Intensity", 0},
        {"FX Radial Blur Scale", 1},
        {"FX Motion Blur Intensity", 1},
        {"FX Motion Blur Movement Threshold", 8},
        {"FX Motion Blur Rotation Threshold", 12},
    };
    const struct {
        const char* mpName;
        bool mbDefault;
    } switches[] = {
        {"Camera Push", false},
        {"Cull Objects", true},
        {"Depth Of Field Enabled", false},
        {"Exclude from Auto Director", false},
        {"FX Color Enabled", false},
        {"FX Levels Enabled", false},
        {"FX Radial Blur Enabled", false},
        {"FX Motion Blur Enabled", false},
        {"FX Motion Blur Movement Threshold Enabled", true},
        {"FX Motion Blur Rotation Threshold Enabled", true},
        {"FX Delay Motion Blur", false},
    };
    for (const auto& key : floats)
        set.SetKeyValue(Symbol(key.mpName), key.mDefault);
    for (const auto& key : switches)
        set.SetKeyValue(Symbol(key.mpName), key.mbDefault);
    for (const char* name : {"FX Color Tint", "FX Radial Blur Tint"})
        set.SetKeyValue(Symbol(name), Color(1, 0, 0, 1));
    set.SetKeyValue(Symbol("Exclude Agents"), Set<Symbol>());
    for (const char* name : {"Audio Listener Override", "Audio Player Origin Override"})
        set.SetKeyValue(Symbol(name), String());
    set.SetKeyValue(Symbol("Depth Of Field Type"), EnumDepthOfFieldType());
    set.SetKeyValue(Symbol("Audio Reverb Event Snapshot Override"), SoundEventName<1>(1));
}

// Moves the camera from its present agent, if any, to another; null leaves it free. The old layer,
// callbacks and node are let go before mpAgent and mpScene change, because letting go needs the
// old ones. Then the new node and keys are followed and the current values are run through the
// setters.
void Camera::SetAgent(const Ptr<Agent>& agent) {
    // A camera-change script may destroy the agent, and this camera with it.
    const WeakPtr<Camera> self(this);
    // Off the earlier scene's layer: the new agent's key decides again.
    if (mbPushed) {
        // Cleared first for two reasons: the scene must not pick this camera again while removing
        // it, and SetCameraPush ignores an unchanged value, so a new agent whose key is true would
        // otherwise never be pushed.
        mbPushed = false;
        if (Scene* const earlier = mpScene.Get())
            earlier->RemoveCamera(this);
        if (!self.Get())
            return;
    }
    RemoveKeyCallbacks();
    DetachFromNode();
    mpAgent = agent;
    mpScene = agent ? agent->GetScene() : nullptr;
    // A new node means a new place, and a new set means new lens values, so nothing cached from
    // the earlier agent may be read again.
    mbTransformStale = true;
    mbFrustumDirty = true;
    mbViewDirty = true;
    mbProjectionDirty = true;
    // From here the node's moves arrive through NodeInvalidated. An agent without a node leaves
    // the transform as it was.
    if (Node* const node = agent ? agent->GetNode() : nullptr)
        node->AddListener(this);
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    // Without a set the camera still follows the node, and its settings keep the values they had.
    if (!properties)
        return;
    // Kept so that RemoveKeyCallbacks can find this set later, even when mpAgent has changed.
    mhAgentProperties = properties->GetHandle();

    // The keys an attached camera follows, by value type.
    const struct {
        const char* mpName;
        // One signature for each table lets a single loop register it. Plain effect fields use a
        // setter template that takes the field as its argument; values with a range, a cached
        // result or a copy in the scene have setters of their own.
        void (Camera::*mpSetter)(float);
    } floats[] = {
        {"Field of View", &Camera::SetFieldOfView},
        {"Field of View Scale", &Camera::SetFieldOfViewScale},
        {"Aspect Ratio", &Camera::SetAspectRatio},
        {"Clip Plane - Near", &Camera::SetNearClip},
        {"Clip Plane - Far", &Camera::SetFarClip},
        {"Depth of Field - Near", &Camera::SetEffect<&CameraEffects::mDOFNear>},
        {"Depth of Field - Far", &Camera::SetEffect<&CameraEffects::mDOFFar>},
        {"Depth of Field Fall Off - Near", &Camera::SetEffect<&CameraEffects::mDOFNearRamp>},
        {"Depth of Field Fall Off - Far", &Camera::SetEffect<&CameraEffects::mDOFFarRamp>},
        {"Depth of Field Max - Near", &Camera::SetEffect<&CameraEffects::mDOFNearMax>},
        {"Depth of Field Max - Far", &Camera::SetEffect<&CameraEffects::mDOFFarMax>},
        {"Depth Of Field Debug", &Camera::SetEffect<&CameraEffects::mDOFDebug>},
        {"Depth Of Field Coverage Boost", &Camera::SetEffect<&CameraEffects::mDOFCoverageBoost>},
        {"Exposure", &Camera::SetExposure},
        {"FX Color Opacity", &Camera::SetColorOpacity},
        {"FX Levels Black Point", &Camera::SetEffect<&CameraEffects::mFXLevelsBlack>},
        {"FX Levels White Point", &Camera::SetEffect<&CameraEffects::mFXLevelsWhite>},
        {"FX Levels Intensity", &Camera::SetEffect<&CameraEffects::mFXLevelsIntensity>},
        {"FX Radial Blur Intensity", &Camera::SetRadialBlurIntensity},
        {"FX Radial Blur In Radius", &Camera::SetRadialBlurInRadius},
        {"FX Radial Blur Out Radius", &Camera::SetRadialBlurOutRadius},
        {"FX Radial Blur Tint Intensity", &Camera::SetRadialBlurTintIntensity},
        {"FX Radial Blur Scale", &Camera::SetRadialBlurScale},
        {"FX Motion Blur Intensity", &Camera::SetEffect<&CameraEffects::mFXMotionBlurIntensity>},
        {"FX Motion Blur Movement Threshold", &Camera::SetEffect<&CameraEffects::mFXMotionBlurMovementThreshold>},
        {"FX Motion Blur Rotation Threshold", &Camera::SetEffect<&CameraEffects::mFXMotionBlurRotationThreshold>},
    };
    const struct {
        const char* mpName;
        void (Camera::*mpSetter)(bool);
    } switches[] = {
        {"Cull Objects", &Camera::SetCullObjects},
        {"Depth Of Field Enabled", &Camera::SetEffectSwitch<&CameraEffects::mbDOFEnabled>},
        {"FX Color Enabled", &Camera::SetColorEnabled},
        {"FX Levels Enabled", &Camera::SetEffectSwitch<&CameraEffects::mFXLevelsActive>},
        {"FX Radial Blur Enabled", &Camera::SetEffectSwitch<&CameraEffects::mFXRadialBlurActive>},
        {"FX Motion Blur Enabled", &Camera::SetEffectSwitch<&CameraEffects::mbFXMotionBlurEnabled>},
        {"FX Motion Blur Movement Threshold Enabled",
         &Camera::SetEffectSwitch<&CameraEffects::mbFXMotionBlurMovementThresholdEnabled>},
        {"FX Motion Blur Rotation Threshold Enabled",
         &Camera::SetEffectSwitch<&CameraEffects::mbFXMotionBlurRotationThresholdEnabled>},
        {"FX Delay Motion Blur", &Camera::SetEffectSwitch<&CameraEffects::mbFXDelayMotionBlur>},
    };
    const struct {
        const char* mpName;
        void (Camera::*mpSetter)(const Color&);
    } colors[] = {
        {"FX Color Tint", &Camera::SetColorTint},
        {"FX Radial Blur Tint", &Camera::SetEffectColor<&CameraEffects::mFXRadialBlurTint>},
    };
    // The camera's own pointer goes into each callback, and RemoveKeyCallbacks takes them off
    // again by the same pointer.
    for (const auto& key : floats)
        properties->AddKeyCallback(Symbol(key.mpName), CreateMethodCallback(this, this, key.mpSetter));
    for (const auto& key : switches)
        properties->AddKeyCallback(Symbol(key.mpName), CreateMethodCallback(this, this, key.mpSetter));
    for (const auto& key : colors)
        properties->AddKeyCallback(Symbol(key.mpName), CreateMethodCallback(this, this, key.mpSetter));
    properties->AddKeyCallback(Symbol("Exclude Agents"), CreateMethodCallback(this, this, &Camera::SetExcludeAgents));
    properties->AddKeyCallback(Symbol("Audio Listener Override"),
                               CreateMethodCallback(this, this, &Camera::SetAudioListenerOverride));
    properties->AddKeyCallback(Symbol("Audio Player Origin Override"),
                               CreateMethodCallback(this, this, &Camera::SetAudioPlayerOriginOverride));
    // Only a set that has the key is followed: the module gives no default.
    static const Symbol kReverbOverride("Audio Reverb Override");
    if (properties->ExistKey(kReverbOverride, true))
        properties->AddKeyCallback(kReverbOverride, CreateMethodCallback(this, this, &Camera::SetAudioReverbOverride));
    properties->AddKeyCallback(Symbol("Audio Reverb Event Snapshot Override"),
                               CreateMethodCallback(this, this, &Camera::SetAudioReverbSnapshotOverride));
    // Last, so that a push, and the camera-change scripts it calls, find
    // every other setting in place.
    properties->AddKeyCallback(Symbol("Camera Push"), CreateMethodCallback(this, this, &Camera::SetCameraPush));
    // Registering alone does not bring over values already in the set; this runs them through the
    // setters in order, ending with the push.
    properties->CallAllCallbacks(this);
    // The push may have run a script that destroyed this camera, so no member may be touched until
    // the weak pointer has been asked.
    if (!self.Get())
        return;
    // The colour setters pass on only changed values, so a camera that was already active gives
    // its scene all three again. For an inactive one this changes nothing.
    SetSceneActive(mpScene.Get(), mbSceneActive);
}

// ---- The scene's cameras ----

Scene* Camera::GetScene() const { return mpScene.Get(); }

// Keeps the flag and the scene's layer in step. A repeated value is dropped, so the camera is not
// pushed twice. Without a scene only the flag is kept.
void Camera::SetCameraPush(bool bPushed) {
    if (bPushed == mbPushed)
        return;
    // Stored before the scene is called, so that code run from inside the call sees the new state.
    // Nothing of the camera is touched after that call, as it may be gone by then.
    mbPushed = bPushed;
    Scene* const scene = mpScene.Get();
    if (!scene)
        return;
    if (bPushed)
        scene->PushCamera(this);
    else
        scene->RemoveCamera(this);
}

// On activation the scene receives the colour settings this camera has been holding; while
// inactive, the setters below only store them. Deactivating leaves the scene's values as they are,
// for the next active camera to overwrite.
void Camera::SetSceneActive(Scene* scene, bool bActive) {
    if (bActive && scene) {
        scene->SetColorOverride(mEffects.mFXColorActive);
        scene->SetColorOverrideOpacity(mEffects.mFXColorOpacity);
        scene->SetColorOverrideTint(mEffects.mFXColor);
    }
    mbSceneActive = bActive;
}

// A free camera, or one whose scene is gone, does nothing here.
void Camera::MakeSoleSceneCamera() {
    if (Scene* const scene = mpAgent ? mpScene.Get() : nullptr)
        scene->SetSceneCamera(this);
}

void Camera::SetColorEnabled(bool bEnabled) {
    if (bEnabled == mEffects.mFXColorActive)
        return;
    mEffects.mFXColorActive = bEnabled;
    // The value is stored either way, but only the active camera may write to the scene; an
    // inactive one would overwrite the colours of the camera in use.
    if (Scene* const scene = mbSceneActive ? mpScene.Get() : nullptr)
        scene->SetColorOverride(bEnabled);
}

void Camera::SetColorTint(const Color& tint) {
    const Color& held = mEffects.mFXColor;
    // Compared by component and exactly, so even a small change of tint goes through, while a
    // repeated key value costs the scene nothing.
    if (tint.r == held.r && tint.g == held.g && tint.b == held.b && tint.a == held.a)
        return;
    mEffects.mFXColor = tint;
    if (Scene* const scene = mbSceneActive ? mpScene.Get() : nullptr)
        scene->SetColorOverrideTint(tint);
}

void Camera::SetColorOpacity(float opacity) {
    if (opacity == mEffects.mFXColorOpacity)
        return;
    mEffects.mFXColorOpacity = opacity;
    if (Scene* const scene = mbSceneActive ? mpScene.Get() : nullptr)
        scene->SetColorOverrideOpacity(opacity);
}

// ---- Transform ----

void Camera::NodeInvalidated() {
    // Only marks; the node is read when the transform is next needed, so several moves between two
    // reads cost one update. The projection flag is left alone because moving does not change the
    // lens.
    mbTransformStale = true;
    mbFrustumDirty = true;
    mbViewDirty = true;
}

void Camera::UpdateTransformFromAgent() {
    // Reading the node makes it valid again, so that it tells of its next move.
    if (Node* const node = GetNode())
        mTransform = node->GetGlobalTransform();
    // Cleared without a node too: a free camera then keeps the transform it was given last.
    mbTransformStale = false;
}

void Camera::RefreshTransform() {
    if (mbTransformStale)
        UpdateTransformFromAgent();
}

// For moves written straight into mTransform. Unlike NodeInvalidated it leaves the stale flag,
// since the new value is already in place and a free camera has no node to read.
void Camera::MarkMoved() {
    mbFrustumDirty = true;
    mbViewDirty = true;
}

Node* Camera::GetAgentNode() const { return mpAgent ? mpAgent->GetNode() : nullptr; }

void Camera::SetWorldTransform(const Transform& transform) {
    // With a node, the node owns the place: it is moved, and its notice marks this camera's copy
    // stale. Writing mTransform is left to free cameras.
    if (Node* const node = GetAgentNode()) {
        node->SetWorldTransform(transform);
        return;
    }
    mTransform = transform;
    MarkMoved();
}

void Camera::SetWorldPosition(const Vector3& position) {
    if (Node* const node = GetAgentNode())
        node->SetWorldPosition(position);
    // Written even with a node, so that the copy has the new position at once. If the node has
    // marked it stale, the next refresh replaces it with the node's own transform.
    mTransform.mTrans = position;
    MarkMoved();
}

void Camera::SetWorldRotation(const Quaternion& rotation) {
    if (Node* const node = GetAgentNode())
        node->SetWorldRotation(rotation);
    mTransform.mRot = rotation;
    MarkMoved();
}

void Camera::LookAt(const Vector3& target) {
    if (Node* const node = GetAgentNode()) {
        node->LookAt(target);
        return;
    }
    // The position is about to be passed on from mTransform, so it has to be current.
    RefreshTransform();
    SetPositionAndLookAt(mTransform.mTrans, target);
}

void Camera::SetPositionAndLookAt(const Vector3& position, const Vector3& target) {
    // The present rotation is the starting value that SetDirection works on, so a stale one must
    // not be used.
    RefreshTransform();
    Quaternion rotation = mTransform.mRot;
    rotation.SetDirection((target - position).Normalized());
    mTransform = Transform(rotation, position);
    MarkMoved();
    // The node is given the move in its own terms. Once it has told of it, the next refresh takes
    // its result in place of the one computed above.
    if (Node* const node = GetAgentNode()) {
        node->SetWorldPosition(position);
        node->LookAt(target);
    }
}

// ---- Matrices and frustum ----

void Camera::BuildView(Matrix4& out, const Transform& transform) {
    // A rotation turns the fixed forward and up directions. The look-at target is the point one
    // unit ahead of the eye, so only its direction matters, not its distance.
    const Vector3 forward = transform.mRot.Rotate(Vector3::Forward);
    const Vector3 up = transform.mRot.Rotate(Vector3::Up);
    const Vector3& eye = transform.mTrans;
    out.SetLookAtRH(eye, eye + forward, up);
}

const Matrix4& Camera::GetViewMatrix() {
    if (mbViewDirty) {
        // Refreshed first, or the matrix would be built from the old place and then marked clean.
        RefreshTransform();
        BuildView(mViewMatrix, mTransform);
        mbViewDirty = false;
    }
    return mViewMatrix;
}

// Built anew at each call, as no cached matrix or flag goes with mPrevTransform.
void Camera::GetPreviousViewMatrix(Matrix4& out) const { BuildView(out, mPrevTransform); }

const Matrix4& Camera::GetProjectionMatrix() {
    if (mbProjectionDirty) {
        // The two modes hold separate clip distances, so setting up an orthographic view does not
        // disturb the perspective ones.
        if (mbOrthographic)
            ComputeProjection(mProjectionMatrix, mOrthoNear, mOrthoFar);
        else
            ComputeProjection(mProjectionMatrix, mNearClip, mFarClip);
        mbProjectionDirty = false;
    }
    return mProjectionMatrix;
}

void Camera::ComputeProjection(Matrix4& out, float nearClip, float farClip) const {
    // Equal distances leave no depth range and would make the projection divide by zero. Callers
    // can therefore pass 0 and 0 to ask for the camera's own clips.
    if (nearClip == farClip) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    if (mbOrthographic) {
        out.SetOrthoOffCenterRH(mOrthoLeft, mOrthoRight, mOrthoBottom, mOrthoTop, nearClip, farClip);
        return;
    }
    float horizontal = 0, vertical = 0;
    GetFieldOfView(horizontal, vertical);
    // The vertical angle and the aspect ratio fix the width, so the horizontal angle is not used
    // here.
    out.SetPerspectiveFovRH(vertical, GetAspectRatio(), nearClip, farClip);
}

// Builds six planes in camera space, looking along +Z with normals pointing inwards, then moves
// them to world space, where the visibility tests take their points. The returned reference is to
// the cached member, so a later rebuild changes what the caller sees.
const Frustum& Camera::GetFrustum() {
    if (!mbFrustumDirty)
        return mFrustum;
    RefreshTransform();
    Plane* const planes = mFrustum.mPlanes;
    // A point is inside when normal times point plus distance is positive. With clips 0.01 and
    // 200, a point at z = 50 gives 49.99 for near and 150 for far.
    planes[Frustum::kNear] = {Vector3(0, 0, 1), -mNearClip};
    planes[Frustum::kFar] = {Vector3(0, 0, -1), mFarClip};
    if (mbOrthographic) {
        // The side planes are parallel to the view axis and stand at a distance from it, so only
        // the size of each bound counts: left -4 and right 4 both give 4. Screen left is +X in
        // camera space, hence the normal -X.
        planes[Frustum::kLeft] = {Vector3(-1, 0, 0), std::fabs(mOrthoLeft)};
        planes[Frustum::kRight] = {Vector3(1, 0, 0), std::fabs(mOrthoRight)};
        planes[Frustum::kTop] = {Vector3(0, -1, 0), std::fabs(mOrthoTop)};
        planes[Frustum::kBottom] = {Vector3(0, 1, 0), std::fabs(mOrthoBottom)};
    } else {
        // Each side's inward normal: the side's axis turned by half the angle.
        float horizontal = 0, vertical = 0;
        GetFieldOfView(horizontal, vertical);
        const Vector3 pitchAxis(-1, 0, 0);
        // The side planes pass through the camera, so their distance is 0. With a horizontal angle
        // of 90 degrees the left normal is (-0.707, 0, 0.707): the point (0, 0, 1) gives 0.707 and
        // is inside, while (2, 0, 1) gives -0.707 and is outside. The opposite side turns by the
        // negative angle.
        planes[Frustum::kLeft] = {AxisRotation(Vector3::Up, horizontal * 0.5f).Rotate(Vector3(-1, 0, 0)), 0};
        planes[Frustum::kRight] = {AxisRotation(Vector3::Up, -horizontal * 0.5f).Rotate(Vector3(1, 0, 0)), 0};
        planes[Frustum::kTop] = {AxisRotation(pitchAxis, vertical * 0.5f).Rotate(Vector3(0, -1, 0)), 0};
        planes[Frustum::kBottom] = {AxisRotation(pitchAxis, -vertical * 0.5f).Rotate(Vector3(0, 1, 0)), 0};
    }
    Matrix4 toWorld;
    toWorld.ComposeRotationTranslation(mTransform.mRot, mTransform.mTrans);
    // Must come after all six planes are set, as they are still in camera space until here.
    mFrustum.Transform(toWorld);
    mbFrustumDirty = false;
    return mFrustum;
}

// Takes top before bottom, while the matrix call in ComputeProjection takes bottom before top; all
// are floats, so a mix-up would compile.
void Camera::SetOrthographic(float left, float right, float top, float bottom, float nearClip, float farClip) {
    mOrthoLeft = left;
    mOrthoRight = right;
    mOrthoTop = top;
    mOrthoBottom = bottom;
    mOrthoNear = nearClip;
    mOrthoFar = farClip;
    mbOrthographic = true;
    mbProjectionDirty = true;
    mbFrustumDirty = true;
}

// Puts the camera at the origin and uses the given matrix as it stands. The cleared flags are what
// keep it: a later change such as SetNearClip raises the projection flag, and the next read
// computes a new matrix over this one.
void Camera::SetFixedProjection(const Matrix4& projection) {
    mTransform = Transform();
    mViewMatrix.SetIdentity();
    mProjectionMatrix = projection;
    mbTransformStale = false;
    mbFrustumDirty = false;
    mbViewDirty = false;
    mbProjectionDirty = false;
}

// Replaces the view alone. The projection flag is untouched, so the projection goes on following
// the lens settings.
void Camera::SetFixedView(const Matrix4& view) {
    mTransform = Transform();
    mViewMatrix = view;
    mbFrustumDirty = false;
    mbViewDirty = false;
}

// ---- Settings ----

float Camera::GetAspectRatio() const {
    // A positive setting wins. The module's default of 0 means measure the viewport, and such a
    // camera depends on InvalidateAllProjections when the size changes.
    if (mAspectRatio > 0)
        return mAspectRatio;
    const ViewportExtent size = GetViewportSize();
    if (size.mX <= 0 || size.mY <= 0)
        return RenderCameraState::kDefaultAspectRatio;   // no window to measure
    // Converted before dividing, since whole numbers would turn 1920 by 1080 into 1 instead of
    // 1.778.
    return float(size.mX) / float(size.mY);
}

void Camera::GetFieldOfView(float& horizontal, float& vertical) const {
    // mHFOV sets the vertical angle in spite of its name; the horizontal one is that angle times
    // the aspect ratio. A vertical 0.5 at aspect 2 gives a horizontal 1.0.
    vertical = mHFOV * mHFOVScale * kFieldOfViewToRadians;
    horizontal = vertical * GetAspectRatio();
}

float Camera::GetProjectedDepth(float distance) {
    // Goes through the getter so that a changed lens is taken into account before the matrix is
    // used.
    return RenderCameraState::ProjectViewDistance(GetProjectionMatrix(), distance);
}

// Focal length as a share of the image height: 90 degrees gives 1 / (2 x 1) = 0.5, and 60 degrees
// gives about 0.866, so a narrower angle gives a larger factor.
float Camera::FocalFactorForFieldOfView(float degrees) {
    return 1.0f / (2.0f * std::tan(degrees * kDegreesToRadians * 0.5f));
}

// Each pair comes out far first, then near. All are float references, so swapped arguments would
// compile and go unnoticed.
void Camera::GetDepthOfFieldParameters(float& farDistance, float& nearDistance, float& fallOffFar,
                                       float& fallOffNear, float& maxFar, float& maxNear, float& debug,
                                       float& coverageBoost) const {
    farDistance = mEffects.mDOFFar;
    nearDistance = mEffects.mDOFNear;
    fallOffFar = mEffects.mDOFFarRamp;
    fallOffNear = mEffects.mDOFNearRamp;
    maxFar = mEffects.mDOFFarMax;
    maxNear = mEffects.mDOFNearMax;
    debug = mEffects.mDOFDebug;
    coverageBoost = mEffects.mDOFCoverageBoost;
}

// Writes the key and leaves the field to the key's callback, so that the set and the camera agree;
// clearing only the field would leave the key true. Without an agent nothing changes.
void Camera::ClearDelayMotionBlur() {
    if (!mEffects.mbFXDelayMotionBlur)
        return;
    if (PropertySet* const properties = mpAgent ? mpAgent->GetAgentProperties() : nullptr)
        properties->SetKeyValue(Symbol("FX Delay Motion Blur"), false);
}

// Gives null for a free camera, an empty name, or a name the scene does not know, so an empty name
// is the way to take an override off.
Agent* Camera::FindSceneAgent(const String& agentName) const {
    Scene* const scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (!scene || agentName.empty())
        return nullptr;
    Scene::AgentInfo* const info = scene->FindAgentInfo(Symbol(agentName.c_str()));
    return info ? info->mpAgent.Get() : nullptr;
}

Agent* Camera::GetAudioListenerOverride() const { return mpAudioListenerOverride.Get(); }

Agent* Camera::GetAudioPlayerOriginOverride() const { return mpAudioPlayerOriginOverride.Get(); }

// The name is looked up once, when the key is applied. An agent that joins the scene under that
// name later is not found until the key is applied again.
void Camera::SetAudioListenerOverride(const String& agentName) { mpAudioListenerOverride = FindSceneAgent(agentName); }

void Camera::SetAudioPlayerOriginOverride(const String& agentName) {
    mpAudioPlayerOriginOverride = FindSceneAgent(agentName);
}

// Shared by the lens setters: an equal value leaves the cached projection and frustum standing, so
// writing the same key again costs no rebuild.
void Camera::SetProjectionSetting(float& field, float value) {
    if (field == value)
        return;
    field = value;
    mbProjectionDirty = true;
    mbFrustumDirty = true;
}

// The factor depends on the product of angle and scale, so both setters call this. While SetAgent
// runs the keys one by one, the later of the two leaves the right result.
void Camera::UpdateFocalFactor() { mFocalFactor = FocalFactorForFieldOfView(mHFOV * mHFOVScale); }

void Camera::SetFieldOfView(float value) {
    SetProjectionSetting(mHFOV, value);
    UpdateFocalFactor();
}

void Camera::SetFieldOfViewScale(float value) {
    SetProjectionSetting(mHFOVScale, value);
    UpdateFocalFactor();
}

// 0 or less hands the ratio back to the viewport; see GetAspectRatio.
void Camera::SetAspectRatio(float value) { SetProjectionSetting(mAspectRatio, value); }

void Camera::SetNearClip(float value) { SetProjectionSetting(mNearClip, value); }

void Camera::SetFarClip(float value) { SetProjectionSetting(mFarClip, value); }

void Camera::SetRadialBlurIntensity(float value) { mEffects.mFXRadialBlurIntensity = ClampSetting(value, 0, 2); }

void Camera::SetRadialBlurInRadius(float value) {
    const float radius = ClampSetting(value, 0, 1);
    // The inner radius must stay strictly below the outer. A value that breaks this is ignored
    // rather than cut down: with outer 1, asking for 1 leaves the old inner radius.
    if (radius < mEffects.mFXRadialBlurOuterRadius)
        mEffects.mFXRadialBlurInnerRadius = radius;
}

void Camera::SetRadialBlurOutRadius(float value) {
    const float radius = ClampSetting(value, 0, 1);
    // The same rule from the other side. To go from 0.1 and 0.3 to 0.5 and 0.8, set the outer
    // first; 0.5 would be refused while the outer is still 0.3.
    if (radius > mEffects.mFXRadialBlurInnerRadius)
        mEffects.mFXRadialBlurOuterRadius = radius;
}

void Camera::SetRadialBlurTintIntensity(float value) {
    mEffects.mFXRadialBlurTintIntensity = ClampSetting(value, 0, 2);
}

// No upper limit; negative values and NaN become 0.
void Camera::SetRadialBlurScale(float value) { mEffects.mFXRadialBlurScale = value > 0 ? value : 0; }

// ---- Sizes and corners ----

float Camera::GetDistanceForPixelWidth(int pixels) {
    float horizontal = 0, vertical = 0;
    GetFieldOfView(horizontal, vertical);
    // The distance at which one world unit covers the given number of pixels. At distance d, half
    // the viewport spans d x tan(half angle) units. With 1920 pixels across, 90 degrees and 96
    // pixels asked for, this is 960 / (96 x 1) = 10.
    return (float(GetViewportSize().mX) * 0.5f) / (float(pixels) * std::tan(horizontal * 0.5f));
}

float Camera::GetViewDepth(const Vector3& point) {
    RefreshTransform();
    // The conjugate undoes the camera's rotation, so z is the distance along the view axis and not
    // the straight-line distance. It is negative behind the camera.
    return mTransform.mRot.Conjugate().Rotate(point - mTransform.mTrans).z;
}

float Camera::GetWorldSizeAtViewDepth(float depth) const {
    float horizontal = 0, vertical = 0;
    GetFieldOfView(horizontal, vertical);
    // tan(half angle) x depth is half the view's width there, so the result is a tenth of the full
    // width: at 90 degrees and depth 10 the view is 20 wide and the size is 2. A negative depth
    // gives a negative size.
    return 0.2f * std::tan(horizontal * 0.5f) * depth;
}

// The size is taken from the depth without its sign, so points behind the camera get a positive
// size, and minDistance keeps it from shrinking to nothing close to the camera.
float Camera::GetWorldSizeAtPoint(const Vector3& point, float minDistance) {
    return GetWorldSizeAtViewDepth(std::max(minDistance, std::fabs(GetViewDepth(point))));
}

// Keeps the sign, so a point behind the camera gives a negative size.
float Camera::GetWorldSizeAtDepth(const Vector3& point) { return GetWorldSizeAtViewDepth(GetViewDepth(point)); }

// Limits the depth without its sign, then puts the sign back: depth -50 with a maximum of 20 is
// measured as -20. A limit of 0 means no limit, and the maximum is applied last, so it wins over a
// larger minimum.
float Camera::GetWorldSizeAtPointClamped(const Vector3& point, float minDistance, float maxDistance) {
    const float depth = GetViewDepth(point);
    float size = std::fabs(depth);
    if (minDistance != 0)
        size = std::max(size, minDistance);
    if (maxDistance != 0)
        size = std::min(size, maxDistance);
    return GetWorldSizeAtViewDepth(depth < 0 ? -size : size);
}

float Camera::GetPixelScale(const Vector3& point) {
    float horizontal = 0, vertical = 0;
    GetFieldOfView(horizontal, vertical);
    // As GetWorldSizeAtDepth, but from the vertical angle: a tenth of the view's height at the
    // point.
    return 0.2f * std::tan(vertical * 0.5f) * GetViewDepth(point);
}

void Camera::GetFrustumCornersView(Vector3 (&out)[8], float nearClip, float farClip) const {
    // The same rule as in ComputeProjection, repeated because no matrix is built here.
    if (nearClip == farClip) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    float horizontal = 0, vertical = 0;
    GetFieldOfView(horizontal, vertical);
    RenderCameraState::GetFrustumCornersView(out, vertical, GetAspectRatio(), nearClip, farClip);
}

void Camera::GetFrustumCornersWorld(Vector3 (&out)[8], float nearClip, float farClip) {
    // Clip space runs from -1 to 1 across and from 0 to 1 in depth, so the first four corners lie
    // on the near plane and the last four on the far plane.
    static constexpr Vector3 kClipCorners[8] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0},
                                                {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
    Matrix4 projection;
    // A local matrix, so that other clip distances, such as those of one slice of the view, do not
    // disturb the cached projection.
    ComputeProjection(projection, nearClip, farClip);
    Matrix4 fromClip;
    // With row vectors the view comes first in the product. Its inverse leads from clip space
    // straight to world space, and TransformProjected then divides by w, which perspective needs.
    Matrix4::Inverse(fromClip, GetViewMatrix() * projection);
    for (int i = 0; i < 8; ++i)
        out[i] = TransformProjected(fromClip, kClipCorners[i]);
}

// ---- Visibility ----

void Camera::GetWorldCorners(BoxCorners& out, const BoundingBox& box, const Transform& transform,
                             const Vector3& scale) {
    // The min corner through the whole transform, then the three scaled,
    // turned edges added in BoundingBox::GetCorners order: the rotation is
    // applied three times instead of eight.
    Vector3 xAxis, yAxis, zAxis;
    transform.mRot.GetAxes(xAxis, yAxis, zAxis);
    // The scale acts along the box's own axes, before the turn; the translation is added once here
    // and so reaches all eight corners.
    const Vector3 base =
        xAxis * (box.mMin.x * scale.x) + yAxis * (box.mMin.y * scale.y) + zAxis * (box.mMin.z * scale.z) +
        transform.mTrans;
    const Vector3 ex = xAxis * ((box.mMax.x - box.mMin.x) * scale.x);
    const Vector3 ey = yAxis * ((box.mMax.y - box.mMin.y) * scale.y);
    const Vector3 ez = zAxis * ((box.mMax.z - box.mMin.z) * scale.z);
    // The four corners of the low X face; entry i + 4 is entry i moved along the X edge. An
    // unturned box from (0, 0, 0) to (2, 3, 4) gives (0,0,0), (0,0,4), (0,3,4), (0,3,0), then the
    // same four with x = 2.
    const Vector3 low[4] = {base, base + ez, base + ez + ey, base + ey};
    for (int i = 0; i < 4; ++i) {
        const Vector3 high = low[i] + ex;
        out.mX[i] = low[i].x;
        out.mY[i] = low[i].y;
        out.mZ[i] = low[i].z;
        out.mX[i + 4] = high.x;
        out.mY[i + 4] = high.y;
        out.mZ[i + 4] = high.z;
    }
}

bool Camera::AreAllCornersOutside(const BoxCorners& corners, const Plane& plane) {
    const Vector3& n = plane.mNormal;
    for (int i = 0; i < 8; ++i) {
        const float distance = n.x * corners.mX[i] + n.y * corners.mY[i] + n.z * corners.mZ[i] + plane.mD;
        // One corner strictly inside settles it. A corner lying on the plane counts as outside
        // here, while IsPointInside counts it as inside.
        if (distance > 0)
            return false;
    }
    return true;
}

// With culling switched off every box counts as visible, and the frustum is not even brought up to
// date.
bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    return !mbCullObjects || IsBoxOnScreen(box, transform, scale);
}

bool Camera::IsBoxOnScreen(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    const Frustum& frustum = GetFrustum();
    BoxCorners corners;
    GetWorldCorners(corners, box, transform, scale);
    // A box is dropped only when a single plane has all its corners outside. A large box near a
    // corner of the frustum can miss it and still pass, so the test may draw too much but does not
    // drop a box that shows.
    for (const Plane& plane : frustum.mPlanes)
        if (AreAllCornersOutside(corners, plane))
            return false;
    return true;
}

bool Camera::IsBoxInside(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    const Frustum& frustum = GetFrustum();
    BoxCorners corners;
    GetWorldCorners(corners, box, transform, scale);
    // Stricter than IsBoxOnScreen: one corner outside one plane is enough to fail. The culling
    // switch plays no part.
    for (const Plane& plane : frustum.mPlanes)
        for (int i = 0; i < 8; ++i)
            if (plane.SignedDistance(Vector3(corners.mX[i], corners.mY[i], corners.mZ[i])) < 0)
                return false;
    return true;
}

bool Camera::IsSphereVisible(const Sphere& sphere, const Transform& transform, const Vector3& scale) {
    const Frustum& frustum = GetFrustum();
    const Vector3 centre = transform.TransformPoint(sphere.mCenter);
    // The largest scale makes the sphere cover the stretched shape: radius 3 with scale (1, 2, 1)
    // becomes 6, and the sphere is dropped only when its centre is more than 6 outside a plane.
    const float radius = sphere.mRadius * std::max({scale.x, scale.y, scale.z});
    for (const Plane& plane : frustum.mPlanes)
        if (plane.SignedDistance(centre) < -radius)
            return false;
    return true;
}

bool Camera::IsPointInside(const Vector3& point) {
    const Frustum& frustum = GetFrustum();
    for (const Plane& plane : frustum.mPlanes)
        if (plane.SignedDistance(point) < 0)
            return false;
    return true;
}

// ---- Screen conversions ----

float Camera::GetFocalLength(float height) const {
    float horizontal = 0, vertical = 0;
    GetFieldOfView(horizontal, vertical);
    // The result is in the unit of the height passed in: 1080 pixels at a vertical 90 degrees
    // gives 540 / 1 = 540 pixels.
    return (height * 0.5f) / std::tan(vertical * 0.5f);
}

Vector3 Camera::WorldToScreen(const Vector3& world) {
    // A free camera has no node to measure from, and an empty viewport
    // nothing to divide by.
    const ScreenArea area = GetScreenArea();
    if (!mpAgent || area.IsEmpty())
        return Vector3::Zero;
    // Asked of the agent and not read from mTransform, so no refresh is needed first.
    const Transform node = mpAgent->GetWorldTransform();
    Vector3 p = node.mRot.Conjugate().Rotate(world - node.mTrans);
    // A point level with the camera would divide by zero; it is given a substitute depth instead.
    if (p.z == 0)
        p.z = kCameraPlaneDepth;
    const float focal = GetFocalLength(area.mHeight);
    // The result runs from 0 at the left and top to 1 at the right and bottom, with the depth in
    // z. X and Y are subtracted because camera +X is screen left and +Y is up. In 1920 by 1080
    // with focal length 540, the point (2, 0, 5) gives x = (960 - 216) / 1920 = 0.3875. Points
    // behind the camera also get coordinates, so callers must look at the sign of z.
    return {(area.mWidth * 0.5f - p.x * focal / p.z) / area.mWidth,
            (area.mHeight * 0.5f - p.y * focal / p.z) / area.mHeight, p.z};
}

Vector3 Camera::WorldToLogicalScreen(const Vector3& world) {
    if (!HasRenderWindow())
        return Vector3::Zero;
    return WorldToScreen(world);
}

Vector3 Camera::LogicalScreenToWorld(const Vector2& screen, float depth) {
    const ScreenArea area = GetScreenArea();
    if (!mpAgent || area.IsEmpty())
        return Vector3::Zero;
    // World units per pixel at that depth. This undoes WorldToScreen: x = 0.3875 at depth 5 gives
    // 0.1125 x 1920 x 5 / 540 = 2 again.
    const float k = depth / GetFocalLength(area.mHeight);
    const Vector3 p((0.5f - screen.x) * area.mWidth * k, (0.5f - screen.y) * area.mHeight * k, depth);
    return mpAgent->GetWorldTransform().TransformPoint(p);
}

Vector3 Camera::ScreenToWorld(int x, int y, float depth) {
    const ScreenArea area = GetScreenArea();
    // No window gives the zero vector, a window with an empty viewport gives the forward vector;
    // callers can tell the two apart.
    if (!area.mbWindow)
        return Vector3::Zero;
    if (area.IsEmpty())
        return Vector3::Forward;
    // Here mTransform is used instead of the agent, so a free camera works too, but a stale copy
    // has to be refreshed first.
    RefreshTransform();
    const float k = depth / GetFocalLength(area.mHeight);
    const Vector3 p((area.mWidth * 0.5f - float(x)) * k, (area.mHeight * 0.5f - float(y)) * k, depth);
    return mTransform.TransformPoint(p);
}

// The near clip is used as depth along the view axis, so points for all pixels lie on one plane.
Vector3 Camera::ScreenToWorldAtNearPlane(int x, int y) { return ScreenToWorld(x, y, mNearClip); }

Vector3 Camera::ScreenToWorldDirection(int x, int y) {
    const ScreenArea area = GetScreenArea();
    if (area.IsEmpty())
        return Vector3::Forward;
    RefreshTransform();
    // Pixels beyond the viewport are held to its edge, so the direction stays within the view.
    const float px = std::clamp(float(x), 0.0f, area.mWidth);
    const float py = std::clamp(float(y), 0.0f, area.mHeight);
    // Taking the focal length as depth lets pixel offsets serve as X and Y without scaling; only
    // the direction counts, and it is normalized. The middle pixel (960, 540) of 1920 by 1080
    // gives the camera's forward.
    const Vector3 d(area.mWidth * 0.5f - px, area.mHeight * 0.5f - py, GetFocalLength(area.mHeight));
    return mTransform.mRot.Rotate(d).Normalize();
}

Vector3 Camera::WindowPointToWorldDirection(int x, int y) {
    const ViewportExtent offset = GetViewportOffset();
    // Window points count from the window's corner, the conversion from the viewport's: with an
    // offset of 100, window x 150 becomes 50.
    return ScreenToWorldDirection(x - offset.mX, y - offset.mY);
}

// Nothing is clamped, so a point left of or above the viewport comes out negative.
void Camera::ToViewportPixels(Vector2& out, int x, int y) {
    const ViewportExtent offset = GetViewportOffset();
    out = Vector2(float(x - offset.mX), float(y - offset.mY));
}

void Camera::LogicalToViewportPixels(Vector2& out, const Vector2& logical) {
    const ViewportExtent size = GetViewportSize();
    // Held to 0..1 before scaling, so 1.2 on a viewport 1920 wide gives 1920.
    out = Vector2(std::clamp(logical.x, 0.0f, 1.0f) * float(size.mX), std::clamp(logical.y, 0.0f, 1.0f) * float(size.mY));
}

void RenderCameraState::SetFromCamera(Camera& camera) {
    mView = camera.GetViewMatrix();
    camera.GetPreviousViewMatrix(mPreviousView);
    mProjection = camera.GetProjectionMatrix();
    // GetViewMatrix refreshes the transform only when the view is dirty, which it is not after
    // SetFixedView. The position is read directly, so the stale flag needs its own check.
    if (camera.IsTransformStale())
        camera.UpdateTransformFromAgent();
    mPosition = camera.GetWorldPosition();
    mNearClip = camera.GetNearClip();
    mFarClip = camera.GetFarClip();
    mAspectRatio = camera.GetAspectRatio();
    mExposure = camera.GetExposure();
    camera.GetFieldOfView(mHorizontalFov, mVerticalFov);
}

// ---- Type description ----------------------------------------------------------------------

void MetaClassBuilder<Camera>::Build(MetaClassDescription& description) {
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();
    MetaClassDescription* const boolType = GetMetaClassDescription<bool>();
    MetaClassDescription* const colorType = GetMetaClassDescription<Color>();
    // Not standard layout; the members sit at fixed offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const uint32_t effects = META_MEMBER_OFFSET(Camera, mEffects);
    // Only the members listed are described; the aspect ratio, exposure and motion blur fields,
    // among others, are not. Each type given must match the member's real type, since data is
    // reached by offset and nothing here checks it.
    const ContainerMeta::MemberLayout layout[] = {
        {"mpAgent", META_MEMBER_OFFSET(Camera, mpAgent), 0, GetSharedPtrDescription()},
        {"mHFOV", META_MEMBER_OFFSET(Camera, mHFOV), 0, floatType},
        {"mHFOVScale", META_MEMBER_OFFSET(Camera, mHFOVScale), 0, floatType},
        {"mNearClip", META_MEMBER_OFFSET(Camera, mNearClip), 0, floatType},
        {"mFarClip", META_MEMBER_OFFSET(Camera, mFarClip), 0, floatType},
        {"mDOFNear", effects + META_MEMBER_OFFSET(CameraEffects, mDOFNear), 0, floatType},
        {"mDOFFar", effects + META_MEMBER_OFFSET(CameraEffects, mDOFFar), 0, floatType},
        {"mDOFNearRamp", effects + META_MEMBER_OFFSET(CameraEffects, mDOFNearRamp), 0, floatType},
        {"mDOFFarRamp", effects + META_MEMBER_OFFSET(CameraEffects, mDOFFarRamp), 0, floatType},
        {"mDOFNearMax", effects + META_MEMBER_OFFSET(CameraEffects, mDOFNearMax), 0, floatType},
        {"mDOFFarMax", effects + META_MEMBER_OFFSET(CameraEffects, mDOFFarMax), 0, floatType},
        {"mDOFDebug", effects + META_MEMBER_OFFSET(CameraEffects, mDOFDebug), 0, floatType},
        {"mDOFCoverageBoost", effects + META_MEMBER_OFFSET(CameraEffects, mDOFCoverageBoost), 0, floatType},
        {"mbDOFEnabled", effects + META_MEMBER_OFFSET(CameraEffects, mbDOFEnabled), 0, boolType},
        {"mFXColorActive", effects + META_MEMBER_OFFSET(CameraEffects, mFXColorActive), 0, boolType},
        {"mFXColor", effects + META_MEMBER_OFFSET(CameraEffects, mFXColor), 0, colorType},
        {"mFXColorOpacity", effects + META_MEMBER_OFFSET(CameraEffects, mFXColorOpacity), 0, floatType},
        {"mFXLevelsActive", effects + META_MEMBER_OFFSET(CameraEffects, mFXLevelsActive), 0, boolType},
        {"mFXLevelsBlack", effects + META_MEMBER_OFFSET(CameraEffects, mFXLevelsBlack), 0, floatType},
        {"mFXLevelsWhite", effects + META_MEMBER_OFFSET(CameraEffects, mFXLevelsWhite), 0, floatType},
        {"mFXLevelsIntensity", effects + META_MEMBER_OFFSET(CameraEffects, mFXLevelsIntensity), 0, floatType},
        {"mFXRadialBlurActive", effects + META_MEMBER_OFFSET(CameraEffects, mFXRadialBlurActive), 0, boolType},
        {"mFXRadialBlurInnerRadius", effects + META_MEMBER_OFFSET(CameraEffects, mFXRadialBlurInnerRadius), 0,
         floatType},
        {"mFXRadialBlurOuterRadius", effects + META_MEMBER_OFFSET(CameraEffects, mFXRadialBlurOuterRadius), 0,
         floatType},
        {"mFXRadialBlurIntensity", effects + META_MEMBER_OFFSET(CameraEffects, mFXRadialBlurIntensity), 0, floatType},
        {"mFXRadialBlurTint", effects + META_MEMBER_OFFSET(CameraEffects, mFXRadialBlurTint), 0, colorType},
        {"mFXRadialBlurTintIntensity", effects + META_MEMBER_OFFSET(CameraEffects, mFXRadialBlurTintIntensity), 0,
         floatType},
        {"mFXRadialBlurScale", effects + META_MEMBER_OFFSET(CameraEffects, mFXRadialBlurScale), 0, floatType},
    };
#pragma GCC diagnostic pop
    // Static, so the entries outlive this call, and sized from the table, so a new row needs no
    // count changed.
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
