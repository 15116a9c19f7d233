/*
 * Turns property values into spawned particles. One table ties each key to a default and a setter;
 * AttachTo hooks those setters to a property set, and they store into the emitter, into the bucket
 * key that selects a bucket, or into the state object that spawned records point at. Update then
 * advances time, works out how many particles are due and obtains a bucket, and SpawnBatch hands
 * it the filled records. Key changes mostly drop the held bucket, which Update fetches again
 * before it spawns. The state lives from AttachTo to ClearAgent, so setters that write to it have
 * no effect outside that span.
 */
#include "GameEngine/particles/ParticleEmitter.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/particles/ParticleAnimationIndices.h"
#include "GameEngine/particles/ParticleKeyBinding.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSceneService.h"
#include "GameEngine/particles/ParticleSettings.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTwoPi = 6.2831853f;
// Compared with a squared length, so it stands for a length of 1e-10. Normalized treats anything
// shorter as having no direction.
constexpr float kTinySquare = 1e-20f;
const Symbol kRuntimeVisible("Runtime: Visible");

// Builds an enum wrapper from its raw number in a single expression, which is what the key table
// needs for its default column.
template <class E>
E MakeEnum(int32_t value) {
    E e;
    e.mVal = value;
    return e;
}

float Uniform(float a, float b) { return GetParticleRandom().NextFloat(a, b); }
float Unit() { return GetParticleRandom().NextFloat(0.0f, 1.0f); }
// A count of zero gives 0 instead of a division by zero, so a caller must still test for an empty
// list before using the result as an index.
uint32_t RandomIndex(uint32_t count) { return count ? GetParticleRandom().NextUInt32() % count : 0u; }

// The remainder of v divided by 1, with the sign of v.
float Frac(float v) { return std::fmod(v, 1.0f); }

// Reports whether the value really changed, so that callers release a bucket or set a dirty flag
// only then. A float NaN never equals itself and therefore counts as a change each time.
template <class T>
bool Replace(T& held, const T& value) {
    if (held == value)
        return false;
    held = value;
    return true;
}

// The sizes are compared first because std::equal reads as many names from b as a holds, and would
// run past the end of a shorter b.
bool SameNames(const Set<Symbol>& a, const Set<Symbol>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

// One key: its default in the module set and its handler.
struct ParticleEmitter::KeyBinding {
    // A pointer, so the key itself is read when the table is walked and not when the table is
    // built.
    const Symbol* mpKey;
    void (*mpDefault)(PropertySet& set, Symbol key);
    // Makes a new callback for one emitter at each call. The table is shared by all emitters, so
    // it can't hold finished callbacks.
    FunctionBase* (*mpMake)(ParticleEmitter* emitter);
};

// The table is built on the first call and shared from then on. Defaults, binding, unbinding and
// single-key lookup all work from it, so a key added here takes part in all four without further
// code.
const ParticleEmitter::KeyBinding* ParticleEmitter::GetBindings(int32_t& count) {
    using E = ParticleEmitter;
    using K = ParticleBucketKey;
    using S = ParticleEmitterState;
// The setter comes last as a variadic argument because its template list may hold a comma, as in
// SetValue<&E::mEffectScale, float>, which the preprocessor would otherwise split in two. The
// lambdas capture nothing, which is what lets them convert to plain function pointers.
#define EMITTER_KEY(Name, Type, Default, ...)                                                         \
    KeyBinding {                                                                                      \
        &ParticleKeys::k##Name, [](PropertySet& set, Symbol key) { set.SetKeyValue<Type>(key, Default); }, \
            [](ParticleEmitter* e) -> FunctionBase* { return CreateMethodCallback(e, e, &E::__VA_ARGS__); } \
    }
    // With these defaults a spawn rate of -1 and one maximum particle select count mode in Update:
    // 1 particle / 1 second of life gives one spawn a second. Nothing appears until both the
    // sprite and the properties handle yield an object.
    static const KeyBinding kBindings[] = {
        EMITTER_KEY(EmitterEnabled, bool, true, SetEnabled),
        EMITTER_KEY(EmitterKillParticlesOnDisable, bool, false, SetValue<&E::mbKillOnDisable, bool>),
        EMITTER_KEY(EmitterLocalSpace, bool, false, SetLocalSpace),
        EMITTER_KEY(EmitterInheritAgentScale, bool, false, SetValue<&E::mbInheritAgentScale, bool>),
        EMITTER_KEY(EmitterEffectScale, float, 1.0f, SetValue<&E::mEffectScale, float>),
        EMITTER_KEY(EmitterAlphaRef, float, 0.0f, SetKeyField<&K::mAlphaRef, float>),
        EMITTER_KEY(EmitterRenderDepthTest, bool, true, SetKeyFlag<&K::mbDepthTest>),
        EMITTER_KEY(EmitterGlobalAlpha, float, 1.0f, SetStateValue<&S::mGlobalAlpha, float>),
        EMITTER_KEY(EmitterGlobalCameraAngleAlpha, float, 0.0f, SetStateValue<&S::mCameraAngleAlpha, float>),
        EMITTER_KEY(EmitterGlobalCameraAngleAlphaFalloff, float, 1.0f,
                    SetStateValue<&S::mCameraAngleAlphaFalloff, float>),
        EMITTER_KEY(EmitterGlobalColorCorrection, float, 0.0f, SetStateValue<&S::mColorCorrection, float>),
        EMITTER_KEY(EmitterGlobalSpeedWeight, float, 1.0f, SetStateValue<&S::mGlobalSpeedWeight, float>),
        EMITTER_KEY(EmitterGlobalTint, Color, (Color(1.0f, 1.0f, 1.0f, 1.0f)),
                    SetStateValue<&S::mGlobalTint, const Color&>),
        EMITTER_KEY(EmitterTargetAgent, String, String(), SetTargetAgent),
        EMITTER_KEY(EmitterSpawnRate, float, -1.0f, SetValue<&E::mSpawnRate, float>),
        EMITTER_KEY(EmitterSpawnDelay, float, 0.0f, SetValue<&E::mSpawnDelay, float>),
        EMITTER_KEY(EmitterMaxParticles, int32_t, 1, SetMaxParticles),
        EMITTER_KEY(EmitterSpawnBurstDuration, float, -1.0f, SetValue<&E::mBurstDuration, float>),
        EMITTER_KEY(EmitterSpawnAngle, Vector2, (Vector2(0.0f, 0.0f)), SetSpawnAngle),
        EMITTER_KEY(EmitterSpawnShape, EnumEmitterSpawnShape, MakeEnum<EnumEmitterSpawnShape>(1),
                    SetEnum<&E::mSpawnShape, EnumEmitterSpawnShape>),
        EMITTER_KEY(EmitterSpawnVolumeSize, Vector3, Vector3(), SetValue<&E::mSpawnVolumeSize, const Vector3&>),
        EMITTER_KEY(EmitterSpawnVolumeOffset, Vector3, Vector3(), SetValue<&E::mSpawnVolumeOffset, const Vector3&>),
        EMITTER_KEY(EmitterSpawnVolumeSweep, Vector3, (Vector3(1.0f, 1.0f, 1.0f)),
                    SetValue<&E::mSpawnVolumeSweep, const Vector3&>),
        EMITTER_KEY(EmitterSpawnVolumeRandomization, Vector3, (Vector3(1.0f, 1.0f, 1.0f)),
                    SetValue<&E::mSpawnVolumeRandomization, const Vector3&>),
        EMITTER_KEY(EmitterSpawnVolumeThickness, float, 1.0f, SetValue<&E::mSpawnVolumeThickness, float>),
        EMITTER_KEY(EmitterSpawnDirectionFromPosition, float, 0.0f, SetValue<&E::mSpawnDirectionFromPosition, float>),
        EMITTER_KEY(EmitterSpawnRandomizeInitial, bool, true, SetValue<&E::mbSpawnRandomizeInitial, bool>),
        EMITTER_KEY(EmitterLocalPosition, Vector3, Vector3(), SetValue<&E::mLocalPosition, const Vector3&>),
        EMITTER_KEY(EmitterGlobalAcceleration, Vector3, Vector3(),
                    SetStateValue<&S::mGlobalAcceleration, const Vector3&>),
        EMITTER_KEY(EmitterPPLifespanMin, float, 1.0f, SetValue<&E::mLifespanMin, float>),
        EMITTER_KEY(EmitterPPLifespanMax, float, 1.0f, SetValue<&E::mLifespanMax, float>),
        EMITTER_KEY(EmitterPPSpeedMin, float, 0.0f, SetValue<&E::mSpeedMin, float>),
        EMITTER_KEY(EmitterPPSpeedMax, float, 0.0f, SetValue<&E::mSpeedMax, float>),
        EMITTER_KEY(EmitterRenderLayer, int32_t, 0, SetKeyField<&K::mRenderLayer, int32_t>),
        EMITTER_KEY(EmitterSprite, Handle<ParticleSprite>, Handle<ParticleSprite>(), SetSprite),
        EMITTER_KEY(EmitterSpriteAnimations, Set<Symbol>, Set<Symbol>(), SetSpriteAnimations),
        EMITTER_KEY(EmitterPPScaleX, float, 1.0f, SetValue<&E::mScaleX, float>),
        EMITTER_KEY(EmitterPPScaleY, float, 1.0f, SetValue<&E::mScaleY, float>),
        EMITTER_KEY(EmitterPPScaleMin, float, 1.0f, SetValue<&E::mScaleMin, float>),
        EMITTER_KEY(EmitterPPScaleMax, float, 1.0f, SetValue<&E::mScaleMax, float>),
        EMITTER_KEY(EmitterPPRotationMin, float, 0.0f, SetRadians<&E::mRotationMin>),
        EMITTER_KEY(EmitterPPRotationMax, float, 0.0f, SetRadians<&E::mRotationMax>),
        EMITTER_KEY(EmitterPPRotationScalar, Vector3, (Vector3(1.0f, 1.0f, 1.0f)),
                    SetValue<&E::mRotationScalar, const Vector3&>),
        EMITTER_KEY(EmitterPPRotationSpeedMin, float, 0.0f, SetRadians<&E::mRotationSpeedMin>),
        EMITTER_KEY(EmitterPPRotationSpeedMax, float, 0.0f, SetRadians<&E::mRotationSpeedMax>),
        EMITTER_KEY(EmitterPPRotationSpeedScalar, Vector3, (Vector3(1.0f, 1.0f, 1.0f)),
                    SetValue<&E::mRotationSpeedScalar, const Vector3&>),
        EMITTER_KEY(EmitterPPIntensityMin, float, 1.0f, SetValue<&E::mIntensityMin, float>),
        EMITTER_KEY(EmitterPPIntensityMax, float, 1.0f, SetValue<&E::mIntensityMax, float>),
        EMITTER_KEY(EmitterPPAlphaMin, float, 1.0f, SetValue<&E::mAlphaMin, float>),
        EMITTER_KEY(EmitterPPAlphaMax, float, 1.0f, SetValue<&E::mAlphaMax, float>),
        EMITTER_KEY(EmitterPPColorType, EnumEmitterColorType, MakeEnum<EnumEmitterColorType>(1),
                    SetEnum<&E::mColorType, EnumEmitterColorType>),
        EMITTER_KEY(EmitterTriggerEnable, EnumEmitterTriggerEnable, MakeEnum<EnumEmitterTriggerEnable>(1),
                    SetTriggerEnable),
        EMITTER_KEY(EmitterConstraintType, EnumEmitterConstraintType, MakeEnum<EnumEmitterConstraintType>(1),
                    SetConstraintType),
        EMITTER_KEY(EmitterConstraintLength, float, 10.0f, SetConstraintLength),
        EMITTER_KEY(EmitterPPBounceMin, float, 1.0f, SetValue<&E::mBounceMin, float>),
        EMITTER_KEY(EmitterPPBounceMax, float, 1.0f, SetValue<&E::mBounceMax, float>),
        EMITTER_KEY(EmitterSpriteAnimationRate, float, 10.0f, SetValue<&E::mSpriteAnimationRate, float>),
        EMITTER_KEY(EmitterAlphaMode, BlendMode, BlendMode(-1), SetAlphaMode),
        EMITTER_KEY(EmitterSortMode, EnumParticleSortMode, MakeEnum<EnumParticleSortMode>(2), SetSortMode),
        EMITTER_KEY(EmitterProperties, Handle<ParticleProperties>, Handle<ParticleProperties>(), SetProperties),
        EMITTER_KEY(EmitterPropertyAnimations, Set<Symbol>, Set<Symbol>(), SetPropertyAnimations),
        EMITTER_KEY(EmitterPPColor, ParticleColorSet, ParticleColorSet(), SetColors),
        EMITTER_KEY(EmitterLightingGroup, Symbol, Symbol(), SetLightingGroup),
        EMITTER_KEY(EmitterParticleGroup, Symbol, Symbol(), SetKeyField<&K::mParticleGroup, Symbol>),
        EMITTER_KEY(EmitterPPInheritVelocity, float, 0.0f, SetValue<&E::mInheritVelocity, float>),
        EMITTER_KEY(EmitterPPFaceDirection, bool, false, SetKeyFlag<&K::mbFaceDirection>),
        EMITTER_KEY(EmitterSpriteAnimationSmooth, bool, false, SetKeyFlag<&K::mbSmoothAnimation>),
        EMITTER_KEY(EmitterLightingEnable, bool, false, SetLightingEnable),
        EMITTER_KEY(EmitterUseAgentVisibility, bool, true, SetValue<&E::mbUseAgentVisibility, bool>),
        EMITTER_KEY(EmitterLowResolution, bool, false, SetLowResolution),
        EMITTER_KEY(EmitterSoftDepthTest, bool, false, SetKeyFlag<&K::mbSoftDepthTest>),
        EMITTER_KEY(EmitterPPScaleBySpeed, float, 0.0f, SetValue<&E::mScaleBySpeed, float>),
        EMITTER_KEY(EmitterSpriteAnimationType, EnumEmitterSpriteAnimationType,
                    MakeEnum<EnumEmitterSpriteAnimationType>(1),
                    SetEnum<&E::mSpriteAnimationType, EnumEmitterSpriteAnimationType>),
        EMITTER_KEY(EmitterSpriteAnimationCycles, float, 1.0f, SetValue<&E::mSpriteAnimationCycles, float>),
        EMITTER_KEY(EmitterFadeNearStart, float, 1.0f, SetFadeNearStart),
        EMITTER_KEY(EmitterFadeNearEnd, float, 0.5f, SetFadeNearEnd),
        EMITTER_KEY(EmitterFadeFarStart, float, 299.0f, SetFadeFarStart),
        EMITTER_KEY(EmitterFadeFarEnd, float, 300.0f, SetFadeFarEnd),
        EMITTER_KEY(EmitterGlobalForce, float, 1.0f, SetStateValue<&S::mGlobalForce, float>),
        EMITTER_KEY(EmitterGlobalDrag, float, 0.0f, SetStateValue<&S::mGlobalDrag, float>),
        EMITTER_KEY(EmitterGlobalAttraction, float, 1.0f, SetStateValue<&S::mGlobalAttraction, float>),
        EMITTER_KEY(EmitterGlobalBounce, float, 1.0f, SetStateValue<&S::mGlobalBounce, float>),
        EMITTER_KEY(EmitterGlobalLifeUpdate, float, 1.0f, SetGlobalLifeUpdate),
        EMITTER_KEY(EmitterTeleportThreshold, float, -1.0f, SetValue<&E::mTeleportThreshold, float>),
        EMITTER_KEY(EmitterTimeScale, float, 1.0f, SetTimeScale),
        EMITTER_KEY(EmitterPreRoll, bool, false, SetValue<&E::mbPreRoll, bool>),
        EMITTER_KEY(EmitterPPRotationRandomDir, bool, true, SetValue<&E::mbRotationRandomDirection, bool>),
        EMITTER_KEY(EmitterPPRotationUseEmitterDir, bool, false, SetValue<&E::mbRotationUsesEmitterDirection, bool>),
        EMITTER_KEY(EmitterGeometryType, EnumParticleGeometryType, MakeEnum<EnumParticleGeometryType>(1),
                    SetGeometryType),
        EMITTER_KEY(EmitterGeometryPivotX, float, 0.0f, SetKeyField<&K::mPivotX, float>),
        EMITTER_KEY(EmitterGeometryPivotY, float, 0.0f, SetKeyField<&K::mPivotY, float>),
        EMITTER_KEY(EmitterGeometryRotation, float, 0.0f, SetGeometryRotation),
        EMITTER_KEY(EmitterForceLinearDepthWrite, bool, false, SetKeyFlag<&K::mbForceLinearDepthWrite>),
    };
#undef EMITTER_KEY
    count = int32_t(std::size(kBindings));
    return kBindings;
}

const ParticleEmitter::KeyBinding* ParticleEmitter::FindBinding(Symbol key) {
    int32_t count = 0;
    const KeyBinding* const bindings = GetBindings(count);
    return FindKeyBinding(bindings, count, key);
}

// Walks the same table that AttachTo binds from, so a key can't have a setter and lack a default.
// Only the set and the key are passed on; no emitter takes part.
void ParticleEmitter::BuildModuleProperties(PropertySet& set) {
    int32_t count = 0;
    const KeyBinding* const bindings = GetBindings(count);
    for (int32_t i = 0; i < count; ++i)
        bindings[i].mpDefault(set, *bindings[i].mpKey);
}

// Sort mode, geometry type and depth test start at the table's defaults, so receiving those
// defaults later counts as no change and releases nothing.
ParticleEmitter::ParticleEmitter() {
    mBucketKey.mSortMode = 2;
    mBucketKey.mGeometryType = 1;
    mBucketKey.mAlphaMode = 1;
    mBucketKey.mbDepthTest = 1;
}

// The property sets may outlive the emitter, so its callbacks have to be taken out before the
// object they call is gone.
ParticleEmitter::~ParticleEmitter() { ClearAgent(); }

// ---- Attaching ----------------------------------------------------------------------------

void ParticleEmitter::SetAgent(const WeakPtr<Agent>& agent, const Handle<PropertySet>& properties) {
    ParticleSceneService* const service = Service<ParticleSceneService>::Get();
    // Returning here leaves an existing attachment untouched; the old agent is cleared only once
    // AttachTo runs.
    if (!agent.GetObject() || !service)
        return;
    PropertySet* const agentProperties = service->GetAgentProperties(agent);
    // A property set passed by the caller wins; without one the emitter listens to the agent's own
    // set. Visibility is read from the agent's set in both cases.
    PropertySet* bound = properties.Get();
    if (!bound)
        bound = agentProperties;
    AttachTo(service->GetAgentNode(agent), service->GetParticleSet(agent), agentProperties, bound);
    // Must follow AttachTo, whose first step is ClearAgent, which resets mpAgent.
    mpAgent = agent;
}

// The order matters: old ties are cut, node and set are attached, the state is created, callbacks
// are added, and the current values are delivered last. Either property set may be null, and its
// steps are then skipped.
void ParticleEmitter::AttachTo(Node* node, SceneParticleSet* set, PropertySet* agentProperties, PropertySet* bound) {
    ClearAgent();
    Attach(node, set);
    // Makes the next Update compute the matrices even if the node does not move, since the new
    // state has none from this node yet.
    mbTransformDirty = true;
    // Has to exist before values are delivered below: SetStateValue and the other state setters
    // drop a value when there is no state.
    mpState = ParticleEmitterState::Create();
    mpState->mpEmitter = this;
    if (agentProperties)
        mhAgentProperties = agentProperties->GetHandle();
    if (bound)
        mhBound = bound->GetHandle();
    // Read before the visibility callback is delivered, so that delivery finds no change and
    // SetVisible does not run the trigger merely because the emitter was attached.
    mbLastVisibility = ReadAgentVisibility();
    int32_t count = 0;
    const KeyBinding* const bindings = GetBindings(count);
    if (agentProperties)
        agentProperties->AddKeyCallback(kRuntimeVisible, MakeVisibleCallback());
    if (bound) {
        for (int32_t i = 0; i < count; ++i)
            bound->AddKeyCallback(*bindings[i].mpKey, bindings[i].mpMake(this));
    }
    // Only this emitter's own callbacks, never the others bound to a shared set.
    if (agentProperties)
        CallWithDeliveredValue(*agentProperties, kRuntimeVisible, MakeVisibleCallback());
    if (bound)
        TakeDeliveredValues(*bound, bindings, count, this);
}

// Adding, delivering and removing each ask for a new callback here. Keeping the construction in
// one place keeps them alike, which removal relies on.
FunctionBase* ParticleEmitter::MakeVisibleCallback() {
    return CreateMethodCallback(this, this, &ParticleEmitter::SetVisible);
}

// The emitter keeps no list of the callbacks it added. It builds matching ones again and uses them
// as patterns for removal, on handles that are loaded.
void ParticleEmitter::StopFollowingProperties() {
    if (PropertySet* const set = mhAgentProperties.IsLoaded() ? mhAgentProperties.Get() : nullptr)
        RemoveKeyCallbackLike(*set, kRuntimeVisible, MakeVisibleCallback());
    if (PropertySet* const set = mhBound.IsLoaded() ? mhBound.Get() : nullptr) {
        int32_t count = 0;
        const KeyBinding* const bindings = GetBindings(count);
        RemoveKeyBindings(*set, bindings, count, this);
    }
    mhAgentProperties.Clear();
    mhBound.Clear();
}

// Runs from the destructor and at the start of AttachTo, so it has to cope with an emitter that
// holds nothing. Callbacks go before the state does, and mpAgent is emptied here, which is why
// SetAgent assigns it last.
void ParticleEmitter::ClearAgent() {
    ReleaseBucket();
    StopFollowingProperties();
    mpAgent = WeakPtr<Agent>();
    Detach();
    if (mpState) {
        // With local space on, the bucket key refers to the same state, so dropping mpState need
        // not end it. The back pointer is cleared first so that the state does not lead to an
        // emitter that has let go of it.
        mpState->mpEmitter = nullptr;
        mpState = nullptr;
    }
}

void ParticleEmitter::JoinSet(SceneParticleSet& set) { set.AddEmitter(this); }

// The bucket was obtained from this set, so its reserve and reference are returned while the
// emitter still belongs to the set.
void ParticleEmitter::LeaveSet(SceneParticleSet& set) {
    ReleaseBucket();
    set.RemoveEmitter(this);
}

// Looks the key up in the shared table, so a value pushed in this way meets the same setter, with
// the same clamping and bucket release, as one from a property set.
bool ParticleEmitter::ApplyKey(Symbol key, void* value, MetaClassDescription* type) {
    return CallKeyBindingOnce(FindBinding(key), this, value, type);
}

bool ParticleEmitter::ReadAgentVisibility() const {
    // Starts as true, so an emitter without a loaded agent set counts as visible.
    bool bVisible = true;
    if (PropertySet* const set = mhAgentProperties.IsLoaded() ? mhAgentProperties.Get() : nullptr)
        set->GetKeyBool(kRuntimeVisible, bVisible);
    return bVisible;
}

// ---- Key setters --------------------------------------------------------------------------

template <auto Member, class T>
void ParticleEmitter::SetValue(T value) {
    // A plain store with no release and no dirty flag: the member is read at the next update or
    // spawn, and particles already handed over keep what they were given.
    this->*Member = value;
}

template <auto Member, class E>
void ParticleEmitter::SetEnum(const E& value) {
    this->*Member = value.mVal;
}

template <auto Member, class T>
void ParticleEmitter::SetStateValue(T value) {
    // Without a state the value is dropped, not kept for later. The next AttachTo delivers the
    // bound values again.
    if (mpState)
        mpState.Get()->*Member = value;
}

// The field is part of the key that selects the bucket, so a changed value makes the held bucket
// the wrong one. An equal value keeps it. The cast gives Replace the same plain type for both
// arguments even when T is a reference.
template <auto Member, class T>
void ParticleEmitter::SetKeyField(T value) {
    if (Replace(mBucketKey.*Member, std::remove_cvref_t<T>(value)))
        ReleaseBucket();
}

// Flags are stored as bytes of exactly 0 or 1, so two flags that are on compare equal.
template <auto Member>
void ParticleEmitter::SetKeyFlag(bool value) {
    if (Replace(mBucketKey.*Member, uint8_t(value ? 1 : 0)))
        ReleaseBucket();
}

// The keys hold degrees and the members radians: 90 becomes about 1.5708.
template <auto Member>
void ParticleEmitter::SetRadians(float degrees) {
    this->*Member = degrees * kDegreesToRadians;
}

void ParticleEmitter::SetMaxParticles(int32_t count) { mMaxParticles = ParticleSettings::ClampMaxParticles(count); }

void ParticleEmitter::SetSpriteAnimations(const Set<Symbol>& names) {
    if (SameNames(mSpriteAnimationNames, names))
        return;
    mSpriteAnimationNames = names;
    // An empty index list is Update's signal to rebuild it, because the sprite that the names
    // refer to may not be available here. If no index results, Update tries again each time it
    // gets that far. The bucket stays, as the names are not part of its key.
    mSpriteAnimationIndices.Truncate(0);
}

void ParticleEmitter::SetPropertyAnimations(const Set<Symbol>& names) {
    if (SameNames(mPropertyAnimationNames, names))
        return;
    mPropertyAnimationNames = names;
    // The same signal as for sprite animations, here rebuilt from the properties resource.
    mPropertyAnimationIndices.Truncate(0);
}

// Local space puts the state itself into the bucket key; world space leaves that field null. The
// pointers are compared and not the flag, so after a new attachment the same "true" still swaps in
// the new state and releases the bucket.
void ParticleEmitter::SetLocalSpace(bool bOn) {
    mbLocalSpace = bOn;
    const Ptr<ParticleEmitterState> state = bOn ? mpState : Ptr<ParticleEmitterState>();
    if (mBucketKey.mpLocalSpaceState.Get() != state.Get()) {
        mBucketKey.mpLocalSpaceState = state;
        ReleaseBucket();
    }
}

void ParticleEmitter::SetAlphaMode(const BlendMode& mode) { SetKeyField<&ParticleBucketKey::mAlphaMode, int32_t>(mode.mVal); }

void ParticleEmitter::SetSortMode(const EnumParticleSortMode& mode) {
    SetKeyField<&ParticleBucketKey::mSortMode, int32_t>(mode.mVal);
}

void ParticleEmitter::SetGeometryType(const EnumParticleGeometryType& type) {
    SetKeyField<&ParticleBucketKey::mGeometryType, int32_t>(type.mVal);
}

void ParticleEmitter::SetTriggerEnable(const EnumEmitterTriggerEnable& trigger) {
    mTriggerEnable = trigger.mVal;
    // An unattached emitter has no visibility to read. Otherwise the current one is passed through
    // SetVisible, which acts under the new trigger only if it differs from the last visibility
    // seen.
    if (GetNode() || mhAgentProperties.IsLoaded())
        SetVisible(ReadAgentVisibility());
}

// The owner field applies at the next acquisition: no re-bucket.
void ParticleEmitter::SetConstraintType(const EnumEmitterConstraintType& type) {
    if (mpState)
        mpState->mConstraintType = type;
    // Type 1, the table's default, leaves the key without an owner; other types put this emitter
    // into it.
    mBucketKey.mpChainOwner = type.mVal != 1 ? this : nullptr;
}

void ParticleEmitter::SetConstraintLength(float length) {
    if (mpState)
        mpState->mConstraintLength = length <= 0.0f ? 1.0f : length;
}

void ParticleEmitter::SetTargetAgent(const String& name) {
    // Only the name changes here. Update looks it up when no target is held, so a target already
    // found stays until it disappears or SetEnabled drops it.
    if (mpState)
        mpState->mTargetAgentName = name;
}

void ParticleEmitter::SetSprite(const Handle<ParticleSprite>& sprite) {
    if (mBucketKey.mhSprite == sprite)
        return;
    mBucketKey.mhSprite = sprite;
    // The indices point into the old sprite's animations and would pick wrong ones in the new
    // sprite, so they are emptied for Update to rebuild.
    mSpriteAnimationIndices.Truncate(0);
    ReleaseBucket();
}

void ParticleEmitter::SetProperties(const Handle<ParticleProperties>& properties) {
    if (mBucketKey.mhProperties == properties)
        return;
    mBucketKey.mhProperties = properties;
    // As with the sprite, indices into the old resource have no meaning in the new one.
    mPropertyAnimationIndices.Truncate(0);
    ReleaseBucket();
}

void ParticleEmitter::SetColors(const ParticleColorSet& colors) {
    // The colours are not compared first, so each call releases the bucket, even one that passes
    // the same set.
    mColors = colors;
    ReleaseBucket();
}

void ParticleEmitter::SetLightingGroup(Symbol group) {
    // The bucket key is not touched yet. Update combines group and enable flag in
    // UpdateLightingGroup, so changing both within a frame releases the bucket at most once.
    if (Replace(mLightingGroup, group))
        mbLightingGroupDirty = true;
}

void ParticleEmitter::SetLightingEnable(bool bOn) {
    if (Replace(mbLightingEnable, bOn))
        mbLightingGroupDirty = true;
}

// Without the low-resolution pass the parameter keeps its value.
void ParticleEmitter::SetLowResolution(bool bOn) {
    if (!IsRenderFeatureEnabled(eRenderFeature_LowResAlpha))
        return;
    SetKeyFlag<&ParticleBucketKey::mbLowResolution>(bOn);
}

void ParticleEmitter::SetFadeNearStart(float value) {
    // Near start and near end go to the state as a pair, so each setter fills in the half it was
    // not given from the state. With 1 and 0.5 held, a new start of 4 is passed as 4 and 0.5 until
    // the end arrives too. The far pair works alike.
    if (mpState)
        mpState->SetFadeNear(value, mpState->mFadeNearEnd);
}

void ParticleEmitter::SetFadeNearEnd(float value) {
    if (mpState)
        mpState->SetFadeNear(mpState->mFadeNearStart, value);
}

void ParticleEmitter::SetFadeFarStart(float value) {
    if (mpState)
        mpState->SetFadeFar(value, mpState->mFadeFarEnd);
}

void ParticleEmitter::SetFadeFarEnd(float value) {
    if (mpState)
        mpState->SetFadeFar(mpState->mFadeFarStart, value);
}

void ParticleEmitter::SetGlobalLifeUpdate(float value) {
    if (mpState)
        mpState->mGlobalLifeUpdate = std::max(NaNToZero(value), 0.0f);
}

void ParticleEmitter::SetTimeScale(float value) {
    if (mpState)
        mpState->mTimeScale = std::max(NaNToZero(value), 0.0f);
}

void ParticleEmitter::SetGeometryRotation(float degrees) {
    if (mpState)
        mpState->mGeometryRotation = degrees * kDegreesToRadians;
}

// ---- The module's operations ------------------------------------------------------------

void ParticleEmitter::SetEnabled(bool bEnabled) {
    if (mpState)
        mpState->mpTargetAgent = WeakPtr<Agent>();
    // The clocks restart only when going from off to on. Enabling an emitter that is already on
    // does not start its burst again.
    if (bEnabled && !mbEnabled) {
        mTimeSinceEnabled = 0.0f;
        mBurstTime = 0.0f;
        mBurstProgress = 0.0f;
        if (mbSpawnRandomizeInitial)
            mSpawnAccumulator += Unit() * 0.99f;
        if (mpState)
            mpState->mEmitterTime = Unit();
    }
    // Unlike the clocks above, the sweep position starts over on each call.
    mSpawnIndex = 0;
    if (mpState)
        mpState->mbKillParticles = !bEnabled && mbKillOnDisable;
    mbEnabled = bEnabled;
}

void ParticleEmitter::SetVisible(bool bVisible) {
    // Hiding the particles and triggering the emitter are separate: this flag is updated even when
    // the visibility is unchanged, while the trigger below reacts to changes only.
    if (mbUseAgentVisibility && mpState)
        mpState->mbVisible = bVisible;
    if (bVisible == mbLastVisibility)
        return;
    // Trigger 2 runs the emitter while the agent is visible and trigger 3 while it is hidden.
    // Other values leave the enabled flag alone.
    if (mTriggerEnable == 2)
        SetEnabled(bVisible);
    else if (mTriggerEnable == 3)
        SetEnabled(!bVisible);
    mbLastVisibility = bVisible;
}

// Turns two full opening angles in degrees into the form GetSpawnDirection needs: the cosine of
// half the wider angle, and a factor per axis that squeezes the narrower one. Angles of 30 and 60
// give a cosine of about 0.866 with factors 0.5 and 1.
void ParticleEmitter::SetSpawnAngle(const Vector2& angles) {
    const float dx = angles.x - mSpawnAngle.x;
    const float dy = angles.y - mSpawnAngle.y;
    // Compares squares, so a change of less than 0.001 degrees is ignored.
    if (dx * dx + dy * dy < 1e-6f)
        return;
    mSpawnAngle = angles;
    if (std::fabs(angles.x) < 1e-6f && std::fabs(angles.y) < 1e-6f) {
        // A closed cone points straight along z. Handling it apart also keeps the ratios below
        // from dividing zero by zero.
        mConeCosine = 1.0f;
        mConeFactorX = 0.0f;
        mConeFactorY = 0.0f;
    } else if (angles.x < angles.y) {
        mConeCosine = std::cos(angles.y * 0.5f * kDegreesToRadians);
        mConeFactorX = angles.x / angles.y;
        mConeFactorY = 1.0f;
    } else {
        mConeCosine = std::cos(angles.x * 0.5f * kDegreesToRadians);
        mConeFactorY = angles.y / angles.x;
        mConeFactorX = 1.0f;
    }
}

// Gives back exactly what this emitter put in: its share of the reserve and one reference.
// mReservedCount keeps its old number, which is harmless because Update adds the full count to a
// new bucket and then overwrites it.
void ParticleEmitter::ReleaseBucket() {
    if (!mpBucket)
        return;
    mpBucket->AddReserve(-mReservedCount);
    mpBucket->ReleaseEmitterRef();
    mpBucket = nullptr;
}

void ParticleEmitter::UpdateLightingGroup() {
    // With lighting off the key gets the empty group, while mLightingGroup keeps its value for
    // when lighting is turned on again.
    const Symbol group = mbLightingEnable ? mLightingGroup : Symbol();
    if (Replace(mBucketKey.mLightingGroup, group))
        ReleaseBucket();
    mbLightingGroupDirty = false;
}

// Reading also resets the counter, so the caller gets the number spawned since its previous call.
int32_t ParticleEmitter::TakeSpawnCounter() { return std::exchange(mSpawnCounter, 0); }

// The leading :: is needed: without it the member's own name hides the free function of the same
// name.
void ParticleEmitter::BuildPropertyAnimationIndices(const ParticleProperties& properties) {
    ::BuildPropertyAnimationIndices(mPropertyAnimationNames, properties, mPropertyAnimationIndices);
}

void ParticleEmitter::BuildSpriteAnimationIndices(const ParticleSprite& sprite) {
    ::BuildSpriteAnimationIndices(mSpriteAnimationNames, sprite, mSpriteAnimationIndices);
}

// ---- The update -------------------------------------------------------------------------

void ParticleEmitter::RefreshTransform(float dt, Vector3& teleport) {
    Node* const node = GetNode();
    // A clean transform returns early, and the emitter velocity then stays at the zero Update has
    // just written.
    if (!mbTransformDirty || !node)
        return;
    const Transform& world = node->GetGlobalTransform();
    const Vector3 position = world.mTrans;
    // Guards the division below. The frame's unscaled dt is used, so the velocity does not depend
    // on the emitter's time scale.
    if (dt > 0.0f) {
        const Vector3 moved = position - mLastPosition;
        mpState->mEmitterVelocity = moved * (1.0f / dt);
        // The threshold is a speed, not a distance, and a negative one turns the test off. With a
        // threshold of 50, a move of 2 units in 0.02 seconds is a speed of 100 and counts as a
        // teleport.
        if (mTeleportThreshold >= 0.0f && mTeleportThreshold < mpState->mEmitterVelocity.Length())
            teleport = moved;
    }
    mLastPosition = position;
    mWorldRotation = world.mRot;
    mLastForward = world.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    mpState->mWorldMatrix.ComposeRotationTranslation(world.mRot, position);
    // For a unit rotation the conjugate is the inverse. The translation has to be the negated
    // position rotated by that inverse, so that the emitter's own position maps to the origin.
    const Quaternion inverse = world.mRot.Conjugate();
    mpState->mInverseWorldMatrix.ComposeRotationTranslation(inverse, -inverse.Rotate(position));
    mbTransformDirty = false;
}

// The steps up to the teleport offset run even while the emitter is off, which keeps time, target
// and matrices current in the state. The returns after that point skip spawning only, and also
// leave the burst and delay clocks where they are.
void ParticleEmitter::Update(float dt) {
    if (!mpState)
        return;
    ParticleEmitterState& state = *mpState;
    // 1. Scaled time and this frame's working values.
    const float dtS = state.mTimeScale * dt;
    state.mEmitterTime += dtS;
    Vector3 teleport;
    float k = 1.0f;
    // Cleared each frame because RefreshTransform writes it only when the node has moved; a
    // stopped emitter would otherwise keep its last velocity.
    state.mEmitterVelocity = Vector3();
    // Started afresh from the key value, since the inherited scale is multiplied in below and
    // would pile up from frame to frame.
    mEffectiveEffectScale = mEffectScale;
    ParticleSceneService* const service = Service<ParticleSceneService>::Get();
    // 2. Inherited agent scale.
    if (mbInheritAgentScale && service && mpAgent.GetObject() && service->GetInheritedScale(mpAgent, k))
        mEffectiveEffectScale *= k;
    // 3. Target agent, looked up by name while none is held.
    if (!state.mpTargetAgent.GetObject() && !state.mTargetAgentName.empty()) {
        state.mpTargetAgent = service ? service->FindAgent(Symbol(state.mTargetAgentName)) : WeakPtr<Agent>();
        if (!state.mpTargetAgent.GetObject())
            state.mTargetAgentName = String();
    }
    // 4 and 5. Transform and the teleport offset of this frame.
    RefreshTransform(dt, teleport);
    state.mTeleportOffset = teleport;
    // 6 and 7. Off, or a burst that is over.
    if (!mbEnabled) {
        // Re-arms the pre-roll for the next time the emitter runs. It takes an update while off:
        // switching off and on between two updates leaves the pre-roll done.
        mbPreRollDone = false;
        return;
    }
    // A negative duration means no burst and never ends. While the life update is 0 the emitter
    // stays enabled after its burst, but spawns nothing.
    if (mBurstDuration >= 0.0f && mBurstTime > mBurstDuration) {
        if (state.mGlobalLifeUpdate > 0.0f)
            SetEnabled(false);
        return;
    }
    // 8. The resources.
    ParticleProperties* const properties = mBucketKey.mhProperties.Get();
    ParticleSprite* const sprite = mBucketKey.mhSprite.Get();
    // Returning before any spawn clock moves means that waiting for resources uses up neither the
    // delay nor the burst.
    if (!properties || !sprite)
        return;
    // 9. Quality level, index lists, lighting group.
    const int32_t quality = GetRenderQualityLevel();
    if (quality != mBucketKey.mQualityLevel) {
        mBucketKey.mQualityLevel = quality;
        ReleaseBucket();
    }
    if (mPropertyAnimationIndices.GetSize() == 0)
        BuildPropertyAnimationIndices(*properties);
    if (mSpriteAnimationIndices.GetSize() == 0)
        BuildSpriteAnimationIndices(*sprite);
    if (mbLightingGroupDirty)
        UpdateLightingGroup();
    // 10. Rate and count.
    const int32_t maxParticles = mMaxParticles;
    // A negative spawn rate means "hold this many particles", and the rate is then derived from
    // the count.
    const bool bCountMode = maxParticles >= 1 && mSpawnRate < 0.0f;
    float rate = 0.0f;
    int32_t count = 0;
    if (bCountMode) {
        count = maxParticles;
        if (mBurstDuration > 0.0f && mBurstDuration < mLifespanMax)
            rate = float(maxParticles) / mBurstDuration;
        else
            rate = float(maxParticles) / mLifespanMax * state.mGlobalLifeUpdate;
    } else if (mSpawnRate > 0.0f) {
        rate = state.mGlobalLifeUpdate * mSpawnRate;
        // The most particles alive at once: 30 a second with a longest life of 2 seconds needs
        // room for 60.
        const float whole = mLifespanMax * rate;
        // A count past the int range is capped rather than wrapped; one of
        // no number (a life or rate of none) is none.
        count = !(whole > 0.0f) ? 0 : whole >= 2147483520.0f ? 2147483520 : int32_t(whole);
    } else {
        // Reached with a spawn rate of 0, or a negative one without a maximum count.
        return;
    }
    if (count <= 0)
        return;
    // 11. The bucket.
    SceneParticleSet* const set = GetParticleSet();
    if (!mpBucket) {
        if (!set)
            return;
        mpBucket = set->GetBucket(mBucketKey);
        mpBucket->AddEmitterRef();
        mpBucket->AddReserve(count);
    } else {
        // Only the difference is added to a bucket already held: going from 40 to 60 adds 20.
        mpBucket->AddReserve(count - mReservedCount);
    }
    // Has to match what this emitter has added in total, because ReleaseBucket subtracts this
    // number.
    mReservedCount = count;
    // 12 and 13. Spawn time, pre-roll and delay.
    float t = dtS;
    if (!mbPreRollDone) {
        if (mbPreRoll)
            t += mLifespanMax;
        mbPreRollDone = true;
    }
    // The pre-roll counts toward the delay as well: with 2 seconds of pre-roll, a delay of 3
    // seconds has about 1 left.
    mTimeSinceEnabled += t;
    if (mSpawnDelay > mTimeSinceEnabled)
        return;
    // 14. Accumulate.
    if (mBurstDuration < 0.0f) {
        // The fraction stays for later frames: 50 a second over 0.01 seconds adds 0.5, so a
        // particle is due every second frame.
        mSpawnAccumulator += t * rate;
    } else if (mBurstDuration < 0.000001f) {
        // A duration of practically zero releases the whole count at once. Setting the burst time
        // to 1 puts it past the duration, so the next update finds the burst over.
        mSpawnAccumulator = float(count);
        mBurstTime = 1.0f;
        mBurstProgress = 1.0f;
    } else {
        // Outside count mode the rate is taken as the total for the burst: 30 over 2 seconds is 15
        // a second. In count mode it is already per second.
        const float r = (!bCountMode || maxParticles <= 0) ? rate / mBurstDuration : rate;
        mSpawnAccumulator += r * t;
        mBurstTime += t;
        mBurstProgress = std::min(mBurstTime / mBurstDuration, 1.0f);
    }
    if (bCountMode)
        mSpawnAccumulator = std::min(mSpawnAccumulator, float(maxParticles));
    SpawnBatch(t, k, *sprite);
}

// Spawns the whole particles in the accumulator and spreads their birth moments evenly over the
// time t, so a batch does not appear as a single clump. Update has made sure of a bucket and a
// state by now.
void ParticleEmitter::SpawnBatch(float t, float k, const ParticleSprite& sprite) {
    // 15. The batch, in the thread's scratch heap.
    const float whole = std::min(mSpawnAccumulator, 2147483520.0f);
    int32_t n = whole > 0.0f ? int32_t(whole) : 0;
    if (n == 0)
        return;
    // The scratch heap is set back to this mark on both ways out below.
    const uint32_t mark = ThreadTempHeap::GetMark();
    const uint32_t free = ThreadTempHeap::GetFree();
    constexpr uint32_t kRecordAlignment = 4;
    // The alignment bytes are held back because aligning the start may use some of them. If a
    // record took 100 bytes, 1004 free bytes would give room for 10. With too little free, the
    // test also keeps the unsigned subtraction from wrapping.
    const uint32_t room = free > kRecordAlignment ? (free - kRecordAlignment) / uint32_t(sizeof(ParticleSpawnData)) : 0u;
    // What does not fit waits in the accumulator for a later frame.
    n = int32_t(std::min<uint32_t>(uint32_t(n), room));
    auto* const records =
        n > 0 ? static_cast<ParticleSpawnData*>(ThreadTempHeap::Alloc(uint32_t(n) * sizeof(ParticleSpawnData), kRecordAlignment))
              : nullptr;
    // No room or no memory leaves the accumulator as it was, so the same particles are due again
    // next frame.
    if (!records) {
        ThreadTempHeap::SetMark(mark);
        return;
    }
    // Must be computed before the loop lowers the accumulator. With t at 0.1 and 2.5 particles
    // waiting the step is 0.04: the two spawned get ages 0.06 and 0.02, and half a particle stays
    // for later.
    const float step = t / mSpawnAccumulator;
    // 16. The slots.
    int32_t built = 0;
    for (int32_t slot = 0; slot < n; ++slot) {
        t -= step;
        // Each slot uses up one particle, including a slot that is rejected below, so rejected
        // ones are not tried again.
        mSpawnAccumulator -= 1.0f;
        // Drawn before the record is made because they decide whether there is one: with a life of
        // 1 and an age of 1.5, as a pre-roll can give, the particle would already be over.
        const float life = Uniform(mLifespanMin, mLifespanMax);
        const float scale = Uniform(mScaleMin, mScaleMax) * mEffectiveEffectScale;
        // A life or scale of no number builds no particle either.
        if (!(life > t) || !(scale > 0.0f))
            continue;
        // Indexed by the number built, not by slot, so rejected slots leave no gaps in the array
        // handed to the bucket.
        ParticleSpawnData* const record = new (&records[built]) ParticleSpawnData();
        BuildRecord(*record, life, scale, t, k, sprite);
        ++built;
        // Moves the sweep on for GetSpawnPosition, so it has to follow BuildRecord. With a maximum
        // of 4 the index runs 0, 1, 2, 3, 0; without a maximum it stays 0.
        mSpawnIndex = mMaxParticles >= 1 && mSpawnIndex + 1 < mMaxParticles ? mSpawnIndex + 1 : 0;
    }
    // 17. The hand-over.
    if (built > 0) {
        mSpawnCounter += built;
        mpState->mLiveParticleCount += built;
        mpBucket->AddParticles(records, built);
    }
    // 18.
    ThreadTempHeap::SetMark(mark);
}

// Rolls the random values of one particle and writes them out. Life, scale and age come from
// SpawnBatch, which needed them to accept the slot; k is the inherited agent scale.
void ParticleEmitter::BuildRecord(ParticleSpawnData& record, float life, float scale, float age, float k,
                                  const ParticleSprite& sprite) {
    record.mpState = mpState.Get();
    // Comes before the direction, which may lean toward this position. Both are in the emitter's
    // own space until the space step further down.
    const Vector3 p = GetSpawnPosition(k);
    const Vector3 d = GetSpawnDirection(p);
    const float intensity = Uniform(mIntensityMin, mIntensityMax);
    const float alpha = Uniform(mAlphaMin, mAlphaMax);
    const Color c = GetSpawnColor();
    // Intensity brightens red, green and blue only; alpha has its own range.
    record.mColor[0] = c.r * intensity;
    record.mColor[1] = c.g * intensity;
    record.mColor[2] = c.b * intensity;
    record.mColor[3] = c.a * alpha;
    record.mBounce = Uniform(mBounceMin, mBounceMax);
    const float speed = Uniform(mSpeedMin, mSpeedMax) * mEffectiveEffectScale;
    const int32_t propertyCount = mPropertyAnimationIndices.GetSize();
    record.mPropertyIndex = propertyCount ? mPropertyAnimationIndices[int32_t(RandomIndex(uint32_t(propertyCount)))] : 0;
    if (mSpriteAnimationType == 2) {
        // A grid of no columns or rows counts as one cell.
        const uint32_t cells = uint32_t(std::max(sprite.mTextureX, 1)) * uint32_t(std::max(sprite.mTextureY, 1));
        // Cells are stored negated: a sheet of 4 by 2 gives 0 down to -7. The sign matters later,
        // where negative indices skip the lookup of an animation's frame count.
        record.mAnimationIndex = -int32_t(RandomIndex(cells));
    } else {
        const int32_t spriteCount = mSpriteAnimationIndices.GetSize();
        record.mAnimationIndex = spriteCount ? mSpriteAnimationIndices[int32_t(RandomIndex(uint32_t(spriteCount)))] : 0;
    }
    // Rotations: three axes for quads, one otherwise; the other form holds
    // the unscaled minimum values.
    const bool bRandomRotation = mRotationMin != mRotationMax;
    const bool bRandomSpeed = mRotationSpeedMin != mRotationSpeedMax;
    if (mpBucket && mpBucket->IsQuadGeometry()) {
        // The emitter's rotation serves as the starting orientation only when asked for; the
        // random angles are combined with it below.
        const Quaternion start = mbRotationUsesEmitterDirection ? mWorldRotation : Quaternion();
        float angles[3];
        float speeds[3];
        for (float& angle : angles)
            angle = bRandomRotation ? Uniform(mRotationMin, mRotationMax) : mRotationMin;
        for (float& s : speeds) {
            s = bRandomSpeed ? Uniform(mRotationSpeedMin, mRotationSpeedMax) : mRotationSpeedMin;
            // Flips the direction of spin in about half of the draws, separately for each axis.
            if (mbRotationRandomDirection && Unit() > 0.5f)
                s = -s;
        }
        const float scalars[3] = {mRotationScalar.x, mRotationScalar.y, mRotationScalar.z};
        const float speedScalars[3] = {mRotationSpeedScalar.x, mRotationSpeedScalar.y, mRotationSpeedScalar.z};
        for (int32_t axis = 0; axis < 3; ++axis) {
            angles[axis] *= scalars[axis];
            // The speed keys give the angle covered in one life, not per second: 6.28 radians with
            // a life of 2 seconds becomes 3.14 a second.
            speeds[axis] = speeds[axis] * speedScalars[axis] / life;
        }
        Quaternion euler;
        euler.SetEuler(angles[0], angles[1], angles[2]);
        record.mOrientation = start * euler;
        record.mAngularVelocity = Vector3(speeds[0], speeds[1], speeds[2]);
        record.mRotation = mRotationMin;
        record.mRotationSpeed = mRotationSpeedMin;
    } else {
        // With a single axis, only the x part of the rotation scalars is used.
        record.mRotation = (bRandomRotation ? Uniform(mRotationMin, mRotationMax) : mRotationMin) * mRotationScalar.x;
        float s = bRandomSpeed ? Uniform(mRotationSpeedMin, mRotationSpeedMax) : mRotationSpeedMin;
        if (mbRotationRandomDirection && Unit() > 0.5f)
            s = -s;
        record.mRotationSpeed = s * mRotationSpeedScalar.x / life;
        record.mOrientation.SetEuler(mRotationMin, mRotationMin, mRotationMin);
        record.mAngularVelocity = Vector3(mRotationSpeedMin, mRotationSpeedMin, mRotationSpeedMin);
    }
    // Space.
    if (mbLocalSpace) {
        record.mPosition = p;
        record.mVelocity = d * speed;
    } else {
        // World-space particles are placed once with this frame's matrix and do not follow the
        // emitter later, unlike local ones, which are stored in emitter space.
        record.mPosition = mpState->mWorldMatrix.TransformPoint(p);
        // The inherited velocity joins the direction before the speed multiplies both. An emitter
        // velocity of 2 with a share of 0.5, along a direction of length 1 and at speed 3, gives
        // (1 + 1) * 3 = 6.
        record.mVelocity =
            (mpState->mEmitterVelocity * mInheritVelocity + mpState->mWorldMatrix.TransformDirection(d)) * speed;
    }
    // Sprite frames: a named animation plays its frames over the life.
    if (mSpriteAnimationCycles > 0.0f && record.mAnimationIndex >= 0) {
        const int32_t index = record.mAnimationIndex;
        // A sheet without that animation counts one frame.
        const int32_t frameCount = index < sprite.mAnimations.GetSize() ? sprite.mAnimations[index].mFrameCount : 1;
        // 8 frames played for 2 cycles over a life of 4 seconds run at 4 frames a second.
        float frames = float(frameCount) * mSpriteAnimationCycles;
        if (mBucketKey.mbSmoothAnimation)
            frames -= 1.0f;
        record.mAnimationRate = frames / life;
    } else {
        // Used when no cycle count is set or the index is negative; this rate does not depend on
        // the particle's life.
        record.mAnimationRate = mSpriteAnimationRate;
    }
    record.mBaseOrientation.SetEuler(kDegreesToRadians, 0.0f, 0.0f);
    record.mSizeX = scale * mScaleX;
    record.mSizeY = scale * mScaleY;
    record.mLifetime = life;
    record.mScaleBySpeed = mScaleBySpeed;
    // The time since the particle's moment of birth inside this update, which SpawnBatch has
    // spread over the batch.
    record.mInitialAge = age;
}

// ---- Spawn shape, direction and colour --------------------------------------------------

Vector3 ParticleEmitter::Normalized(const Vector3& v) {
    const float square = v.LengthSquared();
    // A vector that is too short comes back unchanged, which avoids dividing by zero. Callers can
    // therefore get a zero vector instead of a unit one.
    return square < kTinySquare ? v : v * (1.0f / std::sqrt(square));
}

// Picks a point in a shape of unit size, then scales it and adds the offsets. Sweep sets how much
// of each axis is covered, and randomization blends between stepping through it by spawn index and
// choosing freely.
Vector3 ParticleEmitter::GetSpawnPosition(float k) {
    const float E = mEffectiveEffectScale;
    Vector3 size = mSpawnVolumeSize * E;
    const Vector3 offset = mSpawnVolumeOffset * E;
    mScaledVolumeSize = size;
    mScaledVolumeOffset = offset;
    const float W[3] = {mSpawnVolumeSweep.x, mSpawnVolumeSweep.y, mSpawnVolumeSweep.z};
    const float Z[3] = {mSpawnVolumeRandomization.x, mSpawnVolumeRandomization.y, mSpawnVolumeRandomization.z};
    const float T = mSpawnVolumeThickness;
    // The place in the sweep from 0 to 1: index 2 with a maximum of 5 gives 0.5. Below 2 the
    // division would be by zero or less, so the index is used directly.
    const float u = mMaxParticles >= 2 ? float(mSpawnIndex) / float(mMaxParticles - 1) : float(mSpawnIndex);
    // Randomization 0 gives the pure sweep and 1 a pure random value. With sweep 1, u at 0.5 and
    // randomization 0.25, the result is 0.375 plus a random part of up to 0.25.
    const auto mix = [&](int32_t a) { return W[a] * u * (1.0f - Z[a]) + Unit() * W[a] * Z[a]; };
    float q[3];
    if (mSpawnShape == 2 || mSpawnShape == 3) {
        const float theta = kTwoPi * W[0] * u * (1.0f - Z[0]) + Unit() * kTwoPi * W[0] * Z[0];
        if (mSpawnShape == 2) {
            // Choosing the cosine evenly, and not the angle, spreads points evenly over the
            // sphere; even angles would crowd them at the poles.
            const float c = (2.0f * W[2] * u * (1.0f - Z[2]) + Unit() * 2.0f * W[2] * Z[2]) - 1.0f;
            // A sweep above 1 can push the cosine out of range, where acos returns NaN.
            const float phi = std::acos(std::clamp(c, -1.0f, 1.0f));
            // Thickness sets how far inward the shell reaches: 1 fills the ball, 0.2 gives radii
            // from 0.8 to 1, and 0 leaves the surface only.
            const float r = (1.0f - T) + T * Frac(mix(1));
            const Vector3 unit = Normalized(Vector3(std::sin(theta) * std::sin(phi), std::cos(theta) * std::sin(phi),
                                                    std::cos(phi)));
            q[0] = unit.x * r;
            q[1] = unit.y * r;
            q[2] = unit.z * r;
        } else {
            // Height of a cylinder along z. The swept and the random part each range from -1 to 1
            // at full sweep, and randomization weighs one against the other.
            const float h = (2.0f * W[2] * u - 1.0f) * (1.0f - Z[2]) + (2.0f * W[2] * Unit() - 1.0f) * Z[2];
            const float r = (1.0f - T) + T * Frac(mix(1));
            q[0] = r * std::sin(theta);
            q[1] = r * std::cos(theta);
            q[2] = h;
        }
    } else {
        // The box spans -1 to 1 on each axis, so half the size makes the full width equal the key:
        // a size of 4 reaches from -2 to 2. The round shapes use the size as a radius.
        size = size * 0.5f;
        for (int32_t a = 0; a < 3; ++a)
            q[a] = (Frac(mix(a)) - 0.5f) * 2.0f;
        const int32_t b = int32_t(GetParticleRandom().NextUInt32() % 3u);
        // Rounds to 0 or 1 and maps that to -1 or 1, which selects one of the two faces on the
        // chosen axis.
        const float face = (std::floor(Frac(mix(b)) + 0.5f) - 0.5f) * 2.0f;
        // Pulls the point toward that face as thickness falls. With thickness 0.25, face 1 and a
        // coordinate of 0.2, the result is 0.75 + 0.05 = 0.8. At thickness 1 the point stays where
        // it was.
        q[b] = face * (1.0f - T) + q[b] * T;
    }
    // The local position follows the inherited agent scale alone, whereas size and offset also
    // carry the effect scale.
    return Vector3(size.x * q[0], size.y * q[1], size.z * q[2]) + offset + mLocalPosition * k;
}

Vector3 ParticleEmitter::GetSpawnDirection(const Vector3& position) {
    const float K = mConeCosine;
    // An even draw between the cone's cosine and 1 spreads directions evenly over the cap. A
    // cosine of 1 leaves only straight ahead.
    const float z = Unit() * (1.0f - K) + K;
    const float phi = kTwoPi * Unit();
    // Rounding can take the difference slightly below zero, and its square root would be NaN.
    const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vector3 v = Normalized(Vector3(std::cos(phi) * s * mConeFactorX, std::sin(phi) * s * mConeFactorY, z));
    const Vector3 n = Normalized(position);
    // At 0 the cone direction is kept and at 1 the particle leaves along the line from the
    // emitter's origin through its spawn point. The blend is not brought back to unit length, so
    // values between give shorter vectors and slower particles.
    return v + (n - v) * mSpawnDirectionFromPosition;
}

Color ParticleEmitter::GetSpawnColor() {
    const int32_t m = int32_t(mColors.size());
    if (m == 0)
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    // The index is clamped, so asking for the neighbour of the last colour returns the last colour
    // itself. Colours come in the set's order, not in the order they were added.
    const auto element = [&](int32_t i) { return *std::next(mColors.begin(), std::clamp(i, 0, m - 1)); };
    const auto lerp = [&](float e) {
        const int32_t i = int32_t(std::floor(e));
        const float f = e - float(i);
        const Color a = element(i);
        const Color b = element(i + 1);
        return Color(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f);
    };
    // Just under the last index, so that interpolation normally finds a right-hand neighbour:
    // three colours give about 1.999999. In large sets float rounding swallows the subtraction,
    // and the clamp in element covers that.
    const float top = float(m - 1) - 0.000001f;
    if (m == 1 || mColorType == 1)
        return element(0);
    switch (mColorType) {
    case 2:
        // Any blend of two neighbouring colours in the set's order.
        return lerp(Uniform(0.0f, top));
    case 3:
        // One of the set's own colours, unblended. Rounding gives the two ends half a share each:
        // of three colours, the middle one comes up about half the time.
        return element(int32_t(std::floor(Uniform(0.0f, top) + 0.5f)));
    case 4:
        // The colour follows the burst: a quarter of the way through, with three colours, it is
        // halfway between the first and the second. Without a timed burst there is no progress to
        // follow, so the first colour is used.
        return mBurstDuration > 0.0f ? lerp(top * mBurstProgress) : element(0);
    default:
        return element(0);
    }
}
