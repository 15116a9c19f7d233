#include "GameEngine/animation/values/AnimationMixer.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <type_traits>

AnimationMixerBase::AnimationMixerBase() {
    SetFlagBits(kFlagInactive);
}

AnimationMixerBase::~AnimationMixerBase() {
    for (std::vector<AnimationMixerValueInfo>* list : {&mActive, &mInactive}) {
        for (const AnimationMixerValueInfo& info : *list) {
            AnimationMixerBase* const child = info.mpValue->GetMixer();
            if (child && child->mpParent == this)
                child->mpParent = nullptr;
        }
    }
}

void AnimationMixerBase::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                  const HandleBase*, const float* weight) {
    if (!controller || !value || value == this || value->GetValueType() != GetValueType())
        return;
    mInactive.push_back(AnimationMixerValueInfo{Ptr<PlaybackController>(controller), value, weight, mNextSequence++});
    if (AnimationMixerBase* const child = value->GetMixer())
        child->mpParent = this;
    for (AnimationMixerBase* mixer = this; mixer; mixer = mixer->mpParent)
        mixer->SetFlagBits(kFlagMixerNeedsSort);
}

bool AnimationMixerBase::RemoveValues(PlaybackController* controller) {
    const auto ofController = [controller](const AnimationMixerValueInfo& info) {
        return info.mpController.Get() == controller;
    };
    const size_t activeGone = std::erase_if(mActive, ofController);
    const size_t inactiveGone = std::erase_if(mInactive, ofController);
    if (activeGone)
        SetFlagBits(kFlagMixerNeedsSort);
    return activeGone + inactiveGone != 0;
}

void AnimationMixerBase::RemoveValue(const AnimationValueInterfaceBase* value) {
    const auto ofValue = [value](const AnimationMixerValueInfo& info) { return info.mpValue == value; };
    if (std::erase_if(mActive, ofValue))
        SetFlagBits(kFlagMixerNeedsSort);
    std::erase_if(mInactive, ofValue);
}

void AnimationMixerBase::Prepare(AnimationManager*) {
    const auto killed = [](const AnimationMixerValueInfo& info) { return info.mpController->IsKilled(); };
    if (std::erase_if(mActive, killed))
        SetFlagBits(kFlagMixerNeedsSort);
    std::erase_if(mInactive, killed);
}

void AnimationMixerBase::SortValuesIfMixer(AnimationValueInterfaceBase* value) {
    if (AnimationMixerBase* const mixer = value ? value->GetMixer() : nullptr)
        mixer->SortValues();
}

void AnimationMixerBase::SortValues() {
    ClearFlagBits(kFlagMixerNeedsSort);
    std::vector<AnimationMixerValueInfo> all;
    all.reserve(mActive.size() + mInactive.size());
    std::move(mActive.begin(), mActive.end(), std::back_inserter(all));
    std::move(mInactive.begin(), mInactive.end(), std::back_inserter(all));
    mActive.clear();
    mInactive.clear();
    std::sort(all.begin(), all.end(), [](const AnimationMixerValueInfo& a, const AnimationMixerValueInfo& b) {
        return a.mSequence < b.mSequence;
    });
    for (AnimationMixerValueInfo& info : all) {
        // A child mixer is sorted first, so its inactive bit is current.
        if (info.mpValue->TestFlags(kFlagMixerNeedsSort))
            SortValuesIfMixer(info.mpValue);
        (info.mpValue->TestFlags(kFlagInactive) ? mInactive : mActive).push_back(std::move(info));
    }
    if (mActive.empty())
        SetFlagBits(kFlagInactive);
    else
        ClearFlagBits(kFlagInactive);
}

template <class T, class Visit>
void AnimationMixerBase::ForEachContribution(Visit visit) {
    if (TestFlags(kFlagMixerNeedsSort))
        SortValues();
    for (const AnimationMixerValueInfo& info : mActive) {
        PlaybackController& controller = *info.mpController;
        if (controller.GetFlags() & (PlaybackController::kFlagStopped | PlaybackController::kFlagKilled))
            continue;
        const float weight = controller.GetContribution() * (info.mpWeight ? *info.mpWeight : 1.0f);
        if (weight <= 0.0f)
            continue;
        ComputedValue<T> record;
        info.mpValue->ComputeValue(&record, &controller, controller.GetTime(), &weight);
        if (record.mContribution > 0.0f || info.mpValue->IsAdditive())
            visit(record);
    }
}

template <class T>
AnimationMixResult<T> AnimationMixer<T>::Evaluate() {
    AnimationMixResult<T> mix;
    if constexpr (std::is_same_v<T, float>) {
        float uncovered = 1.0f;
        ForEachContribution<float>([&](const ComputedValue<float>& record) {
            mix.mAdditive += record.mAdditiveValue;
            if (record.mContribution <= 0.0f)
                return;
            const float contribution = std::min(record.mContribution, 1.0f);
            mix.mValue = uncovered == 1.0f ? record.mValue : mix.mValue + (record.mValue - mix.mValue) * contribution;
            uncovered *= 1.0f - contribution;
        });
        mix.mWeight = 1.0f - uncovered;
    } else {
        ForEachContribution<T>([&](const ComputedValue<T>& record) {
            if (record.mContribution <= 0.0f)
                return;
            const float contribution = std::min(record.mContribution, 1.0f);
            if (contribution >= mix.mWeight) {
                mix.mValue = record.mValue;
                mix.mWeight = contribution;
            }
        });
    }
    return mix;
}

template <class T>
void AnimationMixer<T>::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    const AnimationMixResult<T> mix = Evaluate();
    auto& record = *static_cast<ComputedValue<T>*>(out);
    record.mValue = mix.mValue;
    record.mAdditiveValue = mix.mAdditive;
    record.mContribution = mix.mWeight * (contribution ? *contribution : 1.0f);
}

template class AnimationMixer<float>;
template class AnimationMixer<bool>;
template class AnimationMixer<String>;

namespace {

template <class T>
int32_t CreateMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaCreateAnimationMixerRecord*>(userData);
    if (!record)
        return eMetaOp_Fail;
    record->mpMixer = static_cast<AnimationMixerBase*>(new AnimationMixer<T>());
    return eMetaOp_Succeed;
}

template <class T>
void InstallMixerFor() {
    static MetaOperationDescription create{};
    ContainerMeta::InstallOnce(*GetMetaClassDescription<T>(), create, eMetaOpCreateAnimationMixer, &CreateMixer<T>);
}

} // namespace

void InstallAnimationMixerOperations() {
    InstallMixerFor<float>();
    InstallMixerFor<bool>();
    InstallMixerFor<String>();
}
