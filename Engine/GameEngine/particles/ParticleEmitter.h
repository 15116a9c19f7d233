#pragma once

// A particle emitter: the agent module that makes particles. It reads the
// "Emitter - ..." keys of its agent's property set, follows the agent's
// node and once a frame decides how many particles to spawn and where; the
// particles live in a bucket of its scene's particle set, shared with every
// emitter of an equal bucket key. A key that changes the bucket key gives
// the bucket back, so that the next update takes one for the new key. Main
// thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleColorSet.h"
#include "GameEngine/particles/ParticleEmitterState.h"
#include "GameEngine/particles/ParticleSetMember.h"

#include <cstdint>

class Agent;
class BlendMode;
class FunctionBase;
class MetaClassDescription;
class ParticleProperties;
class ParticleSprite;
class PropertySet;
class String;

class ParticleEmitter : public ParticleSetMember, public ListNode<ParticleEmitter, 0> {
public:
    static constexpr const char* kModuleSetName = "module_particleemitter.prop";

    ParticleEmitter();
    // Detaches.
    ~ParticleEmitter() override;
    // Copies would share the bucket reference, the list links and the key
    // callbacks.
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // Every key of the module set at its default ("Runtime: Visible" is the
    // agent's own).
    static void BuildModuleProperties(PropertySet& set);

    // ---- Attaching ----
    // Through the particle scene service: the agent's node and scene set,
    // then AttachTo with the set behind `properties` (the agent's own when
    // that is empty or fails to load).
    void SetAgent(const WeakPtr<Agent>& agent, const Handle<PropertySet>& properties);
    // Follows the node, joins the set, makes a new state, binds "Runtime:
    // Visible" on `agentProperties` and every emitter key on `bound`, in
    // table order, and takes their current values. Either set may be null.
    void AttachTo(Node* node, SceneParticleSet* set, PropertySet* agentProperties, PropertySet* bound);
    // Gives the bucket back, removes the key callbacks, leaves the set and
    // the node and lets go of the state (its particles keep it alive).
    void ClearAgent();
    const WeakPtr<Agent>& GetAgent() const { return mpAgent; }

    // Runs the handler of one emitter key with a value of the given type
    // (converted when it is not the key's); false for a key the emitter does
    // not bind.
    bool ApplyKey(Symbol key, void* value, MetaClassDescription* type);

    // ---- The module's operations ----
    void NodeInvalidated() override { mbTransformDirty = true; }
    bool IsTransformDirty() const { return mbTransformDirty; }
    // One frame of dt seconds.
    void Update(float dt);
    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool bEnabled);
    void SetVisible(bool bVisible);
    // Degrees; sets the spawn cone.
    void SetSpawnAngle(const Vector2& angles);
    // Gives the bucket room back and forgets the bucket; the reserved count stays.
    void ReleaseBucket();
    void UpdateLightingGroup();
    // The state's live particle count.
    int32_t GetParticleCount() const { return mpState ? mpState->mLiveParticleCount : 0; }
    // The particles spawned since the last call.
    int32_t TakeSpawnCounter();

    // ---- Spawning (public for their tests) ----
    // In emitter space; k is the inherited agent scale.
    Vector3 GetSpawnPosition(float k);
    // A unit blend of a cone direction and the direction of `position`.
    Vector3 GetSpawnDirection(const Vector3& position);
    Color GetSpawnColor();
    // One particle of the given life, scale and age; k as above.
    void BuildRecord(ParticleSpawnData& record, float life, float scale, float age, float k,
                     const ParticleSprite& sprite);
    // Fill the index lists from the animation name sets.
    void BuildPropertyAnimationIndices(const ParticleProperties& properties);
    void BuildSpriteAnimationIndices(const ParticleSprite& sprite);

    // ---- What the tests and VFX groups read ----
    ParticleBucket* GetBucket() const { return mpBucket; }
    const ParticleBucketKey& GetBucketKey() const { return mBucketKey; }
    ParticleEmitterState* GetState() const { return mpState.Get(); }
    // The state's emitter time (0 without a state).
    float GetTime() const { return mpState ? mpState->mEmitterTime : 0.0f; }
    int32_t GetMaxParticles() const { return mMaxParticles; }
    bool IsLightingEnabled() const { return mbLightingEnable; }
    int32_t GetReservedCount() const { return mReservedCount; }
    int32_t GetSpawnIndex() const { return mSpawnIndex; }
    float GetSpawnAccumulator() const { return mSpawnAccumulator; }
    float GetTimeSinceEnabled() const { return mTimeSinceEnabled; }
    float GetBurstTime() const { return mBurstTime; }
    float GetConeCosine() const { return mConeCosine; }
    float GetConeFactorX() const { return mConeFactorX; }
    float GetConeFactorY() const { return mConeFactorY; }
    const DCArray<int32_t>& GetPropertyAnimationIndices() const { return mPropertyAnimationIndices; }
    const DCArray<int32_t>& GetSpriteAnimationIndices() const { return mSpriteAnimationIndices; }
    const ParticleColorSet& GetColors() const { return mColors; }

private:
    struct KeyBinding;
    static const KeyBinding* FindBinding(Symbol key);
    static const KeyBinding* GetBindings(int32_t& count);
    // The "Runtime: Visible" handler.
    FunctionBase* MakeVisibleCallback();

    // Key setters.
    template <auto Member, class T>
    void SetValue(T value);
    template <auto Member, class E>
    void SetEnum(const E& value);
    template <auto Member, class T>
    void SetStateValue(T value);
    template <auto Member, class T>
    void SetKeyField(T value);
    template <auto Member>
    void SetKeyFlag(bool value);
    template <auto Member>
    void SetRadians(float degrees);
    // Clamped to the engine's ceiling.
    void SetMaxParticles(int32_t count);
    void SetSpriteAnimations(const Set<Symbol>& names);
    void SetPropertyAnimations(const Set<Symbol>& names);
    void SetLocalSpace(bool bOn);
    void SetAlphaMode(const BlendMode& mode);
    void SetSortMode(const EnumParticleSortMode& mode);
    void SetGeometryType(const EnumParticleGeometryType& type);
    void SetTriggerEnable(const EnumEmitterTriggerEnable& trigger);
    void SetConstraintType(const EnumEmitterConstraintType& type);
    void SetConstraintLength(float length);
    void SetTargetAgent(const String& name);
    void SetSprite(const Handle<ParticleSprite>& sprite);
    void SetProperties(const Handle<ParticleProperties>& properties);
    void SetColors(const ParticleColorSet& colors);
    void SetLightingGroup(Symbol group);
    void SetLightingEnable(bool bOn);
    void SetLowResolution(bool bOn);
    void SetFadeNearStart(float value);
    void SetFadeNearEnd(float value);
    void SetFadeFarStart(float value);
    void SetFadeFarEnd(float value);
    void SetGlobalLifeUpdate(float value);
    void SetTimeScale(float value);
    void SetGeometryRotation(float degrees);

    // Whether the agent's "Runtime: Visible" is on (true without one).
    bool ReadAgentVisibility() const;
    void StopFollowingProperties();
    void RefreshTransform(float dt, Vector3& teleport);
    // Builds the accumulator's whole particles and hands them over.
    void SpawnBatch(float t, float k, const ParticleSprite& sprite);
    static Vector3 Normalized(const Vector3& v);

    void JoinSet(SceneParticleSet& set) override;
    void LeaveSet(SceneParticleSet& set) override;

    ParticleBucket* mpBucket = nullptr;
    Ptr<ParticleEmitterState> mpState;
    WeakPtr<Agent> mpAgent;
    // The sets the callbacks are bound on.
    Handle<PropertySet> mhAgentProperties;
    Handle<PropertySet> mhBound;
    Vector3 mLastPosition;
    Vector3 mLastForward{0.0f, 0.0f, 1.0f};
    Quaternion mWorldRotation;
    ParticleBucketKey mBucketKey;
    int32_t mSpawnShape = 1;
    int32_t mColorType = 1;
    int32_t mTriggerEnable = 1;
    int32_t mSpriteAnimationType = 1;
    Vector3 mLocalPosition;
    Vector3 mSpawnVolumeSize;
    Vector3 mSpawnVolumeOffset;
    Vector3 mSpawnVolumeSweep;
    Vector3 mSpawnVolumeRandomization;
    float mSpawnVolumeThickness = 0.0f;
    float mSpawnDirectionFromPosition = 0.0f;
    bool mbSpawnRandomizeInitial = true;
    Vector3 mRotationScalar;
    Vector3 mRotationSpeedScalar;
    Vector2 mSpawnAngle;
    Set<Symbol> mPropertyAnimationNames;
    ParticleColorSet mColors;
    Set<Symbol> mSpriteAnimationNames;
    DCArray<int32_t> mPropertyAnimationIndices;
    DCArray<int32_t> mSpriteAnimationIndices;
    float mScaleX = 0.0f;
    float mScaleY = 0.0f;
    Symbol mLightingGroup;
    int32_t mReservedCount = 0;
    int32_t mSpawnCounter = 0;
    int32_t mSpawnIndex = 0;
    int32_t mMaxParticles = 0;
    float mEffectScale = 1.0f;
    float mSpawnRate = 0.0f;
    float mSpawnDelay = 0.0f;
    float mBurstDuration = -1.0f;
    float mSpawnAccumulator = 0.0f;
    float mSpeedMin = 0.0f, mSpeedMax = 0.0f;
    float mLifespanMin = 1.0f, mLifespanMax = 1.0f;
    float mScaleMin = 1.0f, mScaleMax = 1.0f;
    float mRotationMin = 0.0f, mRotationMax = 0.0f;
    float mRotationSpeedMin = 0.0f, mRotationSpeedMax = 0.0f;
    float mIntensityMin = 1.0f, mIntensityMax = 1.0f;
    float mAlphaMin = 1.0f, mAlphaMax = 1.0f;
    float mBounceMin = 1.0f, mBounceMax = 1.0f;
    float mSpriteAnimationRate = 0.0f;
    float mSpriteAnimationCycles = 1.0f;
    float mTeleportThreshold = -1.0f;
    float mInheritVelocity = 0.0f;
    float mScaleBySpeed = 0.0f;
    float mTimeSinceEnabled = 0.0f;
    float mBurstTime = 0.0f;
    float mBurstProgress = 0.0f;
    float mConeCosine = 1.0f;
    float mConeFactorX = 0.0f;
    float mConeFactorY = 0.0f;
    bool mbEnabled = false;
    bool mbLastVisibility = false;
    bool mbUseAgentVisibility = true;
    bool mbKillOnDisable = false;
    bool mbPreRoll = false;
    bool mbRotationRandomDirection = true;
    bool mbRotationUsesEmitterDirection = false;
    bool mbLocalSpace = false;
    bool mbInheritAgentScale = false;
    bool mbLightingEnable = false;
    bool mbTransformDirty = true;
    bool mbLightingGroupDirty = true;
    bool mbPreRollDone = false;
    float mEffectiveEffectScale = 1.0f;
    Vector3 mScaledVolumeSize;
    Vector3 mScaledVolumeOffset;
};

ENGINE_CLASS_TYPE_NAME(ParticleEmitter);
