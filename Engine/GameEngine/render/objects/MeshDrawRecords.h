#pragma once

// What a mesh render object's frame update hands to its draw submission:
// the views that accept the object this frame, the values every draw of the
// object shares, and what the level of detail is chosen by. All of it lives
// in the calling thread's scratch heap for the length of one Render.

#include "GameEngine/core/Frustum.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/render/core/RenderInst.h"

#include <cstdint>

class K3RenderTargetUsage;
struct RenderView;

// One view that accepts the object, in view order.
struct MeshViewRecord {
    // View flag bits the object changes for itself.
    static constexpr uint32_t kFlagReflection = 0x10;   // removed without light-environment reflection
    static constexpr uint32_t kFlagInFog = 0x40;        // added when the object reaches into fog
    static constexpr uint32_t kFlagFXColor = 0x80;      // removed without FX colour

    RenderView* mpView = nullptr;
    // The object's groups for this view: the object block, then this view's
    // own object or fog block when it has one.
    K3EffectParameterGroupList mParameters;
    // The view camera's planes in the object's space.
    Frustum mFrustum;
    // View-space depth of the world bounding-sphere centre.
    float mDepth = 0.0f;
    uint32_t mFlags = 0;
    // Culling was applied for this view (per-batch culling tests it again).
    bool mbCulled = false;
    // The view camera's world rotation, for mesh parts that face the camera;
    // without one they keep their stored rotation.
    Quaternion mCameraRotation;
    bool mbHasCameraRotation = false;
};

// Shared by every draw of the object this frame.
struct MeshDrawBlock {
    // -1 without a shadow-receive group; otherwise its group's value (0 when
    // the group does not exist).
    int32_t mShadowStencil = -1;
    // The record of the last accepting main view; -1 when none.
    int32_t mMainViewIndex = -1;
    bool mbVelocity = false;
    bool mbBrush = false;         // the scene draws with the brush
    bool mbLinearDepth = false;   // the "lineardepth" render feature is on
    // The frame's target uses, where views record the targets their draws
    // read; without it no render texture is sampled.
    K3RenderTargetUsage* mpUsage = nullptr;
};

// The nearest main view, as the level of detail needs it.
struct MeshLODMetric {
    float mInverseDepth = 0.0f;
    float mInverseTanHalfFieldOfView = 0.0f;
    float mViewportHeight = 0.0f;
};
