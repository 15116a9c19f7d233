#include "GameEngine/particles/ParticleEmitter.h"

#include "GameEngine/particles/SceneParticleSet.h"

ParticleEmitter::~ParticleEmitter() { Detach(); }

void ParticleEmitter::JoinSet(SceneParticleSet& set) { set.AddEmitter(this); }

void ParticleEmitter::LeaveSet(SceneParticleSet& set) {
    if (mpBucket) {
        mpBucket->AddReserve(-mReserved);
        mpBucket->ReleaseEmitterRef();
        mpBucket = nullptr;
        mReserved = 0;
    }
    set.RemoveEmitter(this);
    mTime = 0.0f;
}

void ParticleEmitter::Update(float frameTime) {
    if (!mbEnabled)
        return;
    SceneParticleSet* const set = GetParticleSet();
    if (!mpBucket && set) {
        mpBucket = set->GetBucket(mBucketKey);
        mReserved = mMaxParticles;
        mpBucket->AddEmitterRef();
        mpBucket->AddReserve(mReserved);
    }
    mTime += frameTime;
    mbTransformChanged = false;
}
