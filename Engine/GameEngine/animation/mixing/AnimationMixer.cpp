#include "GameEngine/animation/mixing/AnimationMixer.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/meta/MetaOperations.h"

#include <algorithm>
#include <type_traits>

namespace {

BlockPool* MixerPool() {
    static BlockPool* const pool = BlockPool::FindByName("AnimationMixerBase");
    return pool;
}

// Calls visit(record) for every active contribution whose controller is
// effectively active, in list order; sorts first when needed.
template <class T, class Visit>
void ForEachContribution(AnimationMixerBase& mixer, Visit visit) {
    if (mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort))
        mixer.SortValues();
    for (AnimationMixerValueInfo* entry = mixer.GetActiveList().mpHead; entry; entry = entry->mpNext) {
        PlaybackController& controller = *entry->mpController;
        if (!controller.IsEffectivelyActive())
            continue;
        const float weight = controller.GetContribution() * entry->GetScale();
        if (weight <= 0.0f)
            continue;
        ComputedValue<T> record;
        entry->mpValue->ComputeValue(&record, &controller, controller.GetSynchronisedTime(), &weight);
        if (record.mContribution > 0.0f || entry->mpValue->IsAdditive())
            visit(record);
    }
}

} // namespace

template <class T>
void* AnimationMixer<T>::operator new(size_t size) noexcept {
    static_assert(sizeof(AnimationMixer) <= kAnimationMixerBlockSize);
    return MixerPool()->Alloc(uint32_t(size), "AnimationMixer");
}

template <class T>
void AnimationMixer<T>::operator delete(void* block) noexcept {
    if (block)
        MixerPool()->Free(block);
}

template <class T>
AnimationMixResult<T> AnimationMixer<T>::Evaluate() {
    AnimationMixResult<T> mix;
    if constexpr (std::is_same_v<T, float>) {
        float uncovered = 1.0f;
        ForEachContribution<float>(*this, [&](const ComputedValue<float>& record) {
            mix.mAdditive += record.mAdditiveValue;
            if (record.mContribution <= 0.0f)
                return;
            const float contribution = std::min(record.mContribution, 1.0f);
            mix.mValue = uncovered == 1.0f ? record.mValue : mix.mValue + (record.mValue - mix.mValue) * contribution;
            uncovered *= 1.0f - contribution;
        });
        mix.mWeight = 1.0f - uncovered;
    } else {
        ForEachContribution<T>(*this, [&](const ComputedValue<T>& record) {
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

void InstallAnimationMixerOperations() {
    InstallAnimationMixerCreation<float>();
    InstallAnimationMixerCreation<bool>();
    InstallAnimationMixerCreation<String>();
}
