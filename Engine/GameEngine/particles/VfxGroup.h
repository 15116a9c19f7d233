#pragma once

// A VFX group: the agent module that plays several particle emitters and
// further VFX groups as one effect. Its keys list the property sets of its
// emitters and child groups; it makes one emitter or child group per set,
// enables them all, one at random or one after another, re-triggers them
// when they stop, and stands in for about thirty emitter settings: a key
// away from its no-override value sets that setting on every emitter (or
// the one the index names) and child group, and back at it every emitter
// takes its own setting again. It stands in its scene's particle set,
// which updates it once a frame. It owns its emitters and child groups.
// Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleEnums.h"
#include "GameEngine/particles/ParticleSetMember.h"

#include <cstdint>

class Agent;
class MetaClassDescription;
class ParticleEmitter;
class PropertySet;

class VfxGroup : public ParticleSetMember, public ListNode<VfxGroup, 0> {
public:
    static constexpr const char* kModuleSetName = "module_vfx_group.prop";
    // The values of "Enable Type".
    enum : int32_t {
        eEnable_All = 1,
        eEnable_Random = 2,
        eEnable_Sequential = 3,
    };
    // The trigger type that leaves each emitter's own.
    static constexpr int32_t kTriggerNoOverride = 4;
    // Vectors closer than this (squared) to the held one, or to zero, count as equal.
    static constexpr float kVectorEpsilonSquared = 1e-8f;

    // Every key of the module with its default, in the default set's order.
    // The settings that stand in for their emitters' start at -1: left to
    // each emitter.
    static void BuildModuleProperties(PropertySet& set);

    VfxGroup() = default;
    // Deletes the emitters and child groups and detaches.
    ~VfxGroup() override;
    // Copies would share the owned emitters, the list links and the key callbacks.
    VfxGroup(const VfxGroup&) = delete;
    VfxGroup& operator=(const VfxGroup&) = delete;

    // Through the particle scene service: follows the agent's node, joins its
    // scene's particle set, binds every key on the set behind `properties`
    // (the agent's own when that is empty or fails to load) and takes their
    // current values, building the emitters and child groups. Without an
    // agent it binds and builds nothing.
    void Attach(const WeakPtr<Agent>& agent, const Handle<PropertySet>& properties);
    using ParticleSetMember::Attach;
    // Removes the key callbacks, forgets the agent and leaves the set and
    // the node; the emitters and child groups stay.
    void Detach();

    // Runs the handler of one group key with a value of the given type
    // (converted when it is not the key's); false for a key the group does
    // not bind.
    bool ApplyKey(Symbol key, void* value, MetaClassDescription* type);

    // One frame of dt seconds: re-triggers stopped members while enabled and
    // spawning automatically.
    void Update(float dt);
    // Enables or disables the emitters and child groups by the enable type.
    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return mbEnabled; }

    // Entries are null where a property set did not load.
    int32_t GetEmitterCount() const { return mEmitters.GetSize(); }
    ParticleEmitter* GetEmitter(int32_t index) const { return mEmitters[index]; }
    int32_t GetChildGroupCount() const { return mChildGroups.GetSize(); }
    VfxGroup* GetChildGroup(int32_t index) const { return mChildGroups[index]; }
    // The effect scale last handed to the members (negative: none).
    float GetAppliedEffectScale() const { return mAppliedEffectScale; }

private:
    struct KeyBinding;
    static const KeyBinding* FindBinding(Symbol key);
    static const KeyBinding* GetBindings(int32_t& count);

    // ---- Key handlers ----
    template <auto Member, class T>
    void SetValue(T value);
    template <auto Member, class E>
    void SetEnum(const E& value);
    void SetDelayRandomScale(float scale);
    void SetEmitterSets(const DCArray<Handle<PropertySet>>& sets);
    void SetChildGroupSets(const DCArray<Handle<PropertySet>>& sets);
    // An override of the emitter key EmitterKey by the group key Key.
    template <auto Member, const Symbol* Key, const Symbol* EmitterKey, bool bAsBool, class T>
    void SetOverride(T value);
    // The held override to the emitters and/or child groups.
    template <auto Member, const Symbol* Key, const Symbol* EmitterKey, bool bAsBool>
    void ForwardOverride(bool bEmitters, bool bChildGroups);
    // Forwarded on every change, empty included.
    template <auto Member, const Symbol* Key, const Symbol* EmitterKey>
    void SetGroupName(Symbol name);
    void SetEffectScale(float scale);
    void SetEffectScaleRandomness(float randomness);

    // ---- Forwarding ----
    // The value to the emitters the emitter index picks, through their key
    // handlers, and to the child groups the group index picks.
    void ForwardToEmitters(Symbol emitterKey, void* value, MetaClassDescription* type);
    void ForwardToChildGroups(Symbol key, void* value, MetaClassDescription* type);
    // Every emitter set delivers its own value of emitterKey again, every
    // child group set its own value of key.
    void RestoreOwnValues(Symbol key, Symbol emitterKey);
    // Gives every override that is on, the group names and the applied
    // effect scale to the members just built.
    void ReapplyOverrides(bool bEmitters, bool bChildGroups);
    void RecomputeEffectScale();

    // ---- Members ----
    void DestroyEmitters();
    void DestroyChildGroups();
    void SetEmittersEnabled(bool bEnabled);
    void SetChildGroupsEnabled(bool bEnabled);
    // The member to enable by the random or sequential enable type, moving
    // `current` on.
    int32_t PickNext(int32_t& current, int32_t count, bool bAdvanceFirst) const;
    bool AnyEmitterEnabled() const;
    void Retrigger(bool bChildGroups, bool bEmitters);
    // Whether the set is the bound set of this group or of a group above it.
    bool IsBoundAbove(const PropertySet* set) const;

    void JoinSet(SceneParticleSet& set) override;
    void LeaveSet(SceneParticleSet& set) override;

    bool mbEnabled = false;
    bool mbSpawnAutomatically = false;
    int32_t mLightingEnableOverride = -1;
    int32_t mPreRollOverride = -1;
    int32_t mForceLinearDepthWriteOverride = -1;
    int32_t mLocalSpaceOverride = -1;
    int32_t mInheritAgentScaleOverride = -1;
    int32_t mRenderDepthTestOverride = -1;
    int32_t mSoftDepthTestOverride = -1;
    int32_t mRenderLayerOverride = -1;
    int32_t mMaxParticlesOverride = -1;
    int32_t mEmitterIndex = -1;
    int32_t mGroupIndex = -1;
    float mSpawnDelayOverride = -1.0f;
    float mRetriggerDelay = -1.0f;
    float mRetriggerDelayRandomScale = 0.0f;
    float mEffectScale = -1.0f;
    float mEffectScaleRandomness = -1.0f;
    float mTimeScaleOverride = -1.0f;
    float mTeleportThresholdOverride = -1.0f;
    float mFadeNearStartOverride = -1.0f;
    float mFadeNearEndOverride = -1.0f;
    float mFadeFarStartOverride = -1.0f;
    float mFadeFarEndOverride = -1.0f;
    float mGlobalAlphaOverride = -1.0f;
    float mGlobalSpeedWeightOverride = -1.0f;
    float mSpawnBurstDurationOverride = -1.0f;
    Vector3 mSpawnVolumeOffsetOverride;
    Vector3 mLocalPositionOverride;
    Color mGlobalTintOverride{1.0f, 1.0f, 1.0f, 1.0f};
    WeakPtr<Agent> mpAgent;
    Symbol mParticleGroupOverride;
    Symbol mLightingGroupOverride;
    int32_t mEnableType = eEnable_All;
    EnumEmitterTriggerEnable mTriggerEnableOverride;
    DCArray<Handle<PropertySet>> mEmitterSets;
    DCArray<Handle<PropertySet>> mChildGroupSets;
    DCArray<ParticleEmitter*> mEmitters;
    DCArray<VfxGroup*> mChildGroups;
    int32_t mCurrentEmitter = 0;
    int32_t mCurrentChildGroup = 0;
    float mRetriggerTimer = -1.0f;
    float mAppliedEffectScale = -1.0f;
    // The set the callbacks are bound on.
    Handle<PropertySet> mhBound;
    // The group that made this one; null for a module's own group.
    VfxGroup* mpParent = nullptr;
};

ENGINE_CLASS_TYPE_NAME(VfxGroup);
