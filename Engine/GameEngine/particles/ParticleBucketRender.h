#pragma once

// What a particle bucket keeps for drawing, made once by its render set-up
// and read by its per-frame render slot (main thread), and the per-frame
// records its frame jobs work from (in the frame's heap).

#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <cstdint>

class JobCounter;
class ParticleAffectorGroup;
class ParticleBucket;
struct K3EffectBucket;
struct ParticleViewJob;
struct RenderInst;

using ParticleVertexJobFunction = void (*)(ParticleViewJob& job);

// Parameter ids and sizes of the blocks a bucket's draws bind.
constexpr int32_t kParticleObjectParameter = 3;
constexpr int32_t kParticleBatchParameter = 4;
constexpr int32_t kParticleLightsParameter = 5;
constexpr int32_t kParticlePivotParameter = 9;
constexpr uint32_t kParticleBatchBytes = 108;
constexpr uint32_t kParticlePivotBytes = 16;

struct ParticleBucketRenderData {
    // Where the two blocks sit in the parameter data.
    static constexpr uint32_t kParameterDataBytes = 560;
    static constexpr uint32_t kBatchOffset = 0;
    static constexpr uint32_t kPivotOffset = 112;

    // The pass type the bucket draws in: 4 opaque, 5 blended, 8 blended at
    // low resolution.
    int32_t mPassCategory = 5;
    // The key's blend mode, or the sprite's where the key says -1.
    int32_t mBlendMode = eBlendMode_Alpha;
    // The colour and depth programs' variants and their static features.
    K3EffectBucket* mpEffectVariants[2] = {};
    uint32_t mEffectFeatures[2] = {};
    // The batch block (six texture rectangles, then 0, alpha reference, 0)
    // and the pivot block (the sprite's cells across and down as stored,
    // then the pivot).
    alignas(16) uint8_t mParameterData[kParameterDataBytes] = {};
    K3RenderStateBlock mRenderState = K3RenderStateBlock::kDefault;
    uint32_t mBlendFlags = 0;
    // Not counted: the particle set keeps its groups for the scene's life.
    ParticleAffectorGroup* mpAffectorGroup = nullptr;
    // The set's update whose frame time the bucket took last.
    uint32_t mLastSetUpdate = 0;
};

// A view's draws and the count its vertex job publishes (0 until then);
// read by the draw-preparation callback once the fence has cleared.
struct ParticleDrawRecord {
    RenderInst* mpColorDraw = nullptr;
    RenderInst* mpDepthDraw = nullptr;
    int32_t mCount = 0;
    bool mbFourCorner = false;
};

// The frame's update job of one bucket.
struct ParticleUpdateJob {
    ParticleBucket* mpBucket = nullptr;
    JobCounter* mpFence = nullptr;
    float mDt = 0.0f;
    ParticleVertexJobFunction mpVertexJob = nullptr;
    int32_t mViewCount = 0;
    ParticleViewJob* mpViews = nullptr;
};
