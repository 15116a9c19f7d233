#pragma once

// A particle set on a stand-in scene with the handle registry up and a
// scratch heap on the test thread, for the bucket variants' tests.

#include "GameEngine/particles/ParticleAffectorParams.h"
#include "GameEngine/particles/ParticleAgentPositionService.h"
#include "GameEngine/particles/ParticleBucketImpl.h"
#include "GameEngine/particles/SceneParticleSet.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Owns the arrays a ParticleAffectorParams points into.
struct ParticleTestAffectors {
    Vector3 mForce;
    std::vector<ParticleAttractorParams> mAttractors;
    std::vector<ParticleKillPlaneParams> mKillPlanes;
    std::vector<ParticleCollisionPlaneParams> mCollisionPlanes;
    std::vector<int32_t> mCounters;

    ParticleAffectorParams Block() const {
        ParticleAffectorParams block;
        block.mForce = mForce;
        block.mpAttractors = mAttractors.data();
        block.mpKillPlanes = mKillPlanes.data();
        block.mpCollisionPlanes = mCollisionPlanes.data();
        block.mpKillCounters = mCounters.data();
        block.mAttractorCount = int32_t(mAttractors.size());
        block.mKillPlaneCount = int32_t(mKillPlanes.size());
        block.mCollisionPlaneCount = int32_t(mCollisionPlanes.size());
        block.mKillCounterCount = int32_t(mCounters.size());
        return block;
    }
};

// A chain's target standing where the test says.
class FixedTarget : public ParticleAgentPositionService {
public:
    bool GetTargetPosition(const ParticleEmitterState&, Vector3& out) override {
        out = mPosition;
        return true;
    }
    Vector3 mPosition;
};

class ParticleBucketFixture : public testing::Test {
protected:
    // The set never looks at its scene: any address stands for one.
    static inline Scene* const kScene = reinterpret_cast<Scene*>(uintptr_t(0x1000));

    void SetUp() override {
        Thread::Initialize();
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(1u << 22);
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpSet = new SceneParticleSet(kScene);
        mpState = ParticleEmitterState::Create();
        // Drawn from 0 to 100 unless a test says otherwise.
        mpState->SetFadeNear(0.0f, 0.0f);
        mpState->SetFadeFar(100.0f, 100.0f);
        mpState->mGlobalAlpha = 1.0f;
    }
    void TearDown() override {
        mpState = nullptr;
        delete mpSet;
        mpSet = nullptr;
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }

    template <int N>
    std::unique_ptr<ParticleBucketImpl<N>> MakeBucket(const ParticleBucketKey& key = ParticleBucketKey()) {
        ParticleBucket* const bucket = CreateParticleBucket(key, *mpSet, N);
        EXPECT_EQ(bucket->GetVariant(), N);
        return std::unique_ptr<ParticleBucketImpl<N>>(static_cast<ParticleBucketImpl<N>*>(bucket));
    }

    // The key names a loaded sprite of that size, kept until the test ends.
    void GiveSprite(ParticleBucketKey& key, float sizeX, float sizeY) {
        ParticleSprite& sprite = mSprites.emplace_back();
        sprite.mSpriteSize = Vector2(sizeX, sizeY);
        const std::string name = "sprite" + std::to_string(mSprites.size()) + ".sprite";
        HandleObjectInfoRegistry::Get()->AddCachedObject(key.mhSprite, Symbol(name.c_str()), &sprite,
                                                         GetMetaClassDescription<ParticleSprite>(), true);
    }

    // A particle of mpState that lives a second, unit sized.
    ParticleSpawnData Record(const Vector3& position = Vector3(), const Vector3& velocity = Vector3()) const {
        ParticleSpawnData record;
        record.mpState = mpState.Get();
        record.mPosition = position;
        record.mVelocity = velocity;
        return record;
    }

    std::deque<ParticleSprite> mSprites;
    SceneParticleSet* mpSet = nullptr;
    Ptr<ParticleEmitterState> mpState;
};
