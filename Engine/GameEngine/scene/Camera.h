#pragma once

// The viewing module of an agent, or a free camera driven directly. It holds
// the field of view, clip planes, aspect ratio and exposure, follows its
// agent's world transform and caches the view and projection matrices,
// rebuilding each on its next read once flagged. An attached camera takes
// its settings from the agent's keys ("Field of View", "Field of View Scale",
// "Aspect Ratio", "Clip Plane - Near", "Clip Plane - Far", "Exposure") and
// lives among the objects of the agent's node under the empty name.
//
// Conventions: the camera looks along its local +Z with +Y up; the view is a
// right-handed look-at for row vectors and the projection maps depth to
// 0..1. The vertical angle in radians is field of view x scale x pi/240; the
// horizontal one is the vertical angle times the aspect ratio.
//
// Nodes do not notify listeners yet: whoever moves an attached camera's node
// calls OnNodeChanged. Orthographic views, the frustum, the effect and audio
// settings and the global camera list arrive with the renderer. Main thread.

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class Agent;
class PropertySet;

class Camera {
public:
    // The module property set agents inherit to get a camera.
    static constexpr const char* kModuleSetName = "module_camera.prop";
    // pi/240: radians per unit of field of view.
    static constexpr float kFieldOfViewToRadians = 0.01308997f;

    Camera() = default;
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // When the agent's property set inherits `module` (searched through its
    // parents), makes a camera, binds it to the agent and stores it on the
    // agent's node; otherwise nothing.
    static void CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's camera, or null.
    static Camera* FindForAgent(const Agent* agent);
    // Watches the agent's keys and takes their current values; every cache
    // and the transform become stale.
    void SetAgent(const Ptr<Agent>& agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    // ---- Transform ----
    // The agent's node moved: the transform and view must be refreshed.
    void OnNodeChanged();
    // Copies the agent's world transform into the camera (kept when there is
    // no agent) and clears the stale flag.
    void UpdateTransformFromAgent();
    // With an agent, moves its node there; always stores it in the camera.
    void SetWorldTransform(const Transform& transform);
    const Transform& GetWorldTransform() const { return mTransform; }
    const Vector3& GetWorldPosition() const { return mTransform.mTrans; }
    bool IsTransformStale() const { return mbTransformStale; }
    // Keeps the current transform for the next frame's previous view.
    void StorePreviousTransform() { mPrevTransform = mTransform; }

    // ---- Matrices ----
    const Matrix4& GetViewMatrix();
    // The view of the previous frame's transform, built on every call.
    void GetPreviousViewMatrix(Matrix4& out) const;
    const Matrix4& GetProjectionMatrix();
    // The projection for a depth range; near == far uses the clip planes.
    void ComputeProjection(Matrix4& out, float nearClip, float farClip) const;

    // ---- Settings ----
    // Own aspect ratio when above 0, else the viewport's.
    float GetAspectRatio() const;
    // Both in radians.
    void GetFieldOfView(float& horizontal, float& vertical) const;
    float GetNearClip() const { return mNearClip; }
    float GetFarClip() const { return mFarClip; }
    float GetExposure() const { return mExposure; }
    float GetFocalFactor() const { return mFocalFactor; }

    // The key setters: a value equal to the stored one changes nothing.
    void SetFieldOfView(float value);
    void SetFieldOfViewScale(float value);
    void SetAspectRatio(float value);
    void SetNearClip(float value);
    void SetFarClip(float value);
    void SetExposure(float value) { mExposure = value; }

private:
    static void BuildView(Matrix4& out, const Transform& transform);
    void SetProjectionSetting(float& field, float value);
    void UpdateFocalFactor();

    Ptr<Agent> mpAgent;
    // Held so the destructor can drop this camera's callbacks even after the
    // agent has gone.
    Handle<PropertySet> mhAgentProperties;
    Transform mTransform;
    Transform mPrevTransform;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    bool mbTransformStale = false;
    bool mbViewDirty = true;
    bool mbProjectionDirty = true;
    float mAspectRatio = 0;
    float mFieldOfView = -1;
    float mFieldOfViewScale = 1;
    float mFocalFactor = 0;
    float mNearClip = -1;
    float mFarClip = -1;
    float mExposure = 0;
};

ENGINE_CLASS_TYPE_NAME(Camera);

// No members: the camera is not stored.
template <>
struct MetaClassBuilder<Camera> {
    static void Build(MetaClassDescription&) {}
};
