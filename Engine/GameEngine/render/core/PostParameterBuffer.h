#pragma once

// The post-effect constants block ("BufferPost", 184 floats) that the
// full-screen passes read. Built from a plain input record; the builder
// keeps no state and never allocates. Main thread, while a frame is built.
//
// Filled so far: the anti-aliasing texel offsets from the view size, the
// screen-space depth scale and offset, and the depth-of-field distances and
// ramps over the far clip. Every other float keeps the block's default
// contents (tone mapping, levels, bloom, vignette, radial and motion blur,
// the blur weights); their inputs are not gathered yet.

#include <cstdint>

constexpr uint32_t kPostBlockFloats = 184;

// Float offsets of the members the builder writes.
enum PostParameterOffset : uint32_t {
    ePost_FxaaRcpFrameOpt = 0,
    ePost_FxaaRcpFrameOpt2 = 4,
    ePost_Fxaa360RcpFrameOpt2 = 8,
    ePost_Fxaa360ConstDir = 12,
    ePost_ScreenSpaceDepthOffset = 43,
    ePost_DepthOfFieldNear = 44,
    ePost_DepthOfFieldFar = 45,
    ePost_DepthOfFieldNearRamp = 46,
    ePost_DepthOfFieldFarRamp = 47,
    ePost_ScreenSpaceDepthScale = 161,
};

struct K3PostEffectInputs {
    float mScreenSpaceDepthScale = 1.0f;
    float mScreenSpaceDepthOffset = 0.0f;
    float mDepthOfFieldNear = 0.0f;
    float mDepthOfFieldFar = 0.0f;
    float mAutoFocusNear = 0.0f;
    float mAutoFocusFar = 0.0f;
    float mNearRamp = 0.0f;
    float mFarRamp = 0.0f;
    float mFarClip = 0.0f;
    float mFocalFactor = 0.0f;   // 1 / (2 tan(horizontal fov / 2))
    int32_t mViewWidth = 0;
    int32_t mViewHeight = 0;
    bool mbFOVAdjust = false;    // the ramps follow the field of view
};

// Writes the whole block: the defaults, then the values above. A zero view
// size gives infinite offsets, stored as they are.
void FillPostParameterBuffer(float* block, const K3PostEffectInputs& inputs);

// The inputs of a full-screen pass over a target: far clip and size; a
// positive quad depth puts every pixel at that device depth (scale 0).
K3PostEffectInputs MakeQuadPostEffectInputs(float farClip, int32_t width, int32_t height, float quadDepth);
