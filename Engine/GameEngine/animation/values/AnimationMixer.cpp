#include "GameEngine/animation/values/AnimationMixer.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <type_traits>

AnimationMixerBase::~AnimationMixerBase() = default;

bool AnimationMixerBase::AddValue(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value,
                                  const AnimationContributionSettings& settings) {
    if (!controller || !value || value->GetValueType() != GetValueType())
        return false;
    mEntries.push_back(Entry{controller, value, settings});
    return true;
}

void AnimationMixerBase::RemoveValue(const AnimationValueInterfaceBase* value) {
    std::erase_if(mEntries, [value](const Entry& entry) { return entry.mpValue == value; });
}

void AnimationMixerBase::Prepare(AnimationManager* manager) {
    std::erase_if(mEntries, [](const Entry& entry) { return entry.mpController->IsKilled(); });
    for (const Entry& entry : mEntries)
        entry.mpValue->Prepare(manager);
}

template <class T, class Visit>
void AnimationMixerBase::ForEachContribution(Visit visit) const {
    for (const Entry& entry : mEntries) {
        const PlaybackController& controller = *entry.mpController;
        if (controller.GetFlags() & (PlaybackController::kFlagStopped | PlaybackController::kFlagKilled))
            continue;
        const float weight = controller.GetContribution() * entry.mSettings.mContribution;
        if (weight <= 0.0f)
            continue;
        AnimationValueResult<T> result;
        entry.mpValue->ComputeValue(&result, nullptr, controller.GetTime(), weight);
        if (result.mContribution > 0.0f)
            visit(result);
    }
}

template <class T>
AnimationMixResult<T> AnimationMixer<T>::Evaluate() const {
    AnimationMixResult<T> mix;
    if constexpr (std::is_same_v<T, float>) {
        float uncovered = 1.0f;
        ForEachContribution<float>([&](const AnimationValueResult<float>& result) {
            const float contribution = std::min(result.mContribution, 1.0f);
            mix.mValue = uncovered == 1.0f ? result.mValue : mix.mValue + (result.mValue - mix.mValue) * contribution;
            mix.mAdditive += result.mAdditive * contribution;
            uncovered *= 1.0f - contribution;
        });
        mix.mWeight = 1.0f - uncovered;
    } else {
        ForEachContribution<T>([&](const AnimationValueResult<T>& result) {
            const float contribution = std::min(result.mContribution, 1.0f);
            if (contribution >= mix.mWeight) {
                mix.mValue = result.mValue;
                mix.mWeight = contribution;
            }
        });
    }
    return mix;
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
