/*
 * Computes a sound's factor from two of its agent's property keys. ComputeValue asks GetFactor,
 * which looks the property set up again on every call and multiplies the two numbers, so a changed
 * key shows in the next computation.
 */
#include "GameEngine/audio/SoundAgentPropertyValue.h"

#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/properties/PropertySet.h"

namespace {

// A float key, or an integer one as a float; 1 otherwise.
float NumberOr1(PropertySet& set, Symbol key) {
    // The float reading is tried first; an integer 2 counts as 2.0.
    if (const float* const value = set.FindKeyValueAs<float>(key))
        return *value;
    if (const int32_t* const value = set.FindKeyValueAs<int32_t>(key))
        return float(*value);
    return 1.0f;
}

} // namespace

SoundAgentPropertyValue::SoundAgentPropertyValue(const WeakPtr<Agent>& agent, Symbol generalKey, Symbol ownKey)
    : AnimationValueInterfaceBase(ownKey), mpAgent(agent), mGeneralKey(generalKey), mOwnKey(ownKey) {
    SetFlagBits(kFlagRuntime);
}

float SoundAgentPropertyValue::GetFactor() const {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    PropertySet* const set = service ? service->GetAgentPropertySet(mpAgent) : nullptr;
    // With 0.5 under one key and the other missing, the factor is 0.5 * 1 = 0.5.
    return set ? NumberOr1(*set, mGeneralKey) * NumberOr1(*set, mOwnKey) : 1.0f;
}

MetaClassDescription* SoundAgentPropertyValue::GetValueType() const { return ::GetMetaClassDescription<float>(); }

void SoundAgentPropertyValue::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    // The caller's buffer must hold a computed float, in line with GetValueType.
    ComputedValue<float>& computed = *static_cast<ComputedValue<float>*>(out);
    computed.mValue = GetFactor();
    computed.mContribution = contribution ? *contribution : 1.0f;
}
