/*
 * Turns a weight into a final float by letting an animated source replace it and then multiplying
 * in further animated values. Evaluate picks the time and hands over to EvaluateAt, which reads
 * the values through Compute. SampleSource gives the source's parts separately instead of adding
 * them up.
 */
#include "GameEngine/audio/SoundValueSlot.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/containers/ComputedValue.h"

#include <algorithm>

namespace {

// The callers pass ComputeValue a ComputedValue<float> to fill, so a value of another type must be
// turned away first.
bool ComputesFloat(const AnimationValueInterfaceBase& value) {
    return value.GetValueType() == GetMetaClassDescription<float>();
}

} // namespace

bool SoundValueSlot::SampleSource(float time, PlaybackController* controller, Sample& out) const {
    if (!mpSource || !ComputesFloat(*mpSource))
        return false;
    ComputedValue<float> computed;
    const float full = 1.0f;
    mpSource->ComputeValue(&computed, controller, time, &full);
    out.mValue = computed.mValue;
    out.mAdditive = computed.mAdditiveValue;
    out.mContribution = computed.mContribution;
    return true;
}

bool SoundValueSlot::HasKeyedSource() const {
    // No output arrays are passed, because just the returned count matters here.
    return mpSource && !mpSource->IsEmpty() && mpSource->GetSampleValues(nullptr, nullptr, nullptr) > 0;
}

float SoundValueSlot::Compute(AnimationValueInterfaceBase& value, PlaybackController* controller, float time) {
    ComputedValue<float> computed;
    const float full = 1.0f;
    value.ComputeValue(&computed, controller, time, &full);
    return computed.mValue + computed.mAdditiveValue;
}

float SoundValueSlot::Evaluate(float weight, PlaybackController* controller) const {
    return EvaluateAt(weight, controller, controller ? controller->GetTime() : 0.0f);
}

float SoundValueSlot::EvaluateAt(float weight, PlaybackController* controller, float time) const {
    float result = weight;
    // Without a controller the weight stands, yet contributions still apply. For a weight of 0.5,
    // a source giving 0.8 plus 0.1 and one contribution of 0.5, the result is 0.9 * 0.5 = 0.45;
    // with no controller it is 0.5 * 0.5 = 0.25.
    if (controller && mpSource && !mpSource->IsEmpty() && ComputesFloat(*mpSource))
        result = Compute(*mpSource, controller, time);
    for (const Contribution& contribution : mContributions) {
        if (!contribution.mpValue || !ComputesFloat(*contribution.mpValue))
            continue;
        PlaybackController* const own = contribution.mpController;
        result *= Compute(*contribution.mpValue, own, own ? own->GetTime() : 0.0f);
    }
    return result;
}

void SoundValueSlot::AddContribution(AnimationValueInterfaceBase* value, PlaybackController* controller) {
    // Nothing is merged: a value added twice multiplies twice, and a null value is stored but
    // skipped in EvaluateAt.
    mContributions.push_back(Contribution{value, Ptr<PlaybackController>(controller)});
}

void SoundValueSlot::RemoveContributions(const AnimationValueInterfaceBase* value) {
    std::erase_if(mContributions, [value](const Contribution& entry) { return entry.mpValue == value; });
    if (mpSource == value)
        mpSource = nullptr;
}

void SoundValueSlot::Clear() {
    mpSource = nullptr;
    mContributions.clear();
}
