/*
 * Drives a nest of particle emitters and child groups from one property set, passing shared
 * settings down and restarting members as they finish. Attach binds a handler from the GetBindings
 * table to each key; the handlers build members from lists of sets, store settings or push
 * overrides. Except for group names, a value that means no override is held but not forwarded, and
 * returning to it brings back the members' own values. Child groups take forwarded values through
 * ApplyKey and the same table, so an override travels down level by level. Update decides what to
 * restart from the delay and the enable type.
 */
#include "GameEngine/particles/VfxGroup.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleKeyBinding.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/ParticleSceneService.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/properties/PropertySet.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace K = ParticleKeys;

namespace {

// Equality and the no-override value of each override type.
bool SameValue(int32_t a, int32_t b) { return a == b; }
bool SameValue(float a, float b) { return a == b; }
// Vectors compare by squared distance, so a tiny difference counts as no change and is not
// forwarded.
bool SameValue(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared() < VfxGroup::kVectorEpsilonSquared; }
bool SameValue(const Color& a, const Color& b) { return a == b; }
bool SameValue(const EnumEmitterTriggerEnable& a, const EnumEmitterTriggerEnable& b) { return a.mVal == b.mVal; }

// Zero is a real override for numbers: 0 switches a flag off or sets a delay of 0, while -1 leaves
// the members alone.
bool IsNoOverride(int32_t value) { return value < 0; }
bool IsNoOverride(float value) { return value < 0.0f; }
// A vector near zero means no override, so a group cannot use one to force a zero offset on its
// members.
bool IsNoOverride(const Vector3& value) { return value.LengthSquared() < VfxGroup::kVectorEpsilonSquared; }
// Opaque white plays the same part for tints, so white cannot be forced on a member that has its
// own tint.
bool IsNoOverride(const Color& value) { return value == Color(1.0f, 1.0f, 1.0f, 1.0f); }
bool IsNoOverride(const EnumEmitterTriggerEnable& value) { return value.mVal == VfxGroup::kTriggerNoOverride; }

// Looks just at a set that is already loaded, so detaching or comparing sets does not ask for a
// load.
PropertySet* LoadedSet(const Handle<PropertySet>& handle) { return handle.IsLoaded() ? handle.Get() : nullptr; }

// The entries an index filter picks: every one for -1, else the one at the
// index when there is one. Null entries are skipped.
template <class T, class Fn>
void ForEachPicked(const DCArray<T*>& members, int32_t index, Fn&& fn) {
    // With 3 members, -1 reaches all three, 1 reaches the second, and 3 or -2 reaches none.
    if (index == -1) {
        for (int32_t i = 0; i < members.GetSize(); ++i)
            if (members[i])
                fn(*members[i]);
    } else if (index >= 0 && index < members.GetSize() && members[index]) {
        fn(*members[index]);
    }
}

// A draw in [0, 1) from 32 bits of the shared generator.
float UnitDraw() { return float(double(GetParticleRandom().NextUInt32()) * (1.0 / 4294967296.0)); }

} // namespace

// One key: its handler, and for an override or a forwarded setting how the
// held value reaches members made after it was set.
struct VfxGroup::KeyBinding {
    // The key is held by address, which is also how the override templates take it.
    const Symbol* mpKey;
    // Makes the callback that Attach registers on the bound set.
    FunctionBase* (*mpMake)(VfxGroup* group);
    // Null for keys that are not passed down; ReapplyOverrides skips those. The two flags choose
    // which kind of member receives the held value.
    void (*mpReapply)(VfxGroup& group, bool bEmitters, bool bChildGroups);
};

// One table serves registering, removing, lookup by key and reapplying, so a key added here takes
// part in all four.
const VfxGroup::KeyBinding* VfxGroup::GetBindings(int32_t& count) {
    using G = VfxGroup;
// A setting the group uses itself or handles specially; it has no reapply step.
#define GROUP_KEY(Name, ...)                                                                              \
    KeyBinding {                                                                                          \
        &K::k##Name, [](VfxGroup* g) -> FunctionBase* { return CreateMethodCallback(g, g, &G::__VA_ARGS__); }, \
            nullptr                                                                                       \
    }
// Name is the key child groups receive and EmitterName the one emitters receive. bAsBool turns the
// held number into a bool for emitters. The reapply step forwards nothing while the member holds
// its no-override value.
#define OVERRIDE_KEY(Name, Member, EmitterName, bAsBool, Type)                                            \
    KeyBinding {                                                                                          \
        &K::k##Name,                                                                                      \
            [](VfxGroup* g) -> FunctionBase* {                                                            \
                return CreateMethodCallback(                                                              \
                    g, g, &G::SetOverride<&G::Member, &K::k##Name, &K::k##EmitterName, bAsBool, Type>);    \
            },                                                                                            \
            [](VfxGroup& g, bool bEmitters, bool bChildGroups) {                                          \
                if (!IsNoOverride(g.Member))                                                              \
                    g.ForwardOverride<&G::Member, &K::k##Name, &K::k##EmitterName, bAsBool>(bEmitters,    \
                                                                                          bChildGroups);  \
            }                                                                                             \
    }
// Names have no negative value to mean unset, so the reapply step tests for the empty Symbol
// instead and leaves the members' own names in place.
#define GROUP_NAME_KEY(Name, Member, EmitterName)                                                         \
    KeyBinding {                                                                                          \
        &K::k##Name,                                                                                      \
            [](VfxGroup* g) -> FunctionBase* {                                                            \
                return CreateMethodCallback(g, g, &G::SetGroupName<&G::Member, &K::k##Name, &K::k##EmitterName>); \
            },                                                                                            \
            [](VfxGroup& g, bool bEmitters, bool bChildGroups) {                                          \
                Symbol name = g.Member;                                                                   \
                if (name == Symbol())                                                                     \
                    return;                                                                               \
                if (bEmitters)                                                                            \
                    g.ForwardToEmitters(K::k##EmitterName, &name, GetMetaClassDescription<Symbol>());     \
                if (bChildGroups)                                                                         \
                    g.ForwardToChildGroups(K::k##Name, &name, GetMetaClassDescription<Symbol>());         \
            }                                                                                             \
    }
    static const KeyBinding kBindings[] = {
        GROUP_KEY(VFXProperties, SetEmitterSets),
        GROUP_KEY(VFXPropertiesIndex, SetValue<&G::mEmitterIndex, int32_t>),
        GROUP_KEY(VFXGroupProperties, SetChildGroupSets),
        GROUP_KEY(VFXGroupPropertiesIndex, SetValue<&G::mGroupIndex, int32_t>),
        GROUP_KEY(EnableType, SetEnum<&G::mEnableType, EnumEmittersEnableType>),
        OVERRIDE_KEY(EmittersTriggerEnable, mTriggerEnableOverride, EmitterTriggerEnable, false,
                     const EnumEmitterTriggerEnable&),
        GROUP_KEY(SpawnAutomatic, SetValue<&G::mbSpawnAutomatically, bool>),
        GROUP_KEY(EmittersEnabled, SetEnabled),
        OVERRIDE_KEY(EmittersSpawnDelay, mSpawnDelayOverride, EmitterSpawnDelay, false, float),
        GROUP_KEY(SpawnDelay, SetValue<&G::mRetriggerDelay, float>),
        GROUP_KEY(SpawnDelayRandomScale, SetDelayRandomScale),
        OVERRIDE_KEY(EmittersSpawnVolumeOffset, mSpawnVolumeOffsetOverride, EmitterSpawnVolumeOffset, false,
                     const Vector3&),
        OVERRIDE_KEY(EmittersLocalPosition, mLocalPositionOverride, EmitterLocalPosition, false, const Vector3&),
        OVERRIDE_KEY(EmittersLocalSpace, mLocalSpaceOverride, EmitterLocalSpace, true, int32_t),
        OVERRIDE_KEY(EmittersInheritAgentScale, mInheritAgentScaleOverride, EmitterInheritAgentScale, true, int32_t),
        OVERRIDE_KEY(EmittersRenderDepthTest, mRenderDepthTestOverride, EmitterRenderDepthTest, true, int32_t),
        OVERRIDE_KEY(EmittersSoftDepthTest, mSoftDepthTestOverride, EmitterSoftDepthTest, true, int32_t),
        OVERRIDE_KEY(EmittersRenderLayer, mRenderLayerOverride, EmitterRenderLayer, false, int32_t),
        OVERRIDE_KEY(EmittersMaxParticles, mMaxParticlesOverride, EmitterMaxParticles, false, int32_t),
        KeyBinding{&K::kEmittersEffectScale,
                   [](VfxGroup* g) -> FunctionBase* { return CreateMethodCallback(g, g, &G::SetEffectScale); },
                   [](VfxGroup& g, bool bEmitters, bool bChildGroups) {
                       // New members get the scale already drawn, not a fresh draw, so they match
                       // the members that received it before.
                       float applied = g.mAppliedEffectScale;
                       // Negative means that no scale is in force.
                       if (applied < 0.0f)
                           return;
                       if (bEmitters)
                           g.ForwardToEmitters(K::kEmitterEffectScale, &applied, GetMetaClassDescription<float>());
                       if (bChildGroups)
                           g.ForwardToChildGroups(K::kEmittersEffectScale, &applied, GetMetaClassDescription<float>());
                   }},
        GROUP_KEY(EmittersEffectScaleRand, SetEffectScaleRandomness),
        OVERRIDE_KEY(EmittersTimeScale, mTimeScaleOverride, EmitterTimeScale, false, float),
        OVERRIDE_KEY(EmittersTeleportThreshold, mTeleportThresholdOverride, EmitterTeleportThreshold, false, float),
        OVERRIDE_KEY(EmittersFadeNearStart, mFadeNearStartOverride, EmitterFadeNearStart, false, float),
        OVERRIDE_KEY(EmittersFadeNearEnd, mFadeNearEndOverride, EmitterFadeNearEnd, false, float),
        OVERRIDE_KEY(EmittersFadeFarStart, mFadeFarStartOverride, EmitterFadeFarStart, false, float),
        OVERRIDE_KEY(EmittersFadeFarEnd, mFadeFarEndOverride, EmitterFadeFarEnd, false, float),
        OVERRIDE_KEY(EmittersSpawnBurstDuration, mSpawnBurstDurationOverride, EmitterSpawnBurstDuration, false, float),
        OVERRIDE_KEY(EmittersGlobalAlpha, mGlobalAlphaOverride, EmitterGlobalAlpha, false, float),
        OVERRIDE_KEY(EmittersGlobalSpeedWeight, mGlobalSpeedWeightOverride, EmitterGlobalSpeedWeight, false, float),
        OVERRIDE_KEY(EmittersGlobalTint, mGlobalTintOverride, EmitterGlobalTint, false, const Color&),
        GROUP_NAME_KEY(EmittersParticleGroup, mParticleGroupOverride, EmitterParticleGroup),
        GROUP_NAME_KEY(EmittersLightingGroup, mLightingGroupOverride, EmitterLightingGroup),
        // The group's key is the emitter's own Symbol, held here as a number.
        OVERRIDE_KEY(EmitterLightingEnable, mLightingEnableOverride, EmitterLightingEnable, true, int32_t),
        OVERRIDE_KEY(EmittersPreRoll, mPreRollOverride, EmitterPreRoll, true, int32_t),
        OVERRIDE_KEY(EmittersForceLinearDepthWrite, mForceLinearDepthWriteOverride, EmitterForceLinearDepthWrite,
                     true, int32_t),
    };
#undef GROUP_KEY
#undef OVERRIDE_KEY
#undef GROUP_NAME_KEY
    // The size comes from the array itself, so adding an entry needs no second change here.
    count = int32_t(std::size(kBindings));
    return kBindings;
}

const VfxGroup::KeyBinding* VfxGroup::FindBinding(Symbol key) {
    int32_t count = 0;
    const KeyBinding* const bindings = GetBindings(count);
    return FindKeyBinding(bindings, count, key);
}

// Gives each key in the GetBindings table its default. The stored types have to fit the handlers'
// parameters, which is why on/off overrides are stored as int32_t: a bool has no room for a third,
// unset state.
void VfxGroup::BuildModuleProperties(PropertySet& set) {
    const DCArray<Handle<PropertySet>> noSets;
    set.SetKeyValue(K::kVFXProperties, noSets);
    // -1 lets forwarded values reach all members.
    set.SetKeyValue<int32_t>(K::kVFXPropertiesIndex, -1);
    set.SetKeyValue(K::kVFXGroupProperties, noSets);
    set.SetKeyValue<int32_t>(K::kVFXGroupPropertiesIndex, -1);
    set.SetKeyValue(K::kEnableType, EnumEmittersEnableType());
    set.SetKeyValue(K::kEmittersTriggerEnable, EnumEmitterTriggerEnable());
    // Off by default, so Update returns at once for an untouched group although the group is
    // enabled.
    set.SetKeyValue(K::kSpawnAutomatic, false);
    set.SetKeyValue(K::kEmittersEnabled, true);
    // For the emitters' delay -1 means no override; for the group's own delay it means no timed
    // restart, since Update tests for a delay above 0.
    for (const Symbol* key : {&K::kEmittersSpawnDelay, &K::kSpawnDelay})
        set.SetKeyValue(*key, -1.0f);
    // Zero leaves the restart delay exact.
    set.SetKeyValue(K::kSpawnDelayRandomScale, 0.0f);
    set.SetKeyValue(K::kEmittersSpawnVolumeOffset, Vector3());
    set.SetKeyValue(K::kEmittersLocalPosition, Vector3());
    // These hold whole numbers, where any value below 0 means that the members keep their own.
    for (const Symbol* key : {&K::kEmittersLocalSpace, &K::kEmittersInheritAgentScale, &K::kEmittersRenderDepthTest,
                              &K::kEmittersSoftDepthTest, &K::kEmittersRenderLayer, &K::kEmittersMaxParticles})
        set.SetKeyValue<int32_t>(*key, -1);
    // The same rule for fractions. The randomness is not an override itself, but below 0 it is
    // ignored by RecomputeEffectScale.
    for (const Symbol* key :
         {&K::kEmittersEffectScale, &K::kEmittersEffectScaleRand, &K::kEmittersTimeScale,
          &K::kEmittersTeleportThreshold, &K::kEmittersFadeNearStart, &K::kEmittersFadeNearEnd,
          &K::kEmittersFadeFarStart, &K::kEmittersFadeFarEnd, &K::kEmittersSpawnBurstDuration,
          &K::kEmittersGlobalAlpha, &K::kEmittersGlobalSpeedWeight})
        set.SetKeyValue(*key, -1.0f);
    set.SetKeyValue(K::kEmittersGlobalTint, Color(1.0f, 1.0f, 1.0f, 1.0f));
    set.SetKeyValue(K::kEmittersParticleGroup, Symbol());
    set.SetKeyValue(K::kEmittersLightingGroup, Symbol());
    // The emitter's own key, held here as a number.
    for (const Symbol* key : {&K::kEmitterLightingEnable, &K::kEmittersPreRoll, &K::kEmittersForceLinearDepthWrite})
        set.SetKeyValue<int32_t>(*key, -1);
}

// Members go first, while this group is still attached, because child groups point back to it
// through mpParent.
VfxGroup::~VfxGroup() {
    DestroyEmitters();
    DestroyChildGroups();
    Detach();
}

// ---- Attaching ----------------------------------------------------------------------------

void VfxGroup::Attach(const WeakPtr<Agent>& agent, const Handle<PropertySet>& properties) {
    // Removes the callbacks from the previous set before another is bound, so a group attached
    // twice does not answer to both.
    Detach();
    ParticleSceneService* const service = Service<ParticleSceneService>::Get();
    if (!agent.GetObject() || !service)
        return;
    // Set before any value arrives: SetEmitterSets and SetChildGroupSets build nothing without a
    // live agent.
    mpAgent = agent;
    // Properties given by the caller win; the agent's own are the fallback, as for a group placed
    // directly on an agent.
    PropertySet* bound = properties.Get();
    if (!bound)
        bound = service->GetAgentProperties(agent);
    ParticleSetMember::Attach(service->GetAgentNode(agent), service->GetParticleSet(agent));
    if (!bound)
        return;
    // Stored before the callbacks are added, since IsBoundAbove compares against this handle when
    // child groups are built.
    mhBound = bound->GetHandle();
    int32_t count = 0;
    const KeyBinding* const bindings = GetBindings(count);
    for (int32_t i = 0; i < count; ++i)
        bound->AddKeyCallback(*bindings[i].mpKey, bindings[i].mpMake(this));
    // Runs after all callbacks are registered, so the group takes up the values the set already
    // holds.
    TakeDeliveredValues(*bound, bindings, count, this);
}

void VfxGroup::Detach() {
    // A set that is no longer loaded is skipped. The members built so far stay; they are deleted
    // by the destructor or when a new list of sets arrives.
    if (PropertySet* const set = LoadedSet(mhBound)) {
        int32_t count = 0;
        const KeyBinding* const bindings = GetBindings(count);
        RemoveKeyBindings(*set, bindings, count, this);
    }
    mhBound.Clear();
    mpAgent = WeakPtr<Agent>();
    // Last, to leave the scene's set and the node. The base is named because this method hides the
    // base's Detach.
    ParticleSetMember::Detach();
}

void VfxGroup::JoinSet(SceneParticleSet& set) { set.AddVfxGroup(this); }

void VfxGroup::LeaveSet(SceneParticleSet& set) { set.RemoveVfxGroup(this); }

// The way in for values from an outer group. The key is looked up in the same table as the bound
// properties, so a forwarded value meets the same setter and is passed on to this group's own
// members.
bool VfxGroup::ApplyKey(Symbol key, void* value, MetaClassDescription* type) {
    return CallKeyBindingOnce(FindBinding(key), this, value, type);
}

// Walks from this group up through its parents. If A lists B and B lists A, then while B builds
// its children the walk finds A and the nesting stops there. The set must not be null, or a group
// without a loaded set would match.
bool VfxGroup::IsBoundAbove(const PropertySet* set) const {
    for (const VfxGroup* group = this; group; group = group->mpParent)
        if (LoadedSet(group->mhBound) == set)
            return true;
    return false;
}

// ---- Settings -----------------------------------------------------------------------------

template <auto Member, class T>
void VfxGroup::SetValue(T value) {
    // Stores without forwarding: a changed index filter counts from the next forward, and a
    // changed spawn setting from the next update.
    this->*Member = value;
}

template <auto Member, class E>
void VfxGroup::SetEnum(const E& value) {
    // Keeps the plain number inside the enum wrapper, which PickNext and Update compare directly.
    this->*Member = value.mVal;
}

// At most 1, so the random part taken off the delay in Update cannot exceed the delay itself.
void VfxGroup::SetDelayRandomScale(float scale) { mRetriggerDelayRandomScale = std::clamp(scale, 0.0f, 1.0f); }

// ---- Members ------------------------------------------------------------------------------

namespace {

// Deletes the members and forgets their sets.
template <class T>
void DeleteMembers(DCArray<T*>& members, DCArray<Handle<PropertySet>>& sets) {
    for (int32_t i = 0; i < members.GetSize(); ++i)
        delete members[i];
    // Both arrays are emptied together, because an index must mean the same entry in each.
    members.Truncate(0);
    sets.Truncate(0);
}

// One member per set, in order: made by `make` when the set loads, else null.
template <class T, class Make>
void BuildMembers(DCArray<T*>& members, const DCArray<Handle<PropertySet>>& sets, Make&& make) {
    for (int32_t i = 0; i < sets.GetSize(); ++i) {
        PropertySet* const set = sets[i].Get();
        // A null keeps the place of a set that did not load, so members[i] still belongs to
        // sets[i] and the index keys count the same way as the list. Code that walks the members
        // has to expect nulls.
        members.PushBack(set ? make(sets[i], *set) : nullptr);
    }
}

} // namespace

// Each emitter removes its own callbacks as it goes.
void VfxGroup::DestroyEmitters() { DeleteMembers(mEmitters, mEmitterSets); }

void VfxGroup::DestroyChildGroups() { DeleteMembers(mChildGroups, mChildGroupSets); }

void VfxGroup::SetEmitterSets(const DCArray<Handle<PropertySet>>& sets) {
    // Copied first: DestroyEmitters empties mEmitterSets, and a caller passing that very array
    // would lose its sets.
    const DCArray<Handle<PropertySet>> copy = sets;
    DestroyEmitters();
    mEmitterSets = copy;
    // The list is remembered without an agent, but its members are made by a later call, once
    // there is one.
    if (!mpAgent.GetObject())
        return;
    BuildMembers(mEmitters, mEmitterSets, [&](const Handle<PropertySet>& handle, PropertySet&) {
        ParticleEmitter* const emitter = new ParticleEmitter();
        emitter->SetAgent(mpAgent, handle);
        return emitter;
    });
    // The new emitters have missed the overrides set before they existed. Child groups were not
    // rebuilt, so they are left out.
    ReapplyOverrides(true, false);
}

void VfxGroup::SetChildGroupSets(const DCArray<Handle<PropertySet>>& sets) {
    // Copied for the same reason as in SetEmitterSets.
    const DCArray<Handle<PropertySet>> copy = sets;
    DestroyChildGroups();
    mChildGroupSets = copy;
    if (!mpAgent.GetObject())
        return;
    BuildMembers(mChildGroups, mChildGroupSets, [&](const Handle<PropertySet>& handle, PropertySet& set) {
        // A set that is this group's or an outer group's would nest without end.
        if (IsBoundAbove(&set))
            return static_cast<VfxGroup*>(nullptr);
        VfxGroup* const child = new VfxGroup();
        // Set before Attach, which may build the child's own children; their IsBoundAbove walk
        // needs the link upwards.
        child->mpParent = this;
        child->Attach(mpAgent, handle);
        return child;
    });
    // Runs after the children have attached, so an override from this group wins over the value in
    // the child's own set.
    ReapplyOverrides(false, true);
}

// ---- Overrides ----------------------------------------------------------------------------

void VfxGroup::ForwardToEmitters(Symbol emitterKey, void* value, MetaClassDescription* type) {
    // Emitters outside the index filter are not told and keep what they have.
    ForEachPicked(mEmitters, mEmitterIndex,
                  [&](ParticleEmitter& emitter) { emitter.ApplyKey(emitterKey, value, type); });
}

void VfxGroup::ForwardToChildGroups(Symbol key, void* value, MetaClassDescription* type) {
    // A child treats the value as its own setting, so it may pass it further down, through its own
    // index filter.
    ForEachPicked(mChildGroups, mGroupIndex, [&](VfxGroup& child) { child.ApplyKey(key, value, type); });
}

void VfxGroup::RestoreOwnValues(Symbol key, Symbol emitterKey) {
    // Goes over the sets instead of the members, and ignores the index filter, since the filter
    // may have changed after the override was forwarded. Running the callbacks lets the members
    // bound to a set take its value again.
    for (int32_t i = 0; i < mEmitterSets.GetSize(); ++i)
        if (PropertySet* const set = LoadedSet(mEmitterSets[i]))
            set->CallCallbacksOfKey(emitterKey);
    for (int32_t i = 0; i < mChildGroupSets.GetSize(); ++i)
        if (PropertySet* const set = LoadedSet(mChildGroupSets[i]))
            set->CallCallbacksOfKey(key);
}

// Called after members are built. The flags keep the values away from the kind that was not
// rebuilt.
void VfxGroup::ReapplyOverrides(bool bEmitters, bool bChildGroups) {
    int32_t count = 0;
    const KeyBinding* const bindings = GetBindings(count);
    for (int32_t i = 0; i < count; ++i)
        if (bindings[i].mpReapply)
            bindings[i].mpReapply(*this, bEmitters, bChildGroups);
}

// Takes a new override value, from the bound set or from an outer group. Going from -1 to 2
// forwards 2, going from 2 to -1 restores the members' own values, and going from -1 to -2 stores
// the number and does nothing more.
template <auto Member, const Symbol* Key, const Symbol* EmitterKey, bool bAsBool, class T>
void VfxGroup::SetOverride(T value) {
    auto& held = this->*Member;
    // Stops a repeated value from running through the whole nest again.
    if (SameValue(held, value))
        return;
    // Read before the member is overwritten, because held is a reference to it.
    const bool bWasOverride = !IsNoOverride(held);
    held = value;
    if (!IsNoOverride(held))
        ForwardOverride<Member, Key, EmitterKey, bAsBool>(true, true);
    else if (bWasOverride)
        RestoreOwnValues(*Key, *EmitterKey);
}

// Sends the held value down without testing it; both callers have already ruled out the
// no-override value.
template <auto Member, const Symbol* Key, const Symbol* EmitterKey, bool bAsBool>
void VfxGroup::ForwardOverride(bool bEmitters, bool bChildGroups) {
    // A copy, so the receivers get a pointer to a local and not to the group's member.
    auto held = this->*Member;
    using Held = decltype(held);
    if (bEmitters) {
        if constexpr (bAsBool) {
            // 1 becomes true and 0 false; negative values do not get here.
            bool bOn = held > 0;
            ForwardToEmitters(*EmitterKey, &bOn, GetMetaClassDescription<bool>());
        } else {
            ForwardToEmitters(*EmitterKey, &held, GetMetaClassDescription<Held>());
        }
    }
    // Child groups get the number itself, since their handler for the key takes the same type as
    // this group's.
    if (bChildGroups)
        ForwardToChildGroups(*Key, &held, GetMetaClassDescription<Held>());
}

// Unlike SetOverride, this forwards an empty name as well and does not call on the members' own
// sets.
template <auto Member, const Symbol* Key, const Symbol* EmitterKey>
void VfxGroup::SetGroupName(Symbol name) {
    if (this->*Member == name)
        return;
    this->*Member = name;
    ForwardToEmitters(*EmitterKey, &name, GetMetaClassDescription<Symbol>());
    ForwardToChildGroups(*Key, &name, GetMetaClassDescription<Symbol>());
}

void VfxGroup::SetEffectScale(float scale) {
    // The same scale again causes no new random draw.
    if (scale == mEffectScale)
        return;
    // Needed after the recompute to tell whether an override has just ended.
    const float previous = mEffectScale;
    mEffectScale = scale;
    RecomputeEffectScale();
    // The recompute forwards nothing for a negative scale, so the members would otherwise keep the
    // last one they got.
    if (scale < 0.0f && previous >= 0.0f)
        RestoreOwnValues(K::kEmittersEffectScale, K::kEmitterEffectScale);
}

void VfxGroup::SetEffectScaleRandomness(float randomness) {
    if (randomness == mEffectScaleRandomness)
        return;
    mEffectScaleRandomness = randomness;
    RecomputeEffectScale();
}

// Draws the scale in force from the base scale and the randomness, which can just reduce it: a
// scale of 2 with randomness 0.25 and a draw of 0.5 gives 2 - 0.25 * 2 * 0.5 = 1.75.
void VfxGroup::RecomputeEffectScale() {
    float applied = mEffectScale;
    if (mEffectScaleRandomness > 0.0f)
        applied = mEffectScale - mEffectScaleRandomness * mEffectScale * UnitDraw();
    // Kept for members built later, and stored even when negative so that they are then left
    // alone.
    mAppliedEffectScale = applied;
    if (applied < 0.0f)
        return;
    // A child group takes the result as its base scale and applies its own randomness to it, so
    // the reductions of nested groups multiply.
    ForwardToEmitters(K::kEmitterEffectScale, &applied, GetMetaClassDescription<float>());
    ForwardToChildGroups(K::kEmittersEffectScale, &applied, GetMetaClassDescription<float>());
}

// ---- Enabling -----------------------------------------------------------------------------

void VfxGroup::SetEnabled(bool bEnabled) {
    // Stored first, because Update does nothing for a group that is not enabled.
    mbEnabled = bEnabled;
    SetEmittersEnabled(bEnabled);
    // Reads the member again, so children follow the latest state should enabling the emitters
    // have changed it.
    SetChildGroupsEnabled(mbEnabled);
}

// Chooses the member to enable next and moves the position. With 3 members and current at 0,
// sequential emitters get 0 and leave current at 1, while child groups move first and get 1. So
// current is the next emitter, but the child enabled last.
int32_t VfxGroup::PickNext(int32_t& current, int32_t count, bool bAdvanceFirst) const {
    // The list may have shrunk since the last pick. Callers rule out a count of 0, which the
    // modulo below could not take.
    if (current >= count)
        current = 0;
    if (mEnableType == eEnable_Sequential) {
        if (bAdvanceFirst) {
            current = (current + 1) % count;
            return current;
        }
        const int32_t picked = current;
        current = (current + 1) % count;
        return picked;
    }
    // Never the same member twice in a row while there are several.
    const float x = GetParticleRandom().NextFloat(0.0f, float(count - 1) - 1e-6f);
    // Adding a half before the floor rounds to the nearest index. With 3 members x stays just
    // under 2, so 1.7 gives 2 and no draw reaches 3.
    const int32_t drawn = int32_t(std::floor(x + 0.5f));
    // On a repeat the following member is taken: 2 drawn while current is 2 gives 0 out of 3. A
    // single member yields 0 each time.
    current = drawn == current ? (current + 1) % count : drawn;
    return current;
}

// Enabling follows the enable type and may start just one emitter; disabling reaches all of them,
// since any could still be on.
void VfxGroup::SetEmittersEnabled(bool bEnabled) {
    const int32_t count = mEmitters.GetSize();
    if (count == 0)
        return;
    // A new draw for each call lets every restart play at its own random size.
    RecomputeEffectScale();
    if (bEnabled && mEnableType != eEnable_All) {
        if (ParticleEmitter* const emitter = mEmitters[PickNext(mCurrentEmitter, count, false)])
            emitter->SetEnabled(true);
        // The other emitters are left as they are; Retrigger switches them off beforehand.
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if (mEmitters[i])
            mEmitters[i]->SetEnabled(bEnabled);
}

// Mirrors SetEmittersEnabled for child groups, each of which passes the state on to its own
// members.
void VfxGroup::SetChildGroupsEnabled(bool bEnabled) {
    const int32_t count = mChildGroups.GetSize();
    if (count == 0)
        return;
    if (bEnabled && mEnableType != eEnable_All) {
        // Advances first, so that afterwards mCurrentChildGroup names the child that is playing,
        // which Update relies on.
        if (VfxGroup* const child = mChildGroups[PickNext(mCurrentChildGroup, count, true)])
            child->SetEnabled(true);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if (mChildGroups[i])
            mChildGroups[i]->SetEnabled(bEnabled);
}

// ---- The update ---------------------------------------------------------------------------

bool VfxGroup::AnyEmitterEnabled() const {
    // Looks at this group's own emitters and not at those of its child groups.
    for (int32_t i = 0; i < mEmitters.GetSize(); ++i)
        if (mEmitters[i] && mEmitters[i]->IsEnabled())
            return true;
    return false;
}

// Switches everything off and then on again. The first pass matters for the types that start one
// member: without it the member picked before would play on beside the new one.
void VfxGroup::Retrigger(bool bChildGroups, bool bEmitters) {
    if (bChildGroups) {
        SetChildGroupsEnabled(false);
        SetChildGroupsEnabled(true);
    }
    if (bEmitters) {
        SetEmittersEnabled(false);
        SetEmittersEnabled(true);
    }
}

void VfxGroup::Update(float dt) {
    // The restart timer stands still as well while either flag is off.
    if (!mbEnabled || !mbSpawnAutomatically)
        return;
    const int32_t emitterCount = mEmitters.GetSize();
    const int32_t childCount = mChildGroups.GetSize();
    // A rebuilt list may be shorter than the one these positions were made for; they are used as
    // indexes below.
    if (mCurrentEmitter >= emitterCount)
        mCurrentEmitter = 0;
    if (mCurrentChildGroup >= childCount)
        mCurrentChildGroup = 0;
    // With a delay set, time alone decides: members restart when the timer runs out, even if they
    // are still playing.
    if (mRetriggerDelay > 0.0f) {
        mRetriggerTimer -= dt;
        // The timer has to fall below zero, so one that lands exactly on 0 waits for another
        // update.
        if (mRetriggerTimer >= 0.0f)
            return;
        // With a delay of 4 and a random scale of 0.25, up to 1 is taken off, so the next wait
        // lies between 3 and 4. Time past zero is not carried over.
        mRetriggerTimer =
            mRetriggerDelay - GetParticleRandom().NextFloat(0.0f, mRetriggerDelayRandomScale * mRetriggerDelay);
        Retrigger(true, true);
        return;
    }
    if (mEnableType == eEnable_All) {
        // One level down only.
        bool bChildEmitterEnabled = false;
        for (int32_t i = 0; i < childCount; ++i)
            bChildEmitterEnabled = bChildEmitterEnabled || (mChildGroups[i] && mChildGroups[i]->AnyEmitterEnabled());
        // The two sides restart independently: emitters that have finished start again while the
        // child groups still play, and the other way round.
        Retrigger(!bChildEmitterEnabled, !AnyEmitterEnabled());
        return;
    }
    // In turn, the current emitter is the one after the emitter enabled
    // last; that one is watched, so that each plays out before the next.
    int32_t watched = mCurrentEmitter;
    // With 3 emitters and current at 1, this watches (1 + 2) % 3 = 0, the one just started. The
    // random type needs no step back, because PickNext leaves current on its pick.
    if (mEnableType == eEnable_Sequential && emitterCount > 0)
        watched = (mCurrentEmitter + emitterCount - 1) % emitterCount;
    // Null when there are no child groups or the entry's set did not load, and then the child side
    // is not restarted here.
    const VfxGroup* const child = mCurrentChildGroup < childCount ? mChildGroups[mCurrentChildGroup] : nullptr;
    const ParticleEmitter* const emitter = watched < emitterCount ? mEmitters[watched] : nullptr;
    Retrigger(child && !child->AnyEmitterEnabled(), emitter && !emitter->IsEnabled());
}
