#pragma once

// The walk every typed mixer performs to compute its contributions into one
// ComputedValue<T>. The active list is visited in order (highest controller
// priority first). Entries of one priority form a layer averaged by weight;
// layers are merged from the lowest upward, each in proportion to its
// contribution relative to the strongest layer. The walk stops early once a
// layer covers everything under it.
//
// Priorities at or above the mixer's lowest blocking priority form the upper
// range, where the walk tracks how much each layer lets through (remaining
// weight R, layer pass-through m) and composes additive parts weighted by R;
// below it the walk only averages and merges.
//
// An entry's weight is its contribution scale x its controller's own
// contribution (0 unless the controller is effectively active) x the
// incoming contribution. Each entry is computed at its own controller's
// synchronised time; a record counts only when its contribution is above
// 1e-5.
//
// The Transform walk counts translation and rotation apart, mirrors
// mirrored controllers' records when the engine-wide switch is on and takes
// the derivative of "absoluteNode" values of absolute-node-delta
// controllers (both in the lower range only).
//
// A script a value calls may remove entries of this or any mixer: the walk
// holds a scope open, so what goes stays readable until it is over, and
// skips the entries taken out meanwhile.
//
// The records live in a buffer of kInlineRecords inside the call, or on the
// thread's scratch heap when more entries are active; never on the engine
// heap. Without scratch memory the walk visits only as many entries as the
// inline buffer holds (the highest priorities).

#include "GameEngine/animation/mixing/AnimationMixerRules.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/AnimationSettings.h"
#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/animation/values/MixerRecordArray.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace AnimationMixerWalkDetail {

using MixerRecords::kInlineRecords;
template <class T>
using RecordArray = MixerRecords::RecordArray<ComputedValue<T>>;

// Negates the translation's x and the rotation's y and z.
inline void MirrorAcrossX(Transform& transform) {
    transform.mTrans.x = -transform.mTrans.x;
    transform.mRot.y = -transform.mRot.y;
    transform.mRot.z = -transform.mRot.z;
}

inline const Symbol& AbsoluteNodeName() {
    static const Symbol name("absoluteNode");
    return name;
}

} // namespace AnimationMixerWalkDetail

template <class T, class Rules = AnimationMixerRules<T>>
void ComputeMixerWalk(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* contribution) {
    using namespace AnimationMixerLimits;
    using Records = AnimationMixerWalkDetail::RecordArray<T>;
    constexpr bool kTransform = std::is_same_v<T, Transform>;

    const AnimationWalkScope walk;
    if (mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort))
        mixer.SortValues();
    const AnimationMixerValueList& active = mixer.GetActiveList();
    if (active.mCount == 0) {
        if constexpr (kTransform) {
            out.mPosContribution = 0.0f;
            out.mRotContribution = 0.0f;
        } else {
            out.mContribution = 0.0f;
        }
        return;
    }

    const float incoming = contribution ? *contribution : 1.0f;
    std::optional<TempHeapScope> scope;
    if (active.mCount > AnimationMixerWalkDetail::kInlineRecords)
        scope.emplace();
    Records entries(active.mCount, scope);
    Records layers(active.mCount, scope);
    int32_t budget = std::min(entries.GetCapacity(), layers.GetCapacity());

    const int32_t lowestBlocking = mixer.GetLowestBlockingPriority();
    const bool bSkipPaused = mixer.TestFlags(AnimationMixerBase::kFlagSkipPaused);
    const bool bMirrorSwitch = kTransform && AnimationSettings::IsMirrorNonSkeletalAnimations();
    int32_t priority = active.mpHead->mpController->GetPriority();
    bool bUpper = priority >= lowestBlocking;
    float sum = 0.0f, sumRotation = 0.0f;     // sumRotation: Transform only
    float cmax = 0.0f, cmaxRotation = 0.0f;
    float remaining = 1.0f, passThrough = 1.0f;
    int32_t kept = 0, layerCount = 0;
    T accumulator = Rules::AdditiveIdentity();

    // Combines the kept entries into the next layer record; whether that
    // layer covers everything under it.
    auto combineLayer = [&]() -> bool {
        typename Records::Record& layer = layers.Fresh(layerCount++);
        bool bFull;
        if constexpr (kTransform) {
            Rules::CombineLayerEntries(entries.GetRecords(), kept, layer, sum, sumRotation);
            cmax = std::max(cmax, layer.mPosContribution);
            cmaxRotation = std::max(cmaxRotation, layer.mRotContribution);
            bFull = cmax > kFullLayer && cmaxRotation > kFullLayer;
        } else {
            const float layerContribution = Rules::CombineLayerEntries(entries.GetRecords(), kept, layer, sum);
            cmax = std::max(cmax, layerContribution);
            bFull = layerContribution > kFullLayer;
        }
        entries.Clear();
        return bFull && (!bUpper || remaining < kKeep);
    };

    // Scale x the controller's own contribution x the incoming one.
    auto entryWeight = [incoming](const AnimationMixerValueInfo* entry, const PlaybackController& controller) {
        float weight = entry->GetScale();
        weight = weight * GetWeightContribution(controller);
        return weight * incoming;
    };

    // One entry's record, computed at its controller's time; whether it is
    // kept in its layer.
    auto computeEntry = [&](const AnimationMixerValueInfo* entry, PlaybackController* controller, float& weight,
                            typename Records::Record& record) {
        const float time = controller->GetSynchronisedTime();
        if constexpr (kTransform) {
            const bool bDerivative = !bUpper && (controller->GetFlags() & PlaybackController::kFlagAbsoluteNodeDelta) != 0 &&
                                     entry->mpValue->GetName() == AnimationMixerWalkDetail::AbsoluteNodeName();
            if (bDerivative)
                entry->mpValue->ComputeDerivative(&record, controller, time, &weight);
            else
                entry->mpValue->ComputeValue(&record, controller, time, &weight);
            if (!bUpper && bMirrorSwitch && controller->IsMirrored()) {
                AnimationMixerWalkDetail::MirrorAcrossX(record.mValue);
                AnimationMixerWalkDetail::MirrorAcrossX(record.mAdditiveValue);
            }
            if (!bUpper || record.mPosContribution > kKeep || record.mRotContribution > kKeep) {
                sum += record.mPosContribution;
                sumRotation += record.mRotContribution;
                ++kept;
            }
        } else {
            entry->mpValue->ComputeValue(&record, controller, time, &weight);
            if (record.mContribution > kKeep) {
                sum += record.mContribution;
                ++kept;
            }
        }
    };

    const AnimationMixerValueInfo* entry = active.mpHead;
    // The lower range of the head's priority, the usual whole of a mix: no
    // pass-through, no additive parts. The first entry of another priority
    // goes on in the general loop below.
    if (!bUpper) {
        for (; entry && budget > 0; entry = entry->mpNext) {
            if (entry->mbReleased)
                continue;
            PlaybackController* const controller = entry->mpController.Get();
            if (controller->GetPriority() != priority)
                break;
            float weight = entryWeight(entry, *controller);
            if (bSkipPaused && IsRootPaused(controller))
                continue;
            --budget;
            computeEntry(entry, controller, weight, entries.Fresh(kept));
        }
    }

    bool bStopped = false;
    for (; entry && budget > 0; entry = entry->mpNext) {
        if (entry->mbReleased)
            continue;
        PlaybackController* const controller = entry->mpController.Get();
        if (controller->GetPriority() != priority) {
            if (bUpper) {
                remaining = passThrough * remaining;
                passThrough = 1.0f;
            }
            if (kept >= 1 && combineLayer()) {
                bStopped = true;
                break;
            }
            priority = controller->GetPriority();
            sum = sumRotation = 0.0f;
            kept = 0;
            if (bUpper && priority < lowestBlocking)
                bUpper = false;
        }

        float weight = entryWeight(entry, *controller);
        if (bSkipPaused && IsRootPaused(controller))
            continue;
        --budget;

        typename Records::Record& record = entries.Fresh(kept);
        computeEntry(entry, controller, weight, record);

        if (bUpper) {
            passThrough = std::min(passThrough, (record.mPassThrough * controller->GetAdditiveMix() - 1.0f) * weight + 1.0f);
            if constexpr (Rules::kAdditive)
                if (remaining > kKeep)
                    Rules::Accumulate(accumulator, record.mAdditiveValue, remaining);
        }
    }

    // A lone layer is combined straight into the output: merging one layer
    // only takes its value (and normalises a rotation), which the merge does
    // in place. Its kept entries all count, so the merge runs.
    if (!bStopped && layerCount == 0 && kept >= 1 && (kTransform || sum > 0.0f)) {
        ++layerCount;
        // A single contribution is combined with its count known here, so
        // that the averaging loops fold away.
        if constexpr (kTransform) {
            if (kept == 1)
                Rules::CombineLayerEntries(entries.GetRecords(), 1, out, sum, sumRotation);
            else
                Rules::CombineLayerEntries(entries.GetRecords(), kept, out, sum, sumRotation);
            cmax = std::max(cmax, out.mPosContribution);
            cmaxRotation = std::max(cmaxRotation, out.mRotContribution);
            Rules::CombineLayers(out, &out, 1, cmax, cmaxRotation);
        } else {
            const float layerContribution = kept == 1 ? Rules::CombineLayerEntries(entries.GetRecords(), 1, out, sum)
                                                      : Rules::CombineLayerEntries(entries.GetRecords(), kept, out, sum);
            cmax = std::max(cmax, layerContribution);
            if (cmax > 0.0f)
                Rules::CombineLayers(out, &out, 1, cmax);
        }
        if constexpr (kTransform) {
            out.mPosContribution = cmax;
            out.mRotContribution = cmaxRotation;
        } else {
            out.mContribution = cmax;
        }
        out.mPassThrough = passThrough * remaining;
        out.mAdditiveValue = accumulator;
        return;
    }

    if (!bStopped && kept >= 1 && (kTransform || sum > 0.0f))
        combineLayer();

    if constexpr (kTransform) {
        if (layerCount >= 1)
            Rules::CombineLayers(out, layers.GetRecords(), layerCount, cmax, cmaxRotation);
        out.mPosContribution = cmax;
        out.mRotContribution = cmaxRotation;
    } else {
        if (layerCount >= 1 && cmax > 0.0f)
            Rules::CombineLayers(out, layers.GetRecords(), layerCount, cmax);
        out.mContribution = cmax;
    }
    out.mPassThrough = passThrough * remaining;
    out.mAdditiveValue = accumulator;
}
