/*
 * Picks one handle from weighted contributions instead of blending: the shared walk template calls
 * the two combine rules, first within a layer and then across layers, and mixers live in pool
 * blocks.
 */
#include "GameEngine/animation/mixing/HandleMixer.h"

#include "GameEngine/animation/mixing/AnimationMixerImpl.h"

#include <algorithm>

float HandleMixerRules::CombineLayerEntries(const ComputedValue<HandleBase>* entries, int32_t count,
                                            ComputedValue<HandleBase>& layer, float) {
    // Contributions 0.2, 0.7, 0.4 report 0.7, yet the handle taken below is the one weighted 0.4.
    float largest = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        largest = std::max(largest, entries[i].mContribution);
    if (count > 0)
        layer.mValue.Assign(entries[count - 1].mValue);
    layer.mAdditiveValue.Clear();
    layer.mContribution = largest;
    layer.mPassThrough = 1.0f;
    return largest;
}

void HandleMixerRules::CombineLayers(ComputedValue<HandleBase>& out, ComputedValue<HandleBase>* layers, int32_t count,
                                     float) {
    // Without layers, out keeps the handle it already held.
    if (count > 0)
        out.mValue.Assign(layers[0].mValue);
}

void HandleAnimationMixer::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    ComputeMixerWalk<HandleBase, HandleMixerRules>(*this, *static_cast<ComputedValue<HandleBase>*>(out), contribution);
}

void* HandleAnimationMixer::operator new(size_t size) noexcept {
    // The derived mixers add no data members, so this one check covers them too.
    static_assert(sizeof(HandleAnimationMixer) <= kAnimationMixerBlockSize);
    return AnimationMixerDetail::MixerPool()->Alloc(uint32_t(size), "AnimationMixer");
}

void HandleAnimationMixer::operator delete(void* block) noexcept {
    if (block)
        AnimationMixerDetail::MixerPool()->Free(block);
}
