/*
 * Tells the keyframe templates how to interpolate focus keys. Each combining hook works out the
 * offset with the Vector3 hooks or plain arithmetic, the damping likewise as a float, and hands
 * both to WithNumbers, which adds them to a copy of one key so that its names come along
 * unblended. The specialisation has to be seen before a keyframed value over this key type is
 * instantiated.
 */
#pragma once

// The between-keys hooks of the path blocking value's focus keys (see
// KeyframedValueHooks.h), for every template instantiated over them.

#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/KeyframedValueHooks.h"

// Focus keys: the names come from the first point, the offset and the
// damping blend and curve as numbers. Written whole, never scaled.
template <>
struct KeyframedHooks<CompressedPathBlockingValue::CompressedPathInfoKey> {
    using Key = CompressedPathBlockingValue::CompressedPathInfoKey;
    using Numbers = KeyframedHooks<Vector3>;

    static Key WithNumbers(const Key& names, const Vector3& offset, float damping) {
        Key key = names;
        key.mFocusAgentOffset = offset;
        key.mfDampingFactor = damping;
        return key;
    }
    static Key Blend(const Key& a, const Key& b, float u) {
        return WithNumbers(a, Numbers::Blend(a.mFocusAgentOffset, b.mFocusAgentOffset, u),
                           KeyframedHooks<float>::Blend(a.mfDampingFactor, b.mfDampingFactor, u));
    }
    static Key Curve(const Key& p0, const Key& p1, const Key& p2, const Key& p3, float u) {
        return WithNumbers(p0,
                           Numbers::Curve(p0.mFocusAgentOffset, p1.mFocusAgentOffset, p2.mFocusAgentOffset,
                                          p3.mFocusAgentOffset, u),
                           KeyframedHooks<float>::Curve(p0.mfDampingFactor, p1.mfDampingFactor, p2.mfDampingFactor,
                                                        p3.mfDampingFactor, u));
    }
    static Key CurveSlope(const Key& p0, const Key& p1, const Key& p2, const Key& p3, float u) {
        return WithNumbers(p0,
                           Numbers::CurveSlope(p0.mFocusAgentOffset, p1.mFocusAgentOffset, p2.mFocusAgentOffset,
                                               p3.mFocusAgentOffset, u),
                           KeyframedHooks<float>::CurveSlope(p0.mfDampingFactor, p1.mfDampingFactor,
                                                             p2.mfDampingFactor, p3.mfDampingFactor, u));
    }
    // The names come from the second key here, unlike in the blends and curves. With recip as one
    // over the key interval this is change per unit of time: damping going from 10 to 14 with
    // recip 0.5 gives 2.
    static Key LinearSlope(const Key& a, const Key& b, float recip) {
        return WithNumbers(b, (b.mFocusAgentOffset - a.mFocusAgentOffset) * recip,
                           (b.mfDampingFactor - a.mfDampingFactor) * recip);
    }
    static Key ScaleSlope(const Key& slope, float recip) {
        return WithNumbers(slope, slope.mFocusAgentOffset * recip, slope.mfDampingFactor * recip);
    }
    // The names are empty, so there is no focus, but the damping is the default factor and not
    // zero.
    static Key Empty() { return Key(); }
};
