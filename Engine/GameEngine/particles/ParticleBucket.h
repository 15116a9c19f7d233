#pragma once

// Particle buckets: the live particles of every emitter whose bucket key is
// equal, and the render object that draws them. Emitters find or make their
// bucket through the scene's particle set, count themselves in and out of it,
// announce their particle budgets (the reserve) and hand it new particles.
// A bucket nobody uses and that has held no particle for more than five
// seconds is destroyed by the set's update. A lit bucket owns a light-group
// instance for its key's group and keeps the light block its draws read; an
// unlit bucket's block is the plain white one.
//
// The concrete buckets are the variants made by CreateParticleBucket; this
// base holds what they share. Main thread, except where a variant's frame
// jobs say otherwise.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/particles/ParticleBucketKey.h"
#include "GameEngine/particles/ParticleEmitterState.h"
#include "GameEngine/render/objects/LightParameterBuffer.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"

#include <cstdint>
#include <memory>

class JobCounter;
class ParticleBucket;
class LightGroupInstance;
class ParticleProperties;
class ParticleSprite;
class SceneParticleSet;
struct ParticleBucketRenderData;
struct ParticleDrawRecord;
struct ParticleUpdateJob;
struct RenderView;
struct DynamicDrawRequest;
struct DynamicDrawResult;

// One view's vertex job: what the bucket's variant turns into that view's
// vertex stream. In the frame's heap, 16-byte aligned; the job publishes
// the particles it wrote through mpCount and ends its count on the fence.
struct alignas(16) ParticleViewJob {
    // World to view; for a local-space bucket, emitter space to view.
    Matrix4 mViewMatrix;
    JobCounter* mpFence = nullptr;
    // Either may be null.
    const ParticleProperties* mpProperties = nullptr;
    const ParticleSprite* mpSprite = nullptr;
    ParticleBucket* mpBucket = nullptr;
    // Into the view's dynamic vertex buffer.
    uint8_t* mpVertices = nullptr;
    int32_t* mpCount = nullptr;
    // Where the scene's camera agent stands (the camera-angle fade).
    Vector3 mCameraPosition;
    // Four vertices per particle, each with its corner; else one record
    // per particle, the corners from instancing.
    bool mbFourCorner = false;
};
using ParticleVertexJobFunction = void (*)(ParticleViewJob& job);

// A bucket's vertex declaration: up to twelve {format, attribute kind,
// index} elements and the hash of their words.
struct ParticleVertexDeclaration {
    static constexpr int32_t kMaxElements = 12;
    uint32_t mElements[kMaxElements][3] = {};
    int32_t mCount = 0;
    uint32_t mHash = 0;
};

// The declaration of a variant's vertices: position and colour correction,
// corner matrix, life, row and frames, colour bytes, then the facing
// variants' velocity, the quads' orientation and, in the four-corner form,
// the corner.
void BuildParticleVertexDeclaration(int32_t variant, bool bFourCorner, ParticleVertexDeclaration& out);

class ParticleBucket : public RenderObjectInterface, public ListNode<ParticleBucket, 0> {
public:
    // An unused bucket is destroyed once idle for longer than this.
    static constexpr float kIdleDestroySeconds = 5.0f;

    // Particles are lit from anywhere in their group: the influence sphere
    // and box reach this far from the origin.
    static constexpr float kLightInfluenceExtent = 100000.0f;
    // The unlit block's first harmonic coefficient.
    static constexpr Color kUnlitColor{1.0f, 1.0f, 1.0f, 0.0f};

    // A key naming a lighting group joins the scene's group of that name
    // (made when missing); without a manager or scene service it stays
    // detached. The bucket enters its scene's render objects.
    ParticleBucket(const ParticleBucketKey& key, SceneParticleSet* manager);
    ~ParticleBucket() override;

    const ParticleBucketKey& GetKey() const { return mKey; }
    SceneParticleSet* GetManager() const { return mpManager; }

    void AddEmitterRef() { ++mEmitterCount; }
    void ReleaseEmitterRef();
    int32_t GetEmitterCount() const { return mEmitterCount; }
    // Emitters pass the change of their particle budget, and minus their
    // whole budget when they leave. The sum of budgets up to INT32_MAX each
    // is kept whole; what is read is capped at INT32_MAX.
    void AddReserve(int32_t delta) { mReserve += delta; }
    int32_t GetReserve() const { return SaturateToInt32(mReserve); }

    // Appends the records as particles and sets the idle time to 0; the
    // variants store them.
    virtual void AddParticles(const ParticleSpawnData* records, int32_t count);
    virtual int32_t GetParticleCount() const { return 0; }

    // The variant (0 to 7): no vertex textures 1, facing 2, quad 4.
    int32_t GetVariant() const { return mVariant; }
    bool IsQuadGeometry() const { return mKey.mGeometryType == 2; }
    // No emitter, and idle for more than kIdleDestroySeconds.
    bool CanBeDestroyed() const { return mEmitterCount == 0 && mIdleTime > kIdleDestroySeconds; }
    // Seconds the bucket has held no particle.
    float GetIdleTime() const { return mIdleTime; }
    void AdvanceIdleTime(float seconds) { mIdleTime += seconds; }

    // ---- Simulation (a frame job; see the variants) ----
    // One step of dt seconds, then the chain constraints.
    virtual void Simulate(float dt) {}
    // Releases every particle's state reference; the emitters' live counts
    // stay as they are.
    virtual void EmptyParticles() {}
    // The variant's vertex job.
    virtual ParticleVertexJobFunction GetVertexJobFunction() const { return nullptr; }
    // The particles' box after the last step (empty: min above max).
    const Vector3& GetBoundsMin() const { return mBoundsMin; }
    const Vector3& GetBoundsMax() const { return mBoundsMax; }
    const ParticleVertexDeclaration& GetVertexDeclaration() const { return mVertexDeclaration; }

    // ---- Rendering ----
    // The render set-up CreateParticleBucket makes once.
    void SetUpRender();
    // The render slot: an empty bucket only gathers idle time; otherwise
    // RenderParticles, and the particles are emptied when it refuses.
    void Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) override;
    // Culls against the frame's views, prepares one draw per view that sees
    // the bucket and starts the frame's update job. False when the bucket
    // must be emptied (another quality level, no sprite).
    bool RenderParticles(const RenderObjectFrameContext& context, const RenderObjectViews& views,
                         int32_t particleCount, ParticleVertexJobFunction vertexJob);
    // Chooses both programs' static features from the key and fetches their
    // variants; clears render-dirty bit 0x20.
    void UpdateEffectVariant();
    // The frame's update job: the step when dt > 0, then one vertex job per
    // view while particles remain; ends its count on the fence.
    static void RunUpdateJob(ParticleUpdateJob& job);
    // After the fence: each draw's primitives from the published count.
    static void FinishDraw(ParticleDrawRecord& record);
    ParticleBucketRenderData& GetRenderData() { return *mpRenderData; }
    const ParticleBucketRenderData& GetRenderData() const { return *mpRenderData; }

    // The sprite's size, multiplied into every new particle's size (0 without
    // a sprite).
    float GetSpriteSizeX() const { return mSpriteSizeX; }
    float GetSpriteSizeY() const { return mSpriteSizeY; }

    // ---- Lighting ----
    // Null for an unlit bucket.
    LightGroupInstance* GetLightGroupInstance() const { return mpLightGroupInstance.get(); }
    // Gathers again (world space: identity transform, radius scale 1) and
    // refills the light block when the group's lights changed or `bForce`
    // asks; an instance that lost its group looks it up again first, without
    // making it. True when the block was refilled.
    bool UpdateLighting(bool bForce);
    // The "BufferLights" block of the bucket's draws and its feature bits.
    const float* GetLightBlock() const { return mLightBlock; }
    uint32_t GetLightFeatureFlags() const { return mLightFeatureFlags; }

protected:
    float TakeFrameTime();
    // Room in the view's dynamic vertex space for the request; false when
    // none is left (the view then gets no draw).
    virtual bool AcquireViewVertices(RenderView& view, const DynamicDrawRequest& request, DynamicDrawResult& result);

    ParticleBucketKey mKey;
    SceneParticleSet* mpManager;
    int32_t mVariant = 0;
    Vector3 mBoundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vector3 mBoundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    ParticleVertexDeclaration mVertexDeclaration;
    float mSpriteSizeX = 0.0f;
    float mSpriteSizeY = 0.0f;
    float mIdleTime = 0.0f;
    int32_t mEmitterCount = 0;
    int64_t mReserve = 0;

private:
    std::unique_ptr<ParticleBucketRenderData> mpRenderData;
    std::unique_ptr<LightGroupInstance> mpLightGroupInstance;
    K3LightInputs mLightInputs;   // world space: identity placement
    uint32_t mLightFeatureFlags = 0;
    float mLightBlock[kLightBlockFloats];
};

// The variant for the key: no vertex textures 1, streak geometry or the
// face-direction byte 2, quad geometry 4.
int32_t ChooseParticleBucketVariant(const ParticleBucketKey& key, bool bVertexTextures);
// The bucket of the key's variant (from the renderer's vertex-texture
// capability), its key copied and its render set-up made; never null.
ParticleBucket* CreateParticleBucket(const ParticleBucketKey& key, SceneParticleSet& manager);
// The same for a given variant (0 to 7).
ParticleBucket* CreateParticleBucket(const ParticleBucketKey& key, SceneParticleSet& manager, int32_t variant);

ENGINE_CLASS_TYPE_NAME(ParticleBucket);
