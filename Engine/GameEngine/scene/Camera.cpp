#include "GameEngine/scene/Camera.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

struct CameraKey {
    const char* mpName;
    void (Camera::*mpSetter)(float);
};

// The keys an attached camera follows, in registration order.
constexpr CameraKey kCameraKeys[] = {
    {"Field of View", &Camera::SetFieldOfView},
    {"Field of View Scale", &Camera::SetFieldOfViewScale},
    {"Aspect Ratio", &Camera::SetAspectRatio},
    {"Clip Plane - Near", &Camera::SetNearClip},
    {"Clip Plane - Far", &Camera::SetFarClip},
    {"Exposure", &Camera::SetExposure},
};

} // namespace

Camera::~Camera() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
}

void Camera::CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Camera>());
    if (object)
        static_cast<Camera*>(object)->SetAgent(agent);
}

Camera* Camera::FindForAgent(const Agent* agent) {
    return static_cast<Camera*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<Camera>()));
}

void Camera::SetAgent(const Ptr<Agent>& agent) {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhAgentProperties.Clear();
    mpAgent = agent;
    mbTransformStale = true;
    mbViewDirty = true;
    mbProjectionDirty = true;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    mhAgentProperties = properties->GetHandle();
    for (const CameraKey& key : kCameraKeys)
        properties->AddKeyCallback(Symbol(key.mpName), CreateMethodCallback(this, this, key.mpSetter));
    properties->CallAllCallbacks(this);
}

void Camera::OnNodeChanged() {
    mbTransformStale = true;
    mbViewDirty = true;
}

void Camera::UpdateTransformFromAgent() {
    if (mpAgent)
        mTransform = mpAgent->GetWorldTransform();
    mbTransformStale = false;
}

void Camera::SetWorldTransform(const Transform& transform) {
    Node* const node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node) {
        Node* const parent = node->GetParent();
        node->SetLocalTransform(parent ? parent->GetGlobalTransform().Inverse() * transform : transform);
    }
    mTransform = transform;
    mbTransformStale = false;
    mbViewDirty = true;
}

void Camera::BuildView(Matrix4& out, const Transform& transform) {
    const Vector3 forward = transform.mRot.Rotate(Vector3::Forward);
    const Vector3 up = transform.mRot.Rotate(Vector3::Up);
    const Vector3& eye = transform.mTrans;
    out.SetLookAtRH(eye, eye + forward, up);
}

const Matrix4& Camera::GetViewMatrix() {
    if (mbViewDirty) {
        if (mbTransformStale)
            UpdateTransformFromAgent();
        BuildView(mViewMatrix, mTransform);
        mbViewDirty = false;
    }
    return mViewMatrix;
}

void Camera::GetPreviousViewMatrix(Matrix4& out) const { BuildView(out, mPrevTransform); }

const Matrix4& Camera::GetProjectionMatrix() {
    if (mbProjectionDirty) {
        ComputeProjection(mProjectionMatrix, mNearClip, mFarClip);
        mbProjectionDirty = false;
    }
    return mProjectionMatrix;
}

void Camera::ComputeProjection(Matrix4& out, float nearClip, float farClip) const {
    if (nearClip == farClip) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    float horizontal = 0, vertical = 0;
    GetFieldOfView(horizontal, vertical);
    out.SetPerspectiveFovRH(vertical, GetAspectRatio(), nearClip, farClip);
}

float Camera::GetAspectRatio() const {
    if (mAspectRatio > 0)
        return mAspectRatio;
    const ViewportExtent size = GetViewportSize();
    if (size.mX <= 0 || size.mY <= 0)
        return RenderCameraState::kDefaultAspectRatio;   // no window to measure
    return float(size.mX) / float(size.mY);
}

void Camera::GetFieldOfView(float& horizontal, float& vertical) const {
    vertical = mFieldOfView * mFieldOfViewScale * kFieldOfViewToRadians;
    horizontal = vertical * GetAspectRatio();
}

void Camera::SetProjectionSetting(float& field, float value) {
    if (field == value)
        return;
    field = value;
    mbProjectionDirty = true;
}

void Camera::UpdateFocalFactor() {
    mFocalFactor = 1.0f / (2.0f * std::tan(mFieldOfView * mFieldOfViewScale * kDegreesToRadians * 0.5f));
}

void Camera::SetFieldOfView(float value) {
    SetProjectionSetting(mFieldOfView, value);
    UpdateFocalFactor();
}

void Camera::SetFieldOfViewScale(float value) {
    SetProjectionSetting(mFieldOfViewScale, value);
    UpdateFocalFactor();
}

void Camera::SetAspectRatio(float value) { SetProjectionSetting(mAspectRatio, value); }

void Camera::SetNearClip(float value) { SetProjectionSetting(mNearClip, value); }

void Camera::SetFarClip(float value) { SetProjectionSetting(mFarClip, value); }

void RenderCameraState::SetFromCamera(Camera& camera) {
    mView = camera.GetViewMatrix();
    camera.GetPreviousViewMatrix(mPreviousView);
    mProjection = camera.GetProjectionMatrix();
    if (camera.IsTransformStale())
        camera.UpdateTransformFromAgent();
    mPosition = camera.GetWorldPosition();
    mNearClip = camera.GetNearClip();
    mFarClip = camera.GetFarClip();
    mAspectRatio = camera.GetAspectRatio();
    mExposure = camera.GetExposure();
    camera.GetFieldOfView(mHorizontalFov, mVerticalFov);
}
