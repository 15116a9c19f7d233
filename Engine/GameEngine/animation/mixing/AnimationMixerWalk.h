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
//
// The lower range reads a record for its value and contributions only, so
// records of plain types are made fresh in those parts alone there. A mix
// of a plain type with no more active entries than fit inline keeps its
// records in the call and writes the output without reading it first.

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

// What the walk reads once, before it computes anything.
struct WalkSettings {
    float incoming;
    int32_t lowestBlocking;
    bool bSkipPaused;
    bool bMirrorSwitch;
};

// Where the general walk takes over from the head's layer: the next entry,
// the priority of the layer being gathered, its kept records and their sums,
// and how many entries were computed.
struct WalkStart {
    const AnimationMixerValueInfo* entry;
    int32_t priority;
    int32_t kept;
    int32_t computed;
    float sum;
    float sumRotation;   // Transform only
};

// Scale x the controller's own contribution x the incoming one.
inline float EntryWeight(const AnimationMixerValueInfo* entry, const PlaybackController& controller, float incoming) {
    float weight = entry->GetScale();
    weight = weight * GetWeightContribution(controller);
    return weight * incoming;
}

// Lower-range records are read for their value and contributions only, so
// for plain types only those are made fresh.
template <class T>
inline constexpr bool kValueOnlyRecords =
    std::is_trivially_copyable_v<ComputedValue<T>> && std::is_trivially_destructible_v<ComputedValue<T>>;

template <class T>
ComputedValue<T>& FreshValueOnly(ComputedValue<T>& record) {
    if constexpr (std::is_same_v<T, Transform>) {
        record.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3::Zero);
        record.mPosContribution = 0.0f;
        record.mRotContribution = 0.0f;
    } else {
        record.mValue = ComputedValueFresh<T>::Value();
        record.mContribution = 0.0f;
    }
    return record;
}

} // namespace AnimationMixerWalkDetail

namespace AnimationMixerWalkDetail {

// The output of a walk whose layers are merged (none when layerCount is 0:
// the value stays as it was).
template <class T, class Rules>
void FinishWalk(ComputedValue<T>& out, ComputedValue<T>* layers, int32_t layerCount, float cmax,
                float cmaxRotation, float passThrough, const T& accumulator) {
    if constexpr (std::is_same_v<T, Transform>) {
        if (layerCount >= 1)
            Rules::CombineLayers(out, layers, layerCount, cmax, cmaxRotation);
        out.mPosContribution = cmax;
        out.mRotContribution = cmaxRotation;
    } else {
        if (layerCount >= 1 && cmax > 0.0f)
            Rules::CombineLayers(out, layers, layerCount, cmax);
        out.mContribution = cmax;
    }
    out.mPassThrough = passThrough;
    out.mAdditiveValue = accumulator;
}

// A lone layer is combined straight into the output: merging one layer
// only takes its value (and normalises a rotation), which the merge does in
// place. Its kept entries all count, so the merge runs.
template <class T, class Rules>
[[gnu::always_inline]] inline void CombineLoneLayer(ComputedValue<T>& out, ComputedValue<T>* records, int32_t kept, float sum,
                      float sumRotation, float passThrough, const T& accumulator) {
    // A single contribution is combined with its count known here, so that
    // the averaging loops fold away.
    if constexpr (std::is_same_v<T, Transform>) {
        if (kept == 1) {
            Rules::MergeSingleEntry(records[0], out, sum, sumRotation);
        } else {
            Rules::CombineLayerEntries(records, kept, out, sum, sumRotation);
            const float cmax = std::max(0.0f, out.mPosContribution);
            const float cmaxRotation = std::max(0.0f, out.mRotContribution);
            // What CombineLayers does with one layer in place.
            out.mValue.mRot.Normalize();
            out.mPosContribution = cmax;
            out.mRotContribution = cmaxRotation;
        }
    } else {
        const float layerContribution = kept == 1 ? Rules::CombineLayerEntries(records, 1, out, sum)
                                                  : Rules::CombineLayerEntries(records, kept, out, sum);
        const float cmax = std::max(0.0f, layerContribution);
        if (cmax > 0.0f)
            Rules::CombineLayers(out, &out, 1, cmax);
        out.mContribution = cmax;
    }
    out.mPassThrough = passThrough;
    out.mAdditiveValue = accumulator;
}

// One lower-range entry computed into its record at its controller's time
// (the derivative of an "absoluteNode" value under an absolute-node-delta
// controller; a mirrored controller's Transform mirrored, its value only, as
// the lower range never reads the additive part). Whether the record is
// kept (a Transform always is).
template <class T>
[[gnu::always_inline]] inline bool ComputeLowerEntry(const AnimationMixerValueInfo* entry, PlaybackController* controller,
                                                     ComputedValue<T>& record, float* weight, bool bMirrorSwitch) {
    const float time = controller->GetSynchronisedTime();
    if constexpr (std::is_same_v<T, Transform>) {
        if ((controller->GetFlags() & PlaybackController::kFlagAbsoluteNodeDelta) != 0 &&
            entry->mpValue->GetName() == AbsoluteNodeName())
            entry->mpValue->ComputeDerivative(&record, controller, time, weight);
        else
            entry->mpValue->ComputeValue(&record, controller, time, weight);
        if (bMirrorSwitch && controller->IsMirrored())
            MirrorAcrossX(record.mValue);
        return true;
    } else {
        entry->mpValue->ComputeValue(&record, controller, time, weight);
        return record.mContribution > AnimationMixerLimits::kKeep;
    }
}

// The contributions of the kept records added up in their order, as the
// walk adds them. Summed after the computations, so that no sum waits in
// memory across a call.
template <class T>
[[gnu::always_inline]] inline void SumKept(const ComputedValue<T>* records, int32_t kept, float& sum,
                                           float& sumRotation) {
    for (int32_t i = 0; i < kept; ++i) {
        if constexpr (std::is_same_v<T, Transform>) {
            sum += records[i].mPosContribution;
            sumRotation += records[i].mRotContribution;
        } else {
            sum += records[i].mContribution;
        }
    }
}

// The records of plain types each take a slot of their own while the layer
// is computed, so that where the next one goes does not wait for whether
// the last one counts; the kept ones then close up in their order, their
// contributions added up as they go. How many are kept (a Transform always
// is).
template <class T>
[[gnu::always_inline]] inline int32_t GatherKept(ComputedValue<T>* records, int32_t computed, float& sum,
                                                 float& sumRotation) {
    if constexpr (std::is_same_v<T, Transform>) {
        SumKept(records, computed, sum, sumRotation);
        return computed;
    } else {
        int32_t kept = 0;
        for (int32_t i = 0; i < computed; ++i) {
            const float contribution = records[i].mContribution;
            if (!(contribution > AnimationMixerLimits::kKeep))
                continue;
            if (kept != i)
                records[kept] = records[i];
            sum += contribution;
            ++kept;
        }
        return kept;
    }
}

// The head's priority when it is in the lower range, the usual whole of a
// mix: no pass-through, no additive parts, so the records of plain types are
// made fresh in their value and contributions only (those of other types
// through `entries`, whose records `records` are). Answers true when the mix
// is done (a lone layer, merged into the output); false with `start` at the
// first entry of another priority, where the general walk goes on.
template <class T, class Rules>
[[gnu::always_inline]] inline bool ComputeHeadLayer(ComputedValue<T>& out, ComputedValue<T>* records,
                                                    RecordArray<T>* entries, int32_t budget,
                                                    const WalkSettings& settings, WalkStart& start) {
    constexpr bool kTransform = std::is_same_v<T, Transform>;
    const int32_t priority = start.priority;
    const float incoming = settings.incoming;
    const bool bSkipPaused = settings.bSkipPaused;
    const bool bMirrorSwitch = settings.bMirrorSwitch;
    int32_t kept = 0, left = budget;
    bool bOther = false;

    const AnimationMixerValueInfo* entry = start.entry;
    for (; entry && left > 0; entry = entry->mpNext) {
        if (entry->mbReleased)
            continue;
        PlaybackController* const controller = entry->mpController.Get();
        if (controller->GetPriority() != priority) {
            bOther = true;
            break;
        }
        float weight = EntryWeight(entry, *controller, incoming);
        if (bSkipPaused && IsRootPaused(controller))
            continue;
        --left;

        if constexpr (kValueOnlyRecords<T>) {
            ComputeLowerEntry(entry, controller, FreshValueOnly(records[budget - left - 1]), &weight, bMirrorSwitch);
        } else {
            if (ComputeLowerEntry(entry, controller, entries->Fresh(kept), &weight, bMirrorSwitch))
                ++kept;
        }
    }

    float sum = 0.0f, sumRotation = 0.0f;
    if constexpr (kValueOnlyRecords<T>)
        kept = GatherKept(records, budget - left, sum, sumRotation);
    else
        SumKept(records, kept, sum, sumRotation);
    if (bOther) {
        start = WalkStart{entry, priority, kept, budget - left, sum, sumRotation};
        return false;
    }
    const T identity = Rules::AdditiveIdentity();
    if (kept >= 1 && (kTransform || sum > 0.0f))
        CombineLoneLayer<T, Rules>(out, records, kept, sum, sumRotation, 1.0f, identity);
    else
        FinishWalk<T, Rules>(out, nullptr, 0, 0.0f, 0.0f, 1.0f, identity);
    return true;
}

// Every entry through one loop from `start`, every layer but a lone one
// through a layer record.
template <class T, class Rules>
void ComputeGeneralWalk(ComputedValue<T>& out, RecordArray<T>& entries, RecordArray<T>& layers, int32_t budget,
                        const WalkSettings& settings, const WalkStart& start) {
    using namespace AnimationMixerLimits;
    using Records = RecordArray<T>;
    constexpr bool kTransform = std::is_same_v<T, Transform>;

    const float incoming = settings.incoming;
    const int32_t lowestBlocking = settings.lowestBlocking;
    int32_t priority = start.priority;
    bool bUpper = priority >= lowestBlocking;
    float sum = start.sum, sumRotation = start.sumRotation;
    float cmax = 0.0f, cmaxRotation = 0.0f;
    float remaining = 1.0f, passThrough = 1.0f;
    int32_t kept = start.kept, layerCount = 0;
    budget -= start.computed;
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

    bool bStopped = false;
    for (const AnimationMixerValueInfo* entry = start.entry; entry && budget > 0; entry = entry->mpNext) {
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

        float weight = EntryWeight(entry, *controller, incoming);
        if (settings.bSkipPaused && IsRootPaused(controller))
            continue;
        --budget;

        typename Records::Record& record = entries.Fresh(kept);
        const float time = controller->GetSynchronisedTime();
        if constexpr (kTransform) {
            const bool bDerivative = !bUpper && (controller->GetFlags() & PlaybackController::kFlagAbsoluteNodeDelta) != 0 &&
                                     entry->mpValue->GetName() == AbsoluteNodeName();
            if (bDerivative)
                entry->mpValue->ComputeDerivative(&record, controller, time, &weight);
            else
                entry->mpValue->ComputeValue(&record, controller, time, &weight);
            if (!bUpper && settings.bMirrorSwitch && controller->IsMirrored()) {
                MirrorAcrossX(record.mValue);
                MirrorAcrossX(record.mAdditiveValue);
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

        if (bUpper) {
            passThrough = std::min(passThrough, (record.mPassThrough * controller->GetAdditiveMix() - 1.0f) * weight + 1.0f);
            if constexpr (Rules::kAdditive)
                if (remaining > kKeep)
                    Rules::Accumulate(accumulator, record.mAdditiveValue, remaining);
        }
    }

    if (!bStopped && layerCount == 0 && kept >= 1 && (kTransform || sum > 0.0f)) {
        CombineLoneLayer<T, Rules>(out, entries.GetRecords(), kept, sum, sumRotation, passThrough * remaining,
                                   accumulator);
        return;
    }
    if (!bStopped && kept >= 1 && (kTransform || sum > 0.0f))
        combineLayer();
    FinishWalk<T, Rules>(out, layers.GetRecords(), layerCount, cmax, cmaxRotation, passThrough * remaining,
                         accumulator);
}

// The general walk after the head's layer gathered in the call's own
// records: the kept ones move to the walk's records.
template <class T, class Rules>
[[gnu::noinline]] void ContinueAfterInlineLayer(ComputedValue<T>& out, const ComputedValue<T>* records,
                                                const WalkSettings& settings, const WalkStart& start) {
    std::optional<TempHeapScope> scope;
    RecordArray<T> entries(1, scope), layers(1, scope);
    std::copy(records, records + start.kept, entries.GetRecords());
    ComputeGeneralWalk<T, Rules>(out, entries, layers, std::min(entries.GetCapacity(), layers.GetCapacity()), settings,
                                 start);
}

// What the walk reads once, before it computes anything.
template <class T>
WalkSettings ReadSettings(const AnimationMixerBase& mixer, const float* contribution) {
    return WalkSettings{contribution ? *contribution : 1.0f, mixer.GetLowestBlockingPriority(),
                        mixer.TestFlags(AnimationMixerBase::kFlagSkipPaused),
                        std::is_same_v<T, Transform> && AnimationSettings::IsMirrorNonSkeletalAnimations()};
}

// Any mix of active entries: the records in the call or on the scratch heap,
// the head's lower-range layer first.
template <class T, class Rules>
[[gnu::noinline]] void ComputeLayeredWalk(const AnimationMixerBase& mixer, ComputedValue<T>& out,
                                          const float* contribution) {
    const WalkSettings settings = ReadSettings<T>(mixer, contribution);
    const AnimationMixerValueList& active = mixer.GetActiveList();
    WalkStart start{active.mpHead, active.mpHead->mpController->GetPriority(), 0, 0, 0.0f, 0.0f};
    std::optional<TempHeapScope> scope;
    if (active.mCount > kInlineRecords)
        scope.emplace();
    RecordArray<T> entries(active.mCount, scope);
    RecordArray<T> layers(active.mCount, scope);
    const int32_t budget = std::min(entries.GetCapacity(), layers.GetCapacity());
    if (start.priority < settings.lowestBlocking &&
        ComputeHeadLayer<T, Rules>(out, entries.GetRecords(), &entries, budget, settings, start))
        return;
    ComputeGeneralWalk<T, Rules>(out, entries, layers, budget, settings, start);
}

// One active entry of a plain type. In the lower range it is computed into
// a record of the call and merged into the output; when the computation put
// more entries after it, the general walk goes on from that record.
template <class T, class Rules>
[[gnu::always_inline]] inline void ComputeLoneEntry(const AnimationMixerBase& mixer, ComputedValue<T>& out,
                                                    const float* contribution) {
    constexpr bool kTransform = std::is_same_v<T, Transform>;
    const WalkSettings settings = ReadSettings<T>(mixer, contribution);
    const AnimationMixerValueInfo* const entry = mixer.GetActiveList().mpHead;
    PlaybackController* const controller = entry->mpController.Get();
    const int32_t priority = controller->GetPriority();
    if (priority >= settings.lowestBlocking || entry->mbReleased || entry->mpNext) {
        ComputeLayeredWalk<T, Rules>(mixer, out, contribution);
        return;
    }
    float weight = EntryWeight(entry, *controller, settings.incoming);
    const T identity = Rules::AdditiveIdentity();
    if (settings.bSkipPaused && IsRootPaused(controller)) {
        FinishWalk<T, Rules>(out, nullptr, 0, 0.0f, 0.0f, 1.0f, identity);
        return;
    }

    union Buffer {
        Buffer() {}
        ComputedValue<T> record;
    } buffer;
    ComputedValue<T>& record = FreshValueOnly(buffer.record);
    const int32_t kept = ComputeLowerEntry(entry, controller, record, &weight, settings.bMirrorSwitch) ? 1 : 0;
    float sum = 0.0f, sumRotation = 0.0f;
    SumKept(&record, kept, sum, sumRotation);
    if (entry->mpNext) {
        ContinueAfterInlineLayer<T, Rules>(out, &record, settings,
                                           WalkStart{entry->mpNext, priority, kept, 1, sum, sumRotation});
        return;
    }
    if (kept == 1 && (kTransform || sum > 0.0f))
        CombineLoneLayer<T, Rules>(out, &record, 1, sum, sumRotation, 1.0f, identity);
    else
        FinishWalk<T, Rules>(out, nullptr, 0, 0.0f, 0.0f, 1.0f, identity);
}

// Up to kInlineRecords active entries of a plain type: the records live
// in the call, not even made fresh but for what the lower range reads, and
// the output is only written, never read. A head above the lower range, or
// a layer after the head's, goes the general way.
template <class T, class Rules>
[[gnu::always_inline]] inline void ComputeInlineWalk(const AnimationMixerBase& mixer, ComputedValue<T>& out,
                                                     const float* contribution) {
    const WalkSettings settings = ReadSettings<T>(mixer, contribution);
    const AnimationMixerValueInfo* const head = mixer.GetActiveList().mpHead;
    WalkStart start{head, head->mpController->GetPriority(), 0, 0, 0.0f, 0.0f};
    if (start.priority >= settings.lowestBlocking) {
        ComputeLayeredWalk<T, Rules>(mixer, out, contribution);
        return;
    }
    union Buffer {
        Buffer() {}
        ComputedValue<T> records[kInlineRecords];
    } buffer;
    if (!ComputeHeadLayer<T, Rules>(out, buffer.records, nullptr, kInlineRecords, settings, start))
        ContinueAfterInlineLayer<T, Rules>(out, buffer.records, settings, start);
}

} // namespace AnimationMixerWalkDetail

template <class T, class Rules = AnimationMixerRules<T>>
void ComputeMixerWalk(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* contribution) {
    using namespace AnimationMixerWalkDetail;
    const AnimationWalkScope walk;
    if (mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort))
        mixer.SortValues();
    const AnimationMixerValueList& active = mixer.GetActiveList();
    if (active.mCount == 0) {
        if constexpr (std::is_same_v<T, Transform>) {
            out.mPosContribution = 0.0f;
            out.mRotContribution = 0.0f;
        } else {
            out.mContribution = 0.0f;
        }
        return;
    }
    if constexpr (kValueOnlyRecords<T>) {
        if (active.mCount == 1) {
            ComputeLoneEntry<T, Rules>(mixer, out, contribution);
            return;
        }
        if (active.mCount <= kInlineRecords) {
            ComputeInlineWalk<T, Rules>(mixer, out, contribution);
            return;
        }
    }
    ComputeLayeredWalk<T, Rules>(mixer, out, contribution);
}
