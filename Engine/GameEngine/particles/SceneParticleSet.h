#pragma once

// A scene's particle set: the particle emitters, affectors and VFX groups of
// the scene's agents, the affector groups the affectors feed and the buckets
// the emitters share for drawing. The scene makes it on first request and
// clears and frees it when it closes or is destroyed; the objects register
// themselves when they attach and leave when they detach. The scene's
// rendering step advances it once a frame. Main thread only; registering
// and leaving allocate nothing.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleAffectorGroup.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/VfxGroup.h"

class Scene;

class SceneParticleSet {
public:
    explicit SceneParticleSet(Scene* scene) : mpScene(scene) {}
    // Clears.
    ~SceneParticleSet();
    SceneParticleSet(const SceneParticleSet&) = delete;
    SceneParticleSet& operator=(const SceneParticleSet&) = delete;

    // Not counted: the scene owns the set.
    Scene* GetScene() const { return mpScene; }

    // Detaches every emitter, affector and VFX group, deletes every bucket
    // and affector group, and forgets the scene.
    void Clear();

    // The first bucket whose key equals `key`, else a new one of the key's
    // variant at the end of the list; never null.
    ParticleBucket* GetBucket(const ParticleBucketKey& key);

    // The group of that name; made and put first when missing and bCreate
    // is set, else null.
    ParticleAffectorGroup* FindAffectorGroup(Symbol name, bool bCreate);
    void RemoveAffectorGroup(Symbol name);

    // Appended; removing an object not in the list does nothing.
    void AddEmitter(ParticleEmitter* emitter);
    void AddAffector(ParticleAffector* affector);
    void AddVfxGroup(VfxGroup* group);
    void RemoveEmitter(ParticleEmitter* emitter);
    void RemoveAffector(ParticleAffector* affector);
    void RemoveVfxGroup(VfxGroup* group);

    // One frame: the affectors, then the dirty affector groups, the
    // emitters and the VFX groups, then the buckets that can be destroyed go.
    void Update(float frameTime);
    // The frame time of the last update, the updates so far (a bucket takes
    // the frame time once per update: a scene that is not updated, being
    // hidden, stands still), and the scene's time scale the buckets' steps
    // run at.
    float GetFrameTime() const { return mFrameTime; }
    uint32_t GetUpdateCount() const { return mUpdateCount; }
    float GetTimeScale() const { return mTimeScale; }
    void SetTimeScale(float scale) { mTimeScale = scale; }

    const LinkedList<ParticleBucket, 0>& GetBuckets() const { return mBuckets; }
    const LinkedList<ParticleAffectorGroup, 0>& GetAffectorGroups() const { return mAffectorGroups; }
    const LinkedList<ParticleEmitter, 0>& GetEmitters() const { return mEmitters; }
    const LinkedList<ParticleAffector, 0>& GetAffectors() const { return mAffectors; }
    const LinkedList<VfxGroup, 0>& GetVfxGroups() const { return mVfxGroups; }

private:
    void UpdateBuckets();

    Scene* mpScene;
    float mFrameTime = 0.0f;
    uint32_t mUpdateCount = 0;
    float mTimeScale = 1.0f;
    LinkedList<ParticleBucket, 0> mBuckets;
    LinkedList<ParticleAffectorGroup, 0> mAffectorGroups;
    LinkedList<ParticleEmitter, 0> mEmitters;
    LinkedList<ParticleAffector, 0> mAffectors;
    LinkedList<VfxGroup, 0> mVfxGroups;
};
