#pragma once

// How the mixer walk (AnimationMixerWalk.h) blends each value type.
// AnimationMixerRules<T> supplies
//     CombineLayerEntries(entries, count, layer, sum) -> layer contribution
//         averages the kept entries of one priority layer (count >= 1) into
//         the layer record and answers the largest entry contribution;
//     CombineLayers(out, layers, count, cmax)
//         merges the layer records (highest priority first) into out.mValue:
//         the last layer is the start, each higher one is applied with
//         ratio contribution / cmax;
//     AdditiveIdentity()
//         the additive part of a fresh record and the accumulator's start;
//     kAdditive, and when it is true Accumulate(accumulator, additive, remaining)
//         composes one entry's additive part, weighted by what the layers
//         above let through.
// Transform takes two sums and two maxima (translation, rotation).
//
// Continuous types average by weight and interpolate between layers;
// rotations average on the sphere; discrete types (flags, names, texts,
// resource pairs) take the last kept entry of a layer, and a higher layer
// replaces the result when it is at least half as strong as the strongest.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace AnimationMixerLimits {
// A contribution counts only above this.
inline constexpr float kKeep = PlaybackController::kContributionThreshold;
// A layer above this covers everything under it when nothing remains.
inline constexpr float kFullLayer = AnimationValueInterfaceBase::kFullContribution;
// Sums and maxima are floored at this before they divide.
inline constexpr float kSumFloor = 1e-6f;

inline float Inverse(float sum) { return 1.0f / std::max(sum, kSumFloor); }
// The factor of the layers' merge ratios; a lone layer needs none.
inline float MergeInverse(float cmax, int32_t layerCount) { return layerCount > 1 ? Inverse(cmax) : 0.0f; }
} // namespace AnimationMixerLimits

template <class T>
struct AnimationMixerRules;

namespace AnimationMixerRulesDetail {

// The float components a continuous type blends one by one.
template <class T>
struct Components;
template <>
struct Components<float> {
    static constexpr int32_t kCount = 1;
    static float& Get(float& value, int32_t) { return value; }
};
template <>
struct Components<Vector3> {
    static constexpr int32_t kCount = 3;
    static float& Get(Vector3& value, int32_t i) { return i == 0 ? value.x : i == 1 ? value.y : value.z; }
};
template <>
struct Components<Color> {
    static constexpr int32_t kCount = 4;
    static float& Get(Color& value, int32_t i) {
        return i == 0 ? value.r : i == 1 ? value.g : i == 2 ? value.b : value.a;
    }
};
template <>
struct Components<Polar> {
    static constexpr int32_t kCount = 3;
    static float& Get(Polar& value, int32_t i) { return i == 0 ? value.mR : i == 1 ? value.mTheta : value.mPhi; }
};

// Writes the parts of a layer record other than its value: the largest
// entry contribution (answered), the additive identity, pass-through 1.
template <class T>
float FinishLayer(ComputedValue<T>& layer, const ComputedValue<T>* entries, int32_t count) {
    float largest = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        largest = std::max(largest, entries[i].mContribution);
    layer.mAdditiveValue = AnimationMixerRules<T>::AdditiveIdentity();
    layer.mContribution = largest;
    layer.mPassThrough = 1.0f;
    return largest;
}

// The start of a layer merge: the lowest layer's value.
template <class T>
T& StartMerge(ComputedValue<T>& out, const ComputedValue<T>* layers, int32_t count) {
    out.mValue = layers[count - 1].mValue;
    return out.mValue;
}

// The quaternions' sign-aligned weighted sum, not normalised: each weighted
// entry is negated when it points away from the sum so far.
[[gnu::always_inline]] inline void AddAligned(Quaternion& sum, const Quaternion& q, float weight) {
    Quaternion term = q * weight;
    if (term.Dot(sum) < 0.0f)
        term = -term;
    sum = sum + term;
}

} // namespace AnimationMixerRulesDetail

// Weighted average per component; layers interpolate per component.
template <class T>
struct AnimationMixerLinearRules {
    using Parts = AnimationMixerRulesDetail::Components<T>;

    static float CombineLayerEntries(const ComputedValue<T>* entries, int32_t count, ComputedValue<T>& layer,
                                     float sum) {
        const float inv = AnimationMixerLimits::Inverse(sum);
        T value{};
        for (int32_t c = 0; c < Parts::kCount; ++c)
            Parts::Get(value, c) = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const float share = entries[i].mContribution * inv;
            T entry = entries[i].mValue;
            for (int32_t c = 0; c < Parts::kCount; ++c)
                Parts::Get(value, c) += share * Parts::Get(entry, c);
        }
        layer.mValue = value;
        return AnimationMixerRulesDetail::FinishLayer(layer, entries, count);
    }

    static void CombineLayers(ComputedValue<T>& out, const ComputedValue<T>* layers, int32_t count, float cmax) {
        const float inv = AnimationMixerLimits::MergeInverse(cmax, count);
        T& result = AnimationMixerRulesDetail::StartMerge(out, layers, count);
        for (int32_t j = count - 2; j >= 0; --j) {
            const float t = layers[j].mContribution * inv;
            T layer = layers[j].mValue;
            for (int32_t c = 0; c < Parts::kCount; ++c) {
                float& r = Parts::Get(result, c);
                r = r + (Parts::Get(layer, c) - r) * t;
            }
        }
    }

    // Componentwise acc + add x remaining.
    static void Accumulate(T& accumulator, const T& additive, float remaining) {
        T add = additive;
        for (int32_t c = 0; c < Parts::kCount; ++c)
            Parts::Get(accumulator, c) += Parts::Get(add, c) * remaining;
    }
};

template <>
struct AnimationMixerRules<float> : AnimationMixerLinearRules<float> {
    static constexpr bool kAdditive = true;
    static float AdditiveIdentity() { return 0.0f; }
};

template <>
struct AnimationMixerRules<Vector3> : AnimationMixerLinearRules<Vector3> {
    static constexpr bool kAdditive = true;
    static Vector3 AdditiveIdentity() { return Vector3::Zero; }
};

template <>
struct AnimationMixerRules<Color> : AnimationMixerLinearRules<Color> {
    static constexpr bool kAdditive = false;
    static Color AdditiveIdentity() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
};

template <>
struct AnimationMixerRules<Polar> : AnimationMixerLinearRules<Polar> {
    static constexpr bool kAdditive = false;
    static Polar AdditiveIdentity() { return Polar(); }   // radius 1, angles 0
};

// Integers: each weighted term is computed in float and truncated toward
// zero; sums and differences are taken in 64 bits and saturate into 32.
template <>
struct AnimationMixerRules<int32_t> {
    static constexpr bool kAdditive = false;
    static int32_t AdditiveIdentity() { return 0; }

    // Truncates toward zero; NaN gives 0 and values beyond 64 bits saturate.
    static int64_t Truncate(float value) {
        if (!(value == value))
            return 0;
        constexpr float kLimit = 9.2e18f;
        return int64_t(std::clamp(value, -kLimit, kLimit));
    }
    static int32_t Saturate(int64_t value) {
        return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
    }

    static float CombineLayerEntries(const ComputedValue<int32_t>* entries, int32_t count,
                                     ComputedValue<int32_t>& layer, float sum) {
        const float inv = AnimationMixerLimits::Inverse(sum);
        int64_t value = 0;
        for (int32_t i = 0; i < count; ++i)
            value += Truncate(entries[i].mContribution * inv * float(entries[i].mValue));
        layer.mValue = Saturate(value);
        return AnimationMixerRulesDetail::FinishLayer(layer, entries, count);
    }

    static void CombineLayers(ComputedValue<int32_t>& out, const ComputedValue<int32_t>* layers, int32_t count,
                              float cmax) {
        const float inv = AnimationMixerLimits::MergeInverse(cmax, count);
        int32_t& result = AnimationMixerRulesDetail::StartMerge(out, layers, count);
        for (int32_t j = count - 2; j >= 0; --j) {
            const int64_t difference = int64_t(layers[j].mValue) - int64_t(result);
            result = Saturate(int64_t(result) + Truncate(layers[j].mContribution * inv * float(difference)));
        }
    }
};

// Discrete values: the last kept entry decides its layer; a higher layer
// replaces the result when its ratio is at least one half.
template <class T>
struct AnimationMixerPickRules {
    static constexpr bool kAdditive = false;
    static T AdditiveIdentity() { return T{}; }

    static float CombineLayerEntries(const ComputedValue<T>* entries, int32_t count, ComputedValue<T>& layer,
                                     float) {
        layer.mValue = entries[count - 1].mValue;
        return AnimationMixerRulesDetail::FinishLayer(layer, entries, count);
    }

    static void CombineLayers(ComputedValue<T>& out, const ComputedValue<T>* layers, int32_t count, float cmax) {
        const float inv = AnimationMixerLimits::MergeInverse(cmax, count);
        T& result = AnimationMixerRulesDetail::StartMerge(out, layers, count);
        for (int32_t j = count - 2; j >= 0; --j)
            if (layers[j].mContribution * inv >= 0.5f)
                result = layers[j].mValue;
    }
};

template <>
struct AnimationMixerRules<bool> : AnimationMixerPickRules<bool> {
    // The last kept entry's value, counted only when its weight share is
    // not zero.
    static float CombineLayerEntries(const ComputedValue<bool>* entries, int32_t count, ComputedValue<bool>& layer,
                                     float sum) {
        const ComputedValue<bool>& last = entries[count - 1];
        const float share = last.mContribution * AnimationMixerLimits::Inverse(sum);
        layer.mValue = share * (last.mValue ? 1.0f : 0.0f) != 0.0f;
        return AnimationMixerRulesDetail::FinishLayer(layer, entries, count);
    }
};

template <>
struct AnimationMixerRules<Symbol> : AnimationMixerPickRules<Symbol> {};
template <>
struct AnimationMixerRules<String> : AnimationMixerPickRules<String> {};
// A script enumeration mixes as its text.
template <>
struct AnimationMixerRules<ScriptEnum> : AnimationMixerPickRules<ScriptEnum> {};

// A lip-sync key is never blended: the lowest layer's key stands.
template <>
struct AnimationMixerRules<PhonemeKey> : AnimationMixerPickRules<PhonemeKey> {
    static PhonemeKey AdditiveIdentity() { return PhonemeKey::GetDefault(); }
    static void CombineLayers(ComputedValue<PhonemeKey>& out, const ComputedValue<PhonemeKey>* layers,
                              int32_t count, float) {
        AnimationMixerRulesDetail::StartMerge(out, layers, count);
    }
};

// Rotations: layers are sign-aligned sums, merged by slerp and normalised.
template <>
struct AnimationMixerRules<Quaternion> {
    static constexpr bool kAdditive = true;
    static Quaternion AdditiveIdentity() { return Quaternion::Identity; }

    // Inline, so that a lone entry's count folds in.
    [[gnu::always_inline]] static float CombineLayerEntries(const ComputedValue<Quaternion>* entries, int32_t count,
                                                            ComputedValue<Quaternion>& layer, float sum) {
        const float inv = AnimationMixerLimits::Inverse(sum);
        Quaternion value(0.0f, 0.0f, 0.0f, 0.0f);
        for (int32_t i = 0; i < count; ++i)
            AnimationMixerRulesDetail::AddAligned(value, entries[i].mValue, entries[i].mContribution * inv);
        layer.mValue = value;
        return AnimationMixerRulesDetail::FinishLayer(layer, entries, count);
    }

    static void CombineLayers(ComputedValue<Quaternion>& out, const ComputedValue<Quaternion>* layers,
                              int32_t count, float cmax) {
        const float inv = AnimationMixerLimits::MergeInverse(cmax, count);
        Quaternion& result = AnimationMixerRulesDetail::StartMerge(out, layers, count);
        for (int32_t j = count - 2; j >= 0; --j) {
            const Quaternion from = result;
            from.SlerpTo(layers[j].mValue, layers[j].mContribution * inv, result);
        }
        result.Normalize();
    }

    // acc = acc x additive, the additive part turned only by the remaining
    // share (slerp from the identity) when less than all remains.
    static void Accumulate(Quaternion& accumulator, const Quaternion& additive, float remaining) {
        Quaternion part = additive;
        if (double(remaining) < 0.99999)
            Quaternion::Slerp(part, Quaternion::Identity, additive, remaining);
        accumulator = accumulator * part;
    }
};

// Translation and rotation blend with contributions of their own.
template <>
struct AnimationMixerRules<Transform> {
    static constexpr bool kAdditive = true;
    static Transform AdditiveIdentity() { return Transform(); }

    // Inline, so that a lone entry's count folds in.
    [[gnu::always_inline]] static void CombineLayerEntries(const ComputedValue<Transform>* entries, int32_t count,
                                                           ComputedValue<Transform>& layer, float sumTranslation,
                                                           float sumRotation) {
        const float invT = AnimationMixerLimits::Inverse(sumTranslation);
        // Equal sums (the usual case) have the same inverse.
        const float invR = sumRotation == sumTranslation ? invT : AnimationMixerLimits::Inverse(sumRotation);
        Transform value(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3::Zero);
        float largestT = 0.0f, largestR = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const ComputedValue<Transform>& entry = entries[i];
            value.mTrans += entry.mValue.mTrans * (entry.mPosContribution * invT);
            AnimationMixerRulesDetail::AddAligned(value.mRot, entry.mValue.mRot, entry.mRotContribution * invR);
            largestT = std::max(largestT, entry.mPosContribution);
            largestR = std::max(largestR, entry.mRotContribution);
        }
        layer.mValue = value;
        layer.mAdditiveValue = AdditiveIdentity();
        layer.mPosContribution = largestT;
        layer.mRotContribution = largestR;
        layer.mPassThrough = 1.0f;
    }

    // A record's rotation read as x, y, z and then w on its own: a Transform
    // copied into a record is two overlapping 16-byte stores, and one 16-byte
    // load of the rotation would span both.
    [[gnu::always_inline]] static Quaternion ReadRotation(const Quaternion& rotation) {
        float w = rotation.w;
        asm("" : "+x"(w));
        return Quaternion(rotation.x, rotation.y, rotation.z, w);
    }

    // One entry as a lone layer merged into `out`: CombineLayerEntries and a
    // one-layer CombineLayers in one, writing the value and contributions.
    // The aligned sum starts from zero, so the entry is never negated; at
    // full weight (its contributions and sums exactly 1) both shares are 1,
    // and the value is the entry's plus zero without the divisions.
    [[gnu::always_inline]] static void MergeSingleEntry(const ComputedValue<Transform>& entry,
                                                        ComputedValue<Transform>& out, float sumTranslation,
                                                        float sumRotation) {
        const float contributionT = entry.mPosContribution, contributionR = entry.mRotContribution;
        const Transform& value = entry.mValue;
        Vector3 translation;
        Quaternion rotation;
        if (contributionT == 1.0f && contributionR == 1.0f && sumTranslation == 1.0f && sumRotation == 1.0f) {
            translation = Vector3::Zero + value.mTrans;
            rotation = Quaternion(0.0f, 0.0f, 0.0f, 0.0f) + ReadRotation(value.mRot);
        } else {
            const float invT = AnimationMixerLimits::Inverse(sumTranslation);
            const float invR = sumRotation == sumTranslation ? invT : AnimationMixerLimits::Inverse(sumRotation);
            translation = Vector3::Zero + value.mTrans * (contributionT * invT);
            rotation = Quaternion(0.0f, 0.0f, 0.0f, 0.0f) + ReadRotation(value.mRot) * (contributionR * invR);
        }
        rotation.Normalize();
        out.mValue.mRot = rotation;
        out.mValue.mTrans = translation;
        out.mPosContribution = std::max(0.0f, contributionT);
        out.mRotContribution = std::max(0.0f, contributionR);
    }

    static void CombineLayers(ComputedValue<Transform>& out, const ComputedValue<Transform>* layers, int32_t count,
                              float cmaxTranslation, float cmaxRotation) {
        const float invT = AnimationMixerLimits::MergeInverse(cmaxTranslation, count);
        const float invR = AnimationMixerLimits::MergeInverse(cmaxRotation, count);
        Transform& result = AnimationMixerRulesDetail::StartMerge(out, layers, count);
        for (int32_t j = count - 2; j >= 0; --j) {
            const Transform& layer = layers[j].mValue;
            result.mTrans = result.mTrans + (layer.mTrans - result.mTrans) * (layers[j].mPosContribution * invT);
            const float sign = layer.mRot.Dot(result.mRot) >= 0.0f ? 1.0f : -1.0f;
            const Quaternion from = result.mRot * sign;
            result.mRot = from + (layer.mRot - from) * (layers[j].mRotContribution * invR);
            result.mRot.Normalize();
        }
        if (count == 1)
            result.mRot.Normalize();
    }

    // The translation is turned by the accumulated rotation before the
    // rotation takes the new part.
    static void Accumulate(Transform& accumulator, const Transform& additive, float remaining) {
        const Vector3 translation = additive.mTrans * remaining;
        Quaternion rotation;
        Quaternion::NLerp(rotation, Quaternion::Identity, additive.mRot, remaining);
        accumulator.mTrans = accumulator.mTrans + accumulator.mRot.Rotate(translation);
        accumulator.mRot = accumulator.mRot * rotation;
    }
};

// Locations: a layer keeps its last kept entry's attachment, with the seven
// transform components scaled by that entry's weight share; layers merge by
// LocationInfo::BlendToward (world-space slerp and lerp, stored relative to
// the result's own attachment).
template <>
struct AnimationMixerRules<LocationInfo> {
    static constexpr bool kAdditive = false;
    static LocationInfo AdditiveIdentity() { return LocationInfo(); }

    static float CombineLayerEntries(const ComputedValue<LocationInfo>* entries, int32_t count,
                                     ComputedValue<LocationInfo>& layer, float sum) {
        const ComputedValue<LocationInfo>& last = entries[count - 1];
        const float share = last.mContribution * AnimationMixerLimits::Inverse(sum);
        layer.mValue = last.mValue;
        Transform& transform = layer.mValue.mInitialLocalTransform;
        transform.mRot = transform.mRot * share;
        transform.mTrans = transform.mTrans * share;
        return AnimationMixerRulesDetail::FinishLayer(layer, entries, count);
    }

    // Dependent on the location type, so that the blend is looked up where
    // the mixer is instantiated.
    template <class Location>
    static void CombineLayers(ComputedValue<Location>& out, const ComputedValue<Location>* layers, int32_t count,
                              float cmax) {
        const float inv = AnimationMixerLimits::MergeInverse(cmax, count);
        Location& result = AnimationMixerRulesDetail::StartMerge(out, layers, count);
        for (int32_t j = count - 2; j >= 0; --j)
            Location::BlendToward(result, layers[j].mValue, layers[j].mContribution * inv);
    }
};
