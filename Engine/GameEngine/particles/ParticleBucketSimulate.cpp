/*
 * Adds, moves and kills the particles of a bucket, as templates over four entry layouts. Spawn
 * records become entries that are advanced by the age they start with, and each step then applies
 * ageing, planes, attractors, motion and drag before chained particles are pulled into line.
 * Affectors arrive as a parameter block in world space, and for a local-space emitter the step
 * works on a copy moved into its space. Entries point to their emitter's state, which supplies the
 * scales and keeps the live count that deaths reduce. Work copies come from the thread's scratch
 * heap and are given back when the step ends.
 */
#include "GameEngine/particles/ParticleBucketSteps.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/particles/ParticleAgentPositionService.h"
#include "GameEngine/particles/ParticleAffectorGroup.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/SceneParticleSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

// The array code for the four entry types is instantiated here explicitly, so a further entry type
// needs its lines here and in the macro list at the end.
template class DCArray<ParticleSpriteEntry>;
template class DCArray<ParticleFacingEntry>;
template class DCArray<ParticleQuadEntry>;
template class DCArray<ParticleQuadFacingEntry>;
template struct DCArrayMeta<ParticleSpriteEntry>;
template struct DCArrayMeta<ParticleFacingEntry>;
template struct DCArrayMeta<ParticleQuadEntry>;
template struct DCArrayMeta<ParticleQuadFacingEntry>;

namespace {

// Deeper than this behind a collision plane, along the motion, kills.
constexpr float kMaxCollisionDepth = 0.1f;
constexpr float kMinCollisionCosine = 0.000001f;
constexpr float kPreAdvanceMinAge = 0.000001f;
// Chain links shorter than this (squared) point along +Z instead.
constexpr float kShortLinkSquared = 1e-8f;
constexpr float kChainSway = 0.05f;
constexpr float kChainVelocityScale = 0.000001f;

// Tells at compile time which entries turn by quaternion and which by a single angle. The base
// test also holds for ParticleQuadEntry itself; ParticleQuadFacingEntry is named on its own.
template <class Entry>
constexpr bool kHasQuaternion = std::is_base_of_v<ParticleQuadEntry, Entry> ||
                                std::is_same_v<Entry, ParticleQuadFacingEntry>;
template <class Entry>
constexpr bool kHasScaleBySpeed = std::is_same_v<Entry, ParticleFacingEntry> ||
                                  std::is_same_v<Entry, ParticleQuadFacingEntry>;

// o . d (Hamilton product, o on the left), normalised.
Quaternion TurnedBy(const Quaternion& o, const Quaternion& d) {
    Quaternion q(o.w * d.x + o.x * d.w + o.y * d.z - o.z * d.y, o.w * d.y - o.x * d.z + o.y * d.w + o.z * d.x,
                 o.w * d.z + o.x * d.y - o.y * d.x + o.z * d.w, o.w * d.w - o.x * d.x - o.y * d.y - o.z * d.z);
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A product of almost no length cannot be normalised, so a default quaternion takes its place
    // instead of a division by nearly zero.
    if (lengthSquared < kParticleTinySquared)
        return Quaternion();
    const float scale = 1.0f / std::sqrt(lengthSquared);
    return Quaternion(q.x * scale, q.y * scale, q.z * scale, q.w * scale);
}

// Turns an entry by its own rate over `t`, which is a step's time in StepParticles and the
// starting age in AddParticleEntries. The quaternion form is normalised again by TurnedBy, so
// rounding does not build up over many steps.
template <class Entry>
void Spin(Entry& entry, float t) {
    if constexpr (kHasQuaternion<Entry>) {
        Quaternion delta;
        delta.SetEuler(entry.mAngularVelocity.x * t, entry.mAngularVelocity.y * t, entry.mAngularVelocity.z * t);
        entry.mOrientation = TurnedBy(entry.mOrientation, delta);
    } else {
        entry.mRotation += entry.mRotationSpeed * t;
    }
}

// Copies the fields that differ between layouts. The tests are made at compile time, so an entry
// is never asked for a member its type lacks.
template <class Entry>
void CopyTail(Entry& entry, const ParticleSpawnData& record) {
    if constexpr (kHasScaleBySpeed<Entry>)
        entry.mScaleBySpeed = record.mScaleBySpeed;
    if constexpr (kHasQuaternion<Entry>) {
        entry.mOrientation = record.mOrientation;
        entry.mBaseOrientation = record.mBaseOrientation;
        entry.mAngularVelocity = record.mAngularVelocity;
    } else {
        entry.mRotation = record.mRotation;
        entry.mRotationSpeed = record.mRotationSpeed;
    }
}

// Multiplies the matrix by the plane as a column. As points are rows, with their translation in
// the last row, moving a plane into local space takes the world matrix, not its inverse. For an
// emitter at height 5, the plane with normal (0, 1, 0) and offset -2 gets offset 3: local height
// -3 lies on it, which is world height 2.
Vector3 PlaneNormalTimes(const Matrix4& m, const Vector3& normal, float offset, float& outOffset) {
    float plane[4] = {normal.x, normal.y, normal.z, offset};
    float turned[4];
    for (int row = 0; row < 4; ++row)
        turned[row] = m.At(row, 0) * plane[0] + m.At(row, 1) * plane[1] + m.At(row, 2) * plane[2] +
                      m.At(row, 3) * plane[3];
    outOffset = turned[3];
    return {turned[0], turned[1], turned[2]};
}

// The block in the emitter's space, in scratch copies; false when the
// scratch heap cannot hold them.
bool MoveIntoEmitterSpace(ParticleAffectorParams& block, const ParticleEmitterState& state) {
    // The force is a direction, so the emitter's translation must not affect it, whereas attractor
    // positions below are transformed as points.
    const Matrix4& toLocal = state.mInverseWorldMatrix;
    const Matrix4& toWorld = state.mWorldMatrix;
    block.mForce = toLocal.TransformDirection(block.mForce);
    auto* const attractors = static_cast<ParticleAttractorParams*>(ThreadTempHeap::Alloc(
        uint32_t(block.mAttractorCount) * uint32_t(sizeof(ParticleAttractorParams)), 16));
    auto* const killPlanes = static_cast<ParticleKillPlaneParams*>(ThreadTempHeap::Alloc(
        uint32_t(block.mKillPlaneCount) * uint32_t(sizeof(ParticleKillPlaneParams)), 16));
    auto* const collisionPlanes = static_cast<ParticleCollisionPlaneParams*>(ThreadTempHeap::Alloc(
        uint32_t(block.mCollisionPlaneCount) * uint32_t(sizeof(ParticleCollisionPlaneParams)), 16));
    // A null result matters only for a list that has entries. The force in the block has already
    // been turned by now, so after a failure the caller has to start again from the original
    // parameters.
    if ((block.mAttractorCount > 0 && !attractors) || (block.mKillPlaneCount > 0 && !killPlanes) ||
        (block.mCollisionPlaneCount > 0 && !collisionPlanes))
        return false;
    for (int32_t i = 0; i < block.mAttractorCount; ++i) {
        attractors[i] = block.mpAttractors[i];
        attractors[i].mPosition = toLocal.TransformPoint(attractors[i].mPosition);
    }
    for (int32_t i = 0; i < block.mKillPlaneCount; ++i) {
        killPlanes[i] = block.mpKillPlanes[i];
        // The offset goes in by value and is copied before the result is written, so the same
        // field can serve as input and output.
        killPlanes[i].mNormal = PlaneNormalTimes(toWorld, killPlanes[i].mNormal, killPlanes[i].mOffset,
                                                 killPlanes[i].mOffset);
    }
    for (int32_t i = 0; i < block.mCollisionPlaneCount; ++i) {
        collisionPlanes[i] = block.mpCollisionPlanes[i];
        collisionPlanes[i].mNormal = PlaneNormalTimes(toWorld, collisionPlanes[i].mNormal,
                                                      collisionPlanes[i].mOffset, collisionPlanes[i].mOffset);
    }
    // The pointers are switched only after the copies are complete, because the loops above still
    // read the original lists through them.
    block.mpAttractors = attractors;
    block.mpKillPlanes = killPlanes;
    block.mpCollisionPlanes = collisionPlanes;
    return true;
}

// True when the kill planes kill a particle at `position`; `counters` is
// the work copy of the template.
bool KilledByPlanes(const ParticleAffectorParams& block, int32_t* counters, const Vector3& position) {
    // The counters are restored for each particle, so one particle's countdown does not carry over
    // to the next.
    std::memcpy(counters, block.mpKillCounters, size_t(block.mKillCounterCount) * sizeof(int32_t));
    for (int32_t i = 0; i < block.mKillPlaneCount; ++i) {
        const ParticleKillPlaneParams& plane = block.mpKillPlanes[i];
        // A negative distance means the particle is not past this plane, so the plane neither
        // kills it nor counts.
        if (plane.mNormal.Dot(position) + plane.mOffset < 0.0f)
            continue;
        // A plane naming no counter has nothing to count down.
        const int32_t index = plane.mCounterIndex;
        if (index < 0 || index >= block.mKillCounterCount)
            continue;
        // A counter is the number of planes a particle may be past and still live. With a counter
        // of 1 shared by two planes, being past the first lowers it to 0 and being past the second
        // kills.
        if (counters[index] == 0)
            return true;
        --counters[index];
    }
    return false;
}

// The first collision plane holding the particle on its tested side pushes
// it back and reflects it; false when it kills it instead.
template <class Entry>
bool SurvivesCollision(const ParticleAffectorParams& block, Entry& entry, float globalBounce, float t) {
    for (int32_t i = 0; i < block.mCollisionPlaneCount; ++i) {
        const ParticleCollisionPlaneParams& plane = block.mpCollisionPlanes[i];
        const float d = plane.mNormal.Dot(entry.mPosition) + plane.mOffset;
        if (d < 0.0f)
            continue;
        // A velocity too small to normalise is used as it is, which avoids dividing by nearly
        // zero.
        const float speedSquared = entry.mVelocity.LengthSquared();
        const Vector3 direction =
            speedSquared < kParticleTinySquared ? entry.mVelocity : entry.mVelocity * (1.0f / std::sqrt(speedSquared));
        // The floor keeps the division valid for motion along or away from the plane. The depth
        // then becomes very large, so at any distance above about 0.0000001 such a particle is
        // killed.
        const float cosine = std::max(plane.mNormal.Dot(direction), kMinCollisionCosine);
        const float depth = d / cosine;
        if (depth > kMaxCollisionDepth)
            return false;
        // Moves the particle back along its path by slightly more than the depth, so that it ends
        // in front of the plane. Head-on at 0.03 behind, it moves back 0.0313 and ends 0.0013 in
        // front.
        entry.mPosition -= direction * (depth * 1.01f + 0.001f);
        // Mirrors the velocity about the plane, which needs a normal of unit length. The three
        // bounce factors then multiply, so any one of them at 0 stops the particle.
        const Vector3 reflected = entry.mVelocity - plane.mNormal * (2.0f * plane.mNormal.Dot(entry.mVelocity));
        entry.mVelocity = reflected * (plane.mBounce * entry.mBounce * globalBounce);
        // The drain is a share of the lifetime per unit of time: 0.5 on a lifetime of 4 over a
        // step of 0.1 adds 0.2 to the age.
        entry.mAge += plane.mLifeDrain * entry.mLifetime * t;
        // Returning here means that later planes are not tested in this step, even if the particle
        // is behind them as well.
        return !(entry.mAge > entry.mLifetime);
    }
    return true;
}

// Adds the attractors' pull to `force`; false when their life drain kills.
template <class Entry>
bool SurvivesAttractors(const ParticleAffectorParams& block, Entry& entry, float attraction, float t,
                        Vector3& force) {
    // Uses the size of the attraction without its sign, so an emitter whose particles are repelled
    // still drains their life.
    const float drainScale = entry.mLifetime * t * std::fabs(attraction);
    for (int32_t i = 0; i < block.mAttractorCount; ++i) {
        const ParticleAttractorParams& attractor = block.mpAttractors[i];
        const Vector3 delta = attractor.mPosition - entry.mPosition;
        const float distanceSquared = delta.LengthSquared();
        // On top of the attractor the distance counts as 1. The delta is then almost zero, so the
        // pull vanishes without a division by zero.
        const float distance = distanceSquared < kParticleTinySquared ? 1.0f : std::sqrt(distanceSquared);
        // The effect falls off in a straight line to 0 at the reach. With an inverse reach of 0.1
        // it is 0.5 at distance 5 and 0 from distance 10 onwards.
        const float fall = std::max(1.0f - attractor.mInverseReach * distance, 0.0f);
        entry.mAge += attractor.mLifeDrain * fall * drainScale;
        if (entry.mAge > entry.mLifetime)
            return false;
        // Dividing by the distance makes the delta a direction, so strength and falloff alone set
        // the size of the pull.
        force += delta * (attractor.mStrength * fall * attraction / distance);
    }
    return true;
}

Vector3 ShortLinkSafe(const Vector3& v) {
    return v.LengthSquared() < kShortLinkSquared ? Vector3(0.0f, 0.0f, 0.000001f) : v;
}

Vector3 TranslationOf(const Matrix4& m) { return {m[12], m[13], m[14]}; }

} // namespace

// Gives default parameters when the bucket names no group, has no set or the group is not found,
// so the step needs no special case for them.
void ReadParticleAffectorParams(const ParticleBucket& bucket, ParticleAffectorParams& out) {
    // The group is found by name each step, so a group the set has let go
    // of is never read; the lists change only on the main thread, before
    // the frame's jobs start.
    const Symbol name = bucket.GetKey().mParticleGroup;
    SceneParticleSet* const set = bucket.GetManager();
    const ParticleAffectorGroup* const group = name.IsEmpty() || !set ? nullptr : set->FindAffectorGroup(name, false);
    out = group ? group->GetParams() : ParticleAffectorParams();
}

// Appends spawn records as entries. Sizes are scaled by the sprite here, and the larger side
// becomes the radius that the step uses for drag and bounds.
template <class Entry>
void AddParticleEntries(DCArray<Entry>& particles, const ParticleSpawnData* records, int32_t count,
                        const ParticleSpawnSettings& settings) {
    if (!records || count <= 0)
        return;
    // Added up in 64 bits so that a large count cannot overflow before it is compared with the
    // capacity limit.
    const int64_t needed = std::max<int64_t>(int64_t(particles.GetSize()) + count, settings.mReserve);
    // Resize takes the growth, not the new total: a need of 150 against a capacity of 100 passes
    // 50. A need above the limit skips this, and the loop stops at the first element that cannot
    // be added.
    if (needed > particles.GetCapacity() && needed <= DCArray<Entry>::kMaxCapacity)
        particles.Resize(int32_t(needed - particles.GetCapacity()));
    // Without animations every particle reads the one row there is.
    const int32_t rows = std::max(settings.mPropertyAnimationCount, 1);
    for (int32_t i = 0; i < count; ++i) {
        const ParticleSpawnData& record = records[i];
        // StepParticles reads the state of each entry without a check, so a record without one
        // must not get in.
        if (!record.mpState)
            continue;
        Entry* const entry = particles.AddElement();
        if (!entry)
            return;
        entry->mpState = record.mpState;
        for (int c = 0; c < 4; ++c)
            entry->mColor[c] = record.mColor[c] * 0.5f;
        entry->mPosition = record.mPosition;
        entry->mVelocity = record.mVelocity;
        entry->mSizeX = record.mSizeX * settings.mSpriteSizeX;
        entry->mSizeY = record.mSizeY * settings.mSpriteSizeY;
        entry->mRadius = entry->mSizeY > entry->mSizeX ? entry->mSizeY : entry->mSizeX;
        entry->mLifetime = record.mLifetime;
        entry->mAnimationRate = record.mAnimationRate;
        entry->mBounce = record.mBounce;
        entry->mAnimationIndex = record.mAnimationIndex;
        entry->mAge = record.mInitialAge;
        if (settings.mbPropertyRow) {
            // Out-of-range indices are clamped, and the stored coordinate is the middle of the
            // row: index 2 of 4 rows gives 0.625.
            const int32_t index = std::clamp(record.mPropertyIndex, 0, rows - 1);
            entry->mPropertyIndex.mRow = (float(index) + 0.5f) / float(rows);
        } else {
            entry->mPropertyIndex.mIndex = record.mPropertyIndex;
        }
        CopyTail(*entry, record);
        const float e = record.mInitialAge;
        // Catches up on the age the particle starts with. The position comes first because it
        // needs the starting velocity: at speed 2, force -10, age 0.1 and a weight of 1 it moves
        // 0.2 - 0.05 = 0.15, and the speed becomes 1.
        if (e > kPreAdvanceMinAge) {
            entry->mPosition += entry->mVelocity * e + settings.mForce * (0.5f * e * e * record.mpState->mGlobalSpeedWeight);
            entry->mVelocity += settings.mForce * e;
            Spin(*entry, e);
        }
    }
}

// Advances the particles by `dt`, removes the dead ones and returns the bounds of those left. A
// null pLocalSpace means positions are in world space. With no particles left the bounds stay
// inverted, the low corner above the high one.
template <class Entry>
void StepParticles(DCArray<Entry>& particles, float dt, const ParticleAffectorParams& affectors,
                   const ParticleEmitterState* pLocalSpace, Vector3& boundsMin, Vector3& boundsMax) {
    // Restoring this mark at the end frees the counters and any moved lists together.
    const uint32_t mark = ThreadTempHeap::GetMark();
    ParticleAffectorParams block = affectors;
    int32_t* counters = nullptr;
    if (block.mKillCounterCount > 0)
        counters = static_cast<int32_t*>(
            ThreadTempHeap::Alloc(uint32_t(block.mKillCounterCount) * uint32_t(sizeof(int32_t)), 4));
    // Without scratch memory for the work copies the lists cannot be read.
    bool bUsable = block.mKillCounterCount <= 0 || counters;
    if (bUsable && pLocalSpace)
        bUsable = MoveIntoEmitterSpace(block, *pLocalSpace);
    if (!bUsable) {
        // Only the force is kept when scratch memory runs out. It is taken from the caller's
        // parameters because the one in the block may already have been turned.
        const Vector3 force = pLocalSpace ? pLocalSpace->mInverseWorldMatrix.TransformDirection(affectors.mForce)
                                          : affectors.mForce;
        block = ParticleAffectorParams();
        block.mForce = force;
    }

    Vector3 low(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    Vector3 high(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    const bool bWorldSpace = pLocalSpace == nullptr;
    // The index advances only for survivors. A dead particle is replaced by the last one, which
    // has yet to be stepped and is handled next at the same index.
    for (int32_t i = 0; i < particles.GetSize();) {
        Entry& entry = particles[i];
        ParticleEmitterState& state = *entry.mpState;
        const float t = dt * state.mTimeScale;
        // Setting the age to the lifetime is enough to kill, because survival needs the lifetime
        // to be strictly greater.
        if (state.mbKillParticles)
            entry.mAge = entry.mLifetime;
        entry.mAge += state.mGlobalLifeUpdate * t;
        Vector3 force = block.mForce * state.mGlobalForce;
        // The tests have side effects, so their order matters: a collision may move, slow and age
        // the particle before the attractors see it, and the first failure skips the rest.
        const bool bLives = entry.mLifetime > entry.mAge &&
                            !(block.mKillPlaneCount > 0 && counters && KilledByPlanes(block, counters, entry.mPosition)) &&
                            SurvivesCollision(block, entry, state.mGlobalBounce, t) &&
                            SurvivesAttractors(block, entry, state.mGlobalAttraction, t, force);
        if (!bLives) {
            --state.mLiveParticleCount;
            const int32_t last = particles.GetSize() - 1;
            // Filling the hole with the last entry avoids shifting the array, at the price of the
            // particles' order. Moving an entry onto itself is left out.
            if (i != last)
                particles[i] = std::move(particles[last]);
            particles.Truncate(last);
            continue;
        }
        // World-space particles are carried along explicitly when the emitter teleports;
        // local-space ones follow through its matrix.
        if (bWorldSpace)
            entry.mPosition += state.mTeleportOffset;
        // The position uses the velocity from before this step's force, which takes effect on the
        // position from the next step.
        entry.mPosition += entry.mVelocity * (t * state.mGlobalSpeedWeight);
        entry.mVelocity += (force + state.mGlobalAcceleration) * t;
        // Drag is divided by the radius, so small particles slow down faster, and those at or
        // below the minimum skip it. Drag 0.5 over a step of 0.1 with radius 0.5 leaves 0.9 of the
        // velocity.
        if (entry.mRadius > kParticleMinDragRadius)
            entry.mVelocity *= 1.0f - state.mGlobalDrag * t / entry.mRadius;
        Spin(entry, t);
        const Vector3 reach(entry.mRadius, entry.mRadius, entry.mRadius);
        const Vector3 a = entry.mPosition - reach, b = entry.mPosition + reach;
        low = Vector3(std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z));
        high = Vector3(std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z));
        ++i;
    }
    ConstrainParticles(particles);
    boundsMin = low;
    boundsMax = high;
    ThreadTempHeap::SetMark(mark);
}

// Lines up the particles as a chain in array order. Type 4 hangs them between the emitter and a
// target, type 3 ties the first one to the emitter, and type 2 only keeps the spacing. The first
// particle's state speaks for the whole array, which holds because a chained emitter has a bucket
// to itself.
template <class Entry>
void ConstrainParticles(DCArray<Entry>& particles) {
    const int32_t n = particles.GetSize();
    if (n <= 1)
        return;
    const ParticleEmitterState& state = *particles[0].mpState;
    const int32_t type = state.mConstraintType.mVal;
    if (type != 2 && type != 3 && type != 4)
        return;
    const Vector3 origin = TranslationOf(state.mWorldMatrix);
    const float length = state.mConstraintLength > 0.0f ? state.mConstraintLength : 1.0f;
    // The target begins at the emitter's own position, which stands if there is no service to ask.
    Vector3 target = origin;
    if (ParticleAgentPositionService* const service = Service<ParticleAgentPositionService>::Get())
        service->GetTargetPosition(state, target);
    if (type == 4) {
        const Vector3 span = ShortLinkSafe(target - origin);
        const float k = std::max(span.Length() / length, 0.0f);
        // Slack turns into sag: a chain of length 2 with its target 1.5 away has k = 0.75 and
        // hangs 0.5 low in the middle. At full stretch or beyond, the sag is 0.
        const float sag = length * (1.0f - std::min(k, 1.0f));
        const float sway = std::sin(state.mEmitterTime * 2.0f * std::numbers::pi_v<float>) * kChainSway;
        particles[n - 1].mPosition = target;
        particles[n - 1].mVelocity = Vector3();
        for (int32_t i = 0; i + 1 < n; ++i) {
            // Runs from 0 at the emitter towards 1 at the target. The arch is a half sine, so the
            // first particle stays at the origin and the middle takes the full sag and sway.
            const float v = float(i) / float(n - 1);
            const float arch = std::sin(v * std::numbers::pi_v<float>);
            Vector3 position = origin + span * v;
            position.y -= sag * arch;
            position.x -= sway * arch;
            // The velocity is a tiny vector along the chain, too small to shift the particle
            // noticeably in the next step. It must be set before this particle moves on to the
            // next index, as it reads the neighbour's position before that neighbour is placed;
            // only the last one is already at the target.
            particles[i].mVelocity = (position - particles[i + 1].mPosition) * kChainVelocityScale;
            particles[i].mPosition = position;
        }
        return;
    }
    if (type == 3) {
        particles[0].mPosition = origin;
        particles[0].mVelocity = state.mEmitterVelocity;
    }
    const float link = length / float(n);
    // Works from the front, because each particle is placed relative to a neighbour that has
    // already been corrected.
    for (int32_t i = 1; i < n; ++i) {
        const Entry& previous = particles[i - 1];
        Entry& entry = particles[i];
        const Vector3 u = ShortLinkSafe(entry.mPosition - previous.mPosition);
        const float lengthSquared = u.LengthSquared();
        const float d = std::sqrt(lengthSquared);
        // The ratio is 1 at the right spacing and smaller the further the gap is from it, either
        // way. With a link of 0.5 and a gap of 1, the particle keeps half of its velocity relative
        // to its neighbour.
        const float f = link < d ? link / d : d / link;
        entry.mVelocity = previous.mVelocity + (entry.mVelocity - previous.mVelocity) * f;
        // Keeps the direction to the neighbour but sets the distance to one link; a chain of
        // length 2 with 4 particles has links of 0.5.
        entry.mPosition = previous.mPosition + (lengthSquared < kParticleTinySquared ? u : u * (1.0f / d)) * link;
    }
}

#define ENGINE_PARTICLE_ENTRY_STEPS(Entry)                                                                   \
    template void AddParticleEntries<Entry>(DCArray<Entry>&, const ParticleSpawnData*, int32_t,            \
                                            const ParticleSpawnSettings&);                                 \
    template void StepParticles<Entry>(DCArray<Entry>&, float, const ParticleAffectorParams&,              \
                                       const ParticleEmitterState*, Vector3&, Vector3&);                   \
    template void ConstrainParticles<Entry>(DCArray<Entry>&);
// The template bodies exist only in this file, so code elsewhere can link against just the entry
// types listed here.
ENGINE_PARTICLE_ENTRY_STEPS(ParticleSpriteEntry)
ENGINE_PARTICLE_ENTRY_STEPS(ParticleFacingEntry)
ENGINE_PARTICLE_ENTRY_STEPS(ParticleQuadEntry)
ENGINE_PARTICLE_ENTRY_STEPS(ParticleQuadFacingEntry)
#undef ENGINE_PARTICLE_ENTRY_STEPS
