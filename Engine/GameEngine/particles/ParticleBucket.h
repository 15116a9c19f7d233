#pragma once

// Particle buckets: the shared draw storage of a scene's emitters. Emitters
// whose bucket descriptions are equal draw through one bucket, which counts
// the particles they reserved in it. A bucket nobody uses ages, and the
// scene's particle set deletes it once it has been idle long enough, so an
// emitter that stops and starts again soon finds it still there. A lit
// bucket owns a light-group instance for its description's group and keeps
// the light block its draws read; an unlit bucket's block is the plain
// white one. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/objects/LightParameterBuffer.h"

#include <cstdint>
#include <memory>

class LightGroupInstance;
class Scene;

// What makes two emitters' particles drawable together.
struct ParticleBucketDesc {
    // Two texture-coordinate offsets closer than this (squared) are equal.
    static constexpr float kTextureOffsetEpsilonSquared = 1e-6f;

    int32_t mBlendMode = 0;
    int32_t mSortMode = 0;
    int32_t mRenderLayer = 0;
    int32_t mTexturePageCount = 1;
    bool mbFacing3D = false;
    bool mbRotation3D = false;
    bool mbSmoothAnimation = false;
    bool mbSoftDepth = false;
    bool mbLit = false;
    float mAlphaTestReference = 0.0f;
    Vector2 mTextureOffset;
    HandleBase mhTexture;
    HandleBase mhNormalTexture;
    Symbol mLightGroup;
    Symbol mMaterialName;

    // Integers, flags and the float exactly, the offset within the epsilon,
    // the handles as handles, the Symbols by their values.
    bool Equals(const ParticleBucketDesc& other) const;
};

class ParticleBucket : public ListNode<ParticleBucket, 0> {
public:
    // Vertex layouts: facing 3D, 3D rotation and smooth animation each
    // double the choice.
    static constexpr int32_t kVertexLayoutCount = 8;

    // Particles are lit from anywhere in their group: the influence sphere
    // and box reach this far from the origin.
    static constexpr float kLightInfluenceExtent = 100000.0f;
    // The unlit block's first harmonic coefficient.
    static constexpr Color kUnlitColor{1.0f, 1.0f, 1.0f, 0.0f};

    // A lit description naming a group joins the scene's group of that name
    // (made when missing); without the scene service it stays detached.
    explicit ParticleBucket(const ParticleBucketDesc& desc, Scene* scene = nullptr);
    virtual ~ParticleBucket();
    ParticleBucket(const ParticleBucket&) = delete;
    ParticleBucket& operator=(const ParticleBucket&) = delete;

    const ParticleBucketDesc& GetDesc() const { return mDesc; }
    int32_t GetVertexLayout() const { return mVertexLayout; }

    // An emitter reserves room for `particles` in the bucket, or gives it
    // back. Reserving makes the bucket busy again.
    void AddUser(int32_t particles);
    void RemoveUser(int32_t particles);
    int32_t GetUserCount() const { return mUserCount; }
    int32_t GetReservedParticles() const { return mReservedParticles; }

    // Seconds without users; 0 while used.
    float GetIdleTime() const { return mIdleTime; }
    void AdvanceIdleTime(float seconds);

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

private:
    ParticleBucketDesc mDesc;
    int32_t mVertexLayout = 0;
    int32_t mUserCount = 0;
    int32_t mReservedParticles = 0;
    float mIdleTime = 0.0f;
    Scene* mpScene = nullptr;
    std::unique_ptr<LightGroupInstance> mpLightGroupInstance;
    K3LightInputs mLightInputs;   // world space: identity placement
    uint32_t mLightFeatureFlags = 0;
    float mLightBlock[kLightBlockFloats];
};
