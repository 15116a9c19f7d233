/*
 * Owns a scene's buckets and affector groups, and links emitters, affectors and VFX groups that it
 * does not own. Those three join and leave through the Add and Remove calls made while they attach
 * and detach. Update walks the lists in a fixed order, so later stages see what earlier ones did
 * in the same frame, and sweeps the buckets last.
 */
#include "GameEngine/particles/SceneParticleSet.h"

SceneParticleSet::~SceneParticleSet() { Clear(); }

void SceneParticleSet::Clear() {
    // Each object leaves the set as it detaches.
    while (ParticleEmitter* const emitter = mEmitters.GetHead())
        emitter->Detach();
    // These loops end because detaching unlinks the head; a Detach that left its object in the
    // list would repeat forever.
    while (ParticleAffector* const affector = mAffectors.GetHead())
        affector->Detach();
    while (VfxGroup* const group = mVfxGroups.GetHead())
        group->Detach();
    // Buckets and affector groups belong to the set, so they are unlinked and deleted, after the
    // objects that use them have detached.
    while (ParticleBucket* const bucket = mBuckets.GetHead()) {
        mBuckets.Remove(bucket);
        delete bucket;
    }
    while (ParticleAffectorGroup* const group = mAffectorGroups.GetHead()) {
        mAffectorGroups.Remove(group);
        delete group;
    }
    mpScene = nullptr;
}

ParticleBucket* SceneParticleSet::GetBucket(const ParticleBucketKey& key) {
    for (ParticleBucket* const bucket : mBuckets)
        if (bucket->GetKey() == key)
            return bucket;
    // Buckets are shared by key: a second request with an equal key finds this one instead of
    // making another.
    return mBuckets.PushBack(CreateParticleBucket(key, *this));
}

ParticleAffectorGroup* SceneParticleSet::FindAffectorGroup(Symbol name, bool bCreate) {
    for (ParticleAffectorGroup* const group : mAffectorGroups)
        if (group->GetName() == name)
            return group;
    if (!bCreate)
        return nullptr;
    // Reached after the whole list was searched, so a name has one group at most.
    ParticleAffectorGroup* const group = new ParticleAffectorGroup(this, name);
    mAffectorGroups.PushFront(group);
    return group;
}

void SceneParticleSet::RemoveAffectorGroup(Symbol name) {
    if (ParticleAffectorGroup* const group = FindAffectorGroup(name, false)) {
        mAffectorGroups.Remove(group);
        delete group;
    }
}

void SceneParticleSet::AddEmitter(ParticleEmitter* emitter) { mEmitters.PushBack(emitter); }
void SceneParticleSet::AddAffector(ParticleAffector* affector) { mAffectors.PushBack(affector); }
void SceneParticleSet::AddVfxGroup(VfxGroup* group) { mVfxGroups.PushBack(group); }

// The list leaves an object that is on no list alone.
void SceneParticleSet::RemoveEmitter(ParticleEmitter* emitter) { mEmitters.Remove(emitter); }
void SceneParticleSet::RemoveAffector(ParticleAffector* affector) { mAffectors.Remove(affector); }
void SceneParticleSet::RemoveVfxGroup(VfxGroup* group) { mVfxGroups.Remove(group); }

void SceneParticleSet::Update(float frameTime) {
    mFrameTime = frameTime;
    ++mUpdateCount;
    // Every walk reads the next link before the element is processed.
    for (ParticleAffector* affector = mAffectors.GetHead(); affector;) {
        // An element may remove itself while it is processed, but must not delete the one after
        // it, which is already held here.
        ParticleAffector* const next = LinkedList<ParticleAffector, 0>::Next(affector);
        affector->Update();
        affector = next;
    }
    for (ParticleAffectorGroup* group = mAffectorGroups.GetHead(); group;) {
        ParticleAffectorGroup* const next = LinkedList<ParticleAffectorGroup, 0>::Next(group);
        group->Rebuild();
        group = next;
    }
    for (ParticleEmitter* emitter = mEmitters.GetHead(); emitter;) {
        ParticleEmitter* const next = LinkedList<ParticleEmitter, 0>::Next(emitter);
        emitter->Update(frameTime);
        emitter = next;
    }
    // Groups run after the emitters, so one can see an emitter that stopped this frame; an emitter
    // it restarts is next walked in the following frame.
    for (VfxGroup* group = mVfxGroups.GetHead(); group;) {
        VfxGroup* const next = LinkedList<VfxGroup, 0>::Next(group);
        group->Update(frameTime);
        group = next;
    }
    UpdateBuckets();
}

void SceneParticleSet::UpdateBuckets() {
    // Buckets gather idle time in their render slot; buckets in use take
    // their lights' changes.
    for (ParticleBucket* bucket = mBuckets.GetHead(); bucket;) {
        ParticleBucket* const next = LinkedList<ParticleBucket, 0>::Next(bucket);
        // Tested after the emitters have run, so a bucket taken up again this frame is judged by
        // its current state.
        if (bucket->CanBeDestroyed()) {
            mBuckets.Remove(bucket);
            delete bucket;
        } else {
            if (bucket->GetEmitterCount() > 0)
                bucket->UpdateLighting(false);
        }
        bucket = next;
    }
}
