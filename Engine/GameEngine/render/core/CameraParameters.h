#pragma once

// The camera constants block the renderer binds, and the on-screen size of a
// sphere seen by a camera.

#include "GameEngine/core/Matrix4.h"

#include <cstdint>

struct CameraParameterBlock {
    Matrix4 mViewProjection;
    float mVectors[6][4];
    Matrix4 mProjection;
    Matrix4 mView;
    Matrix4 mInverseView;
    Matrix4 mPreviousViewProjection;
    float mLastVector[4];

    // All matrices identity, every vector float 0.
    CameraParameterBlock();
};

// Default value of the renderer's camera constants, made at program start.
extern const CameraParameterBlock kDefaultCameraParameterBlock;

struct ProjectedSizeParams {
    float mInverseDistance = 0;
    float mInverseTangent = 0;
    float mHeight = 0;

    void Set(float distance, float verticalFov, int32_t viewportHeight);
    // Projected diameter in pixels of a sphere of that radius; the full
    // height once the sphere reaches the camera (or the ratio is NaN).
    float GetSize(float radius) const;
};

// GetSize from raw values, all in single precision.
float ComputeProjectedSize(float radius, float distance, float verticalFov, int32_t viewportHeight);
