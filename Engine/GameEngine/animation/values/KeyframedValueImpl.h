/*
 * Turns a sorted list of samples into a value or a slope at a given time, and fills that list from
 * a stream or key by key. Evaluation runs through KeyframedEvaluator, which finds the interval and
 * picks hold, blend or curve from the tangent modes of its two keys, while KeyframedHooks supplies
 * the arithmetic. It relies on ascending times and on up-to-date mRecipTimeToNextSample, so code
 * that edits mSamples directly must restore the order and call UpdateSamples before evaluating.
 * The fast read computes the reciprocals itself; the member-wise read leaves them to
 * UpdateSamples.
 */
#pragma once

// The member bodies of KeyframedValue<T>, its descriptions and its
// serializer. Include only where an instantiation is made (one .cpp per
// group of value types), together with that type's KeyframedHooks.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/KeyframedValueHooks.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace KeyframedDetail {

// A named object rather than a literal, because the result writers take the contribution by
// pointer.
inline constexpr float kNoContribution = 0.0f;
inline constexpr float kFullWeight = 1.0f;

// 1 / the gap to the next key, or 0 for keys closer than the minimum
// interval (the lower key then holds).
inline float ReciprocalInterval(float time, float nextTime) {
    const float gap = nextTime - time;
    // A gap of 0.5 s gives 2, while one of 0.00005 s gives 0. The zero makes the fraction 0 across
    // the whole interval and also avoids dividing by zero for two keys at the same time.
    return gap > kKeyframedMinInterval ? 1.0f / gap : 0.0f;
}

// Refuses a stored sample count that the stream cannot hold.
int32_t RefuseSampleCount(MetaStream* stream, int32_t count);

// The blend word's additive bit, without a call for the usual value that
// needs no sorting.
inline bool IsAdditive(AnimationValueInterfaceBase& value) {
    if (value.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort))
        return (AnimationValueInterfaceBase::GetBlendFlags(&value) & 1) != 0;
    return value.IsAdditive();
}

} // namespace KeyframedDetail

// The interval search and the choice of hold, blend or curve, shared by the
// value, the derivative and typed evaluation.
template <class T>
struct KeyframedEvaluator {
    using Hooks = KeyframedHooks<T>;
    using Sample = KeyframedSample<T>;

    // Where a time falls among n > 0 samples: on a key's value (`held`), or
    // in the interval [lo, lo + 1] at fraction u.
    struct Place {
        // When held is set, the answer is the value of key lo and u is not used. Otherwise lo is
        // at most n - 2, so lo + 1 is a valid index too.
        int32_t lo = 0;
        float u = 0.0f;
        bool held = false;
    };

    static Place Locate(const Sample* s, int32_t n, float time) {
        Place place;
        // s[0] is read before n is looked at, so callers must rule out an empty list first.
        if (time < s[0].mTime || n == 1) {
            place.held = true;
            return place;
        }
        // A time equal to the last key counts as held. The search below therefore only sees times
        // before the last key, and its result has a key after it.
        if (time >= s[n - 1].mTime) {
            place.lo = n - 1;
            place.held = true;
            return place;
        }
        // Bisection for the last key at or before the time among the first
        // n - 1, without branches to mispredict.
        int32_t lo = 0;
        // The wanted key stays within [lo, lo + count) while count shrinks to 1. With times 0, 1,
        // 2, 3 and time 2.5, count starts at 3; the probe of key 1 moves lo to 1, the probe of key
        // 2 moves it to 2, and the loop ends there.
        for (int32_t count = n - 1; count > 1;) {
            const int32_t half = count / 2;
            lo = time >= s[lo + half].mTime ? lo + half : lo;
            count -= half;
        }
        place.lo = lo;
        // Uses the stored reciprocal instead of dividing. Keys at 1 and 3 have the reciprocal 0.5,
        // so time 2.5 gives u = 0.75. A stale reciprocal would give a wrong fraction without any
        // error.
        place.u = (time - s[lo].mTime) * s[lo].mRecipTimeToNextSample;
        return place;
    }

    // The test is not symmetric: the lower key must be a knot, while the upper one may also be
    // stepped. A knot leading to a smooth or flat key goes through the curve instead.
    static bool IsLinear(const Sample& lower, const Sample& upper) {
        return lower.mTangentMode == eTangentKnot &&
               (upper.mTangentMode == eTangentKnot || upper.mTangentMode == eTangentStepped);
    }

    // The outer control points of the interval [lo, lo + 1].
    static T OuterBefore(const Sample* s, int32_t lo) {
        const T& p1 = s[lo].mValue;
        const T& p2 = s[lo + 1].mValue;
        // The cubic's slope at u = 0 is (p2 - p0) / 2, so the choice of p0 sets how the curve
        // leaves the lower key. Flat returns p2, which makes that slope zero. The default reflects
        // p2 through p1: for values 1 and 4 it gives -2, hence a slope of 3, exactly the straight
        // line's. A smooth first key has no neighbour before it and repeats its own value.
        switch (s[lo].mTangentMode) {
        case eTangentFlat:
            return p2;
        case eTangentSmooth:
            return lo >= 1 ? s[lo - 1].mValue : p1;
        default:
            return Hooks::Blend(p2, p1, 2.0f);
        }
    }
    static T OuterAfter(const Sample* s, int32_t n, int32_t lo) {
        const int32_t hi = lo + 1;
        const T& p1 = s[lo].mValue;
        const T& p2 = s[hi].mValue;
        // Mirror of OuterBefore, steered by the upper key's mode: the slope at u = 1 is (p3 - p1)
        // / 2. For values 1 and 4, flat returns 1 and arrives with zero slope, while the default
        // returns 7 and arrives with slope 3. Stepped upper keys take the default as well.
        switch (s[hi].mTangentMode) {
        case eTangentFlat:
            return p1;
        case eTangentSmooth:
            return hi + 1 < n ? s[hi + 1].mValue : p2;
        default:
            return Hooks::Blend(p1, p2, 2.0f);
        }
    }

    static T Interval(const Sample* s, int32_t n, int32_t lo, float u) {
        const Sample& lower = s[lo];
        const Sample& upper = s[lo + 1];
        // The order of the tests matters little, but the remainder does: whatever is neither
        // linear nor held by a stepped lower key becomes a curve. That includes keys still marked
        // unknown after a fast read; between two of them both outer points are reflections, and
        // for numbers the cubic then reduces to the straight line.
        if (IsLinear(lower, upper))
            return Hooks::Blend(lower.mValue, upper.mValue, u);
        if (lower.mTangentMode == eTangentStepped)
            return lower.mValue;
        return Hooks::Curve(OuterBefore(s, lo), lower.mValue, upper.mValue, OuterAfter(s, n, lo), u);
    }

    static T Value(const Sample* s, int32_t n, float time) {
        const Place place = Locate(s, n, time);
        return place.held ? s[place.lo].mValue : Interval(s, n, place.lo, place.u);
    }

    // The derivative and whether it is defined there.
    static bool Derivative(const Sample* s, int32_t n, float time, T& out) {
        // Unlike the value, the slope does not extend past the keys. The count is tested first, so
        // an empty list is never dereferenced.
        if (n < 2 || time < s[0].mTime || time > s[n - 1].mTime)
            return false;
        int32_t lo;
        float u;
        // Locate would report the last key as held, with no interval after it, so the last
        // interval is taken at its end instead.
        if (time >= s[n - 1].mTime) {
            // At the last key: the end of the last interval.
            lo = n - 2;
            u = 1.0f;
        } else {
            // The time lies at or after the first key and before the last, so the place is an
            // interval and held need not be checked.
            const Place place = Locate(s, n, time);
            lo = place.lo;
            u = place.u;
        }
        const Sample& lower = s[lo];
        const Sample& upper = s[lo + 1];
        if (lower.mTangentMode == eTangentKnot && upper.mTangentMode == eTangentKnot) {
            // Keys of value 1 at 0 s and 4 at 2 s give (4 - 1) * 0.5 = 1.5 per second.
            out = Hooks::LinearSlope(lower.mValue, upper.mValue, lower.mRecipTimeToNextSample);
            return true;
        }
        // A held interval reports no derivative rather than a slope of zero, and ComputeDerivative
        // then writes a contribution of 0.
        if (lower.mTangentMode == eTangentStepped)
            return false;
        // CurveSlope answers per unit of u, which runs from 0 to 1 over the interval; the
        // reciprocal converts that to a rate per second.
        out = Hooks::ScaleSlope(
            Hooks::CurveSlope(OuterBefore(s, lo), lower.mValue, upper.mValue, OuterAfter(s, n, lo), u),
            lower.mRecipTimeToNextSample);
        return true;
    }
};

// ---- Lifetime ---------------------------------------------------------------

namespace KeyframedDetail {

// The result into the mixer's record: the type's own writer, else the
// additive rule of WriteComputedResult.
template <class T>
void WriteOutput(ComputedValue<T>& record, const T& value, bool bAdditive, const float* contribution) {
    if constexpr (requires { KeyframedHooks<T>::WriteOutput(record, value, bAdditive, contribution); })
        KeyframedHooks<T>::WriteOutput(record, value, bAdditive, contribution);
    else
        WriteComputedResult(record, value, bAdditive, contribution);
}

} // namespace KeyframedDetail

template <class T>
KeyframedValue<T>::KeyframedValue() = default;

template <class T>
KeyframedValue<T>::KeyframedValue(Symbol name) : Animated(name) {}

template <class T>
KeyframedValue<T>::KeyframedValue(const KeyframedValue& other)
    : KeyframedValueInterface(other), Animated(other), mMinVal(other.mMinVal), mMaxVal(other.mMaxVal),
      mSamples(other.mSamples) {}

template <class T>
KeyframedValue<T>& KeyframedValue<T>::operator=(const KeyframedValue& other) {
    if (this != &other) {
        Animated::operator=(other);
        mMinVal = other.mMinVal;
        mMaxVal = other.mMaxVal;
        // The samples bring their reciprocals and settled modes along, so no UpdateSamples is
        // needed afterwards.
        mSamples = other.mSamples;
    }
    return *this;
}

// Members go in reverse order: the samples, then the range.
template <class T>
KeyframedValue<T>::~KeyframedValue() = default;

template <class T>
std::unique_ptr<AnimationValueInterfaceBase> KeyframedValue<T>::Clone() const {
    KeyframedValue* const copy = new KeyframedValue(*this);
    // The cast goes through Animated, the second base, so the returned pointer addresses that part
    // and not the start of the object. GetObjectPointer leads back to the whole.
    return std::unique_ptr<AnimationValueInterfaceBase>(copy ? static_cast<Animated*>(copy) : nullptr);
}

// ---- Times and descriptions ----------------------------------------------------

template <class T>
float KeyframedValue<T>::GetMinTime() const {
    // With no samples the minimum lies above the maximum of 0, so a search for the smallest
    // minimum over several values is not pulled down to 0 by an empty one.
    return mSamples.mSize > 0 ? mSamples[0].mTime : 1000000.0f;
}

template <class T>
float KeyframedValue<T>::GetMaxTime() const {
    // Reads the last element, which is the latest key only while the samples are sorted.
    return mSamples.mSize > 0 ? mSamples[mSamples.mSize - 1].mTime : 0.0f;
}

template <class T>
MetaClassDescription* KeyframedValue<T>::GetValueType() const {
    return ::GetMetaClassDescription<T>();
}

template <class T>
MetaClassDescription* KeyframedValue<T>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<KeyframedValue<T>>();
}

template <class T>
MetaClassDescription* KeyframedValue<T>::GetSampleClassDescription() const {
    return ::GetMetaClassDescription<Sample>();
}

template <class T>
void* KeyframedValue<T>::GetSample(int32_t index) {
    // The pointer goes into the array's own storage: AddSample may move that storage, and its sort
    // may put another key at the same address. A caller that changes the time or mode through it
    // has to call UpdateSamples.
    return index >= 0 && index < mSamples.mSize ? &mSamples[index] : nullptr;
}

template <class T>
void* KeyframedValue<T>::GetSampleValue(int32_t index) {
    return index >= 0 && index < mSamples.mSize ? &mSamples[index].mValue : nullptr;
}

template <class T>
int32_t KeyframedValue<T>::GetSampleValues(float* times, int32_t* tangentModes, void* values) {
    T* const typed = static_cast<T*>(values);
    // Each of the three outputs may be null and is then skipped, so a call with none of them just
    // returns the count. The others need room for GetNumSamples() entries.
    for (int32_t i = 0; i < mSamples.mSize; ++i) {
        const Sample& sample = mSamples[i];
        if (times)
            times[i] = sample.mTime;
        if (tangentModes)
            tangentModes[i] = sample.mTangentMode;
        // Constructs into the caller's memory, which should be raw storage: an object already
        // there would be replaced without its destructor running. Destroying the copies falls to
        // the caller.
        if (typed)
            ::new (static_cast<void*>(typed + i)) T(sample.mValue);
    }
    return mSamples.mSize;
}

// ---- Evaluation -------------------------------------------------------------------

template <class T>
T KeyframedValue<T>::Evaluate(float time) const {
    // The evaluator needs at least one sample, so the empty case is settled here.
    if (mSamples.mSize == 0)
        return KeyframedHooks<T>::Empty();
    return KeyframedEvaluator<T>::Value(mSamples.GetData(), mSamples.mSize, time);
}

template <class T>
void KeyframedValue<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    using Hooks = KeyframedHooks<T>;
    auto& record = *static_cast<ComputedValue<T>*>(out);
    const bool bAdditive = KeyframedDetail::IsAdditive(*this);
    if (mSamples.mSize == 0) {
        // The caller's contribution is replaced by 0, so an empty curve is written without any
        // weight of its own.
        KeyframedDetail::WriteOutput(record, Hooks::Empty(), bAdditive, &KeyframedDetail::kNoContribution);
        return;
    }
    KeyframedDetail::WriteOutput(record, KeyframedEvaluator<T>::Value(mSamples.GetData(), mSamples.mSize, time),
                                 bAdditive, contribution);
}

template <class T>
void KeyframedValue<T>::ComputeDerivative(void* out, PlaybackController*, float time, const float* contribution) {
    using Hooks = KeyframedHooks<T>;
    auto& record = *static_cast<ComputedValue<T>*>(out);
    const bool bAdditive = KeyframedDetail::IsAdditive(*this);
    T slope = Hooks::Empty();
    // Needs no check for an empty list, because Derivative itself turns down fewer than two
    // samples and leaves slope untouched.
    if (KeyframedEvaluator<T>::Derivative(mSamples.GetData(), mSamples.mSize, time, slope))
        KeyframedDetail::WriteOutput(record, slope, bAdditive, contribution);
    else
        KeyframedDetail::WriteOutput(record, Hooks::Empty(), bAdditive, &KeyframedDetail::kNoContribution);
}

// ---- Samples ------------------------------------------------------------------------

template <class T>
void KeyframedValue<T>::UpdateSamples() {
    using Hooks = KeyframedHooks<T>;
    // Expects samples already in ascending time; nothing here sorts them. AddSample sorts before
    // it calls this.
    const int32_t n = mSamples.mSize;
    if (n == 0)
        return;
    Sample* const s = mSamples.GetData();
    for (int32_t i = 0; i + 1 < n; ++i)
        s[i].mRecipTimeToNextSample = KeyframedDetail::ReciprocalInterval(s[i].mTime, s[i + 1].mTime);
    // The last key starts no interval, so evaluation does not use its reciprocal; it takes the
    // same 1 that a new sample has.
    s[n - 1].mRecipTimeToNextSample = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        Sample& sample = s[i];
        // Types whose hooks declare kAllStepped lose even an explicitly chosen mode here. The
        // requires test lets the other hooks leave the constant out.
        if constexpr (requires { Hooks::kAllStepped; }) {
            if (Hooks::kAllStepped)
                sample.mTangentMode = eTangentStepped;
        }
        // Modes already settled are kept, so repeated updates change nothing and the interpolation
        // hint counts only while the mode is unknown.
        if (sample.mTangentMode != eTangentUnknown)
            continue;
        bool bStepped = !sample.mbInterpolateToNextKey;
        if constexpr (requires { Hooks::kUnknownStepped; })
            bStepped = bStepped || Hooks::kUnknownStepped;
        sample.mTangentMode = bStepped ? eTangentStepped : eTangentKnot;
    }
}

template <class T>
bool KeyframedValue<T>::AddSample(float time, const T& value, int32_t tangentMode) {
    // On failure the existing keys are left as they are. The pointer is good only up to the sort
    // below, which moves samples around.
    Sample* const sample = mSamples.AddElement();
    if (!sample)
        return false;
    sample->mValue = value;
    sample->mTime = time;
    // Settled here, so the interpolation hint plays no part for added keys. For bool,
    // UpdateSamples still turns the knot into a stepped key.
    sample->mTangentMode = tangentMode == eTangentUnknown ? eTangentKnot : TangentMode(tangentMode);
    // std::sort is not stable, so keys with equal times may end up in either order. The whole list
    // is sorted and updated on each call, which adds up when many keys are added one by one.
    std::sort(mSamples.begin(), mSamples.end(), [](const Sample& a, const Sample& b) { return a.mTime < b.mTime; });
    UpdateSamples();
    return true;
}

// ---- Stored form ----------------------------------------------------------------------

namespace KeyframedDetail {

template <class T>
bool IsStoredInBlock() {
    return !(::GetMetaClassDescription<T>()->mFlags & MetaFlag_NoBlock);
}

// One stored value of T, with its block word when T has one.
template <class T>
int32_t ReadStoredValue(MetaStream* stream, T& value, bool bBlocked) {
    // The size word is read only to move past it; its value is not used.
    if (bBlocked) {
        uint32_t blockSize = 0;
        stream->serialize_uint32(&blockSize);
    }
    // Float and bool are read directly, which spares the most basic types a trip through their
    // descriptions for each sample.
    if constexpr (std::is_same_v<T, float>) {
        stream->serialize_float(&value);
        return eMetaOp_Succeed;
    } else if constexpr (std::is_same_v<T, bool>) {
        stream->serialize_bool(&value);
        return eMetaOp_Succeed;
    } else {
        return PerformMetaOperation(&value, ::GetMetaClassDescription<T>(), nullptr, eMetaOpSerialize,
                                    &MetaOperation_Serialize, stream);
    }
}

// Whether the stream holds this very layout of the value, in binary.
inline bool CanReadFast(MetaStream* stream, MetaClassDescription* description) {
    if (!stream->IsReading() || stream->GetStreamType() != 0)
        return false;
    // A missing version record or a different checksum sends the read to the member-wise path.
    // ReadFast takes fields purely by position, so it may run only when the stored layout matches
    // this one.
    const MetaVersionInfo* const stored = stream->FindVersionInfo(description);
    return stored && stored->mVersionCrc == GetMetaVersionCrc(description);
}

// The fixed layout: block words of the two base parts, the name and the
// flags, the range, the block word of the samples, their count and each
// sample's time, interpolation hint, mode and value. Modes stay as stored.
template <class T>
int32_t ReadFast(KeyframedValue<T>& value, MetaStream* stream) {
    using Sample = KeyframedSample<T>;
    const bool bBlocked = IsStoredInBlock<T>();
    // Receives each block word in turn and is never looked at; the reads just keep the stream in
    // step with the layout.
    uint32_t blockSize = 0;
    stream->serialize_uint32(&blockSize);
    stream->serialize_uint32(&blockSize);
    Symbol name;
    stream->serialize_Symbol(&name);
    int32_t flags = 0;
    stream->serialize_int32(&flags);
    value.Animated::SetName(name);
    // The qualified call matters: KeyframedValue's own SetFlags only adds bits, while this one
    // replaces the flags with the stored ones.
    value.Animated::SetFlags(uint32_t(flags));
    ReadStoredValue(stream, value.mMinVal, bBlocked);
    ReadStoredValue(stream, value.mMaxVal, bBlocked);
    stream->serialize_uint32(&blockSize);
    int32_t count = 0;
    stream->serialize_int32(&count);
    // One check covers the header reads above, before the count is used to size anything.
    if (stream->HasError())
        return eMetaOp_Fail;
    if (count <= 0)
        return eMetaOp_Succeed;
    // A sample takes at least its time, hint and mode.
    if (!stream->RecordsFit(uint64_t(count), 9))
        return RefuseSampleCount(stream, count);
    if (!value.mSamples.DoSetNumElements(count))
        return 3;
    // The array already has its final size, so this pointer stays valid through the loop.
    Sample* const s = value.mSamples.GetData();
    for (int32_t i = 0; i < count; ++i) {
        Sample& sample = s[i];
        stream->serialize_float(&sample.mTime);
        stream->serialize_bool(&sample.mbInterpolateToNextKey);
        int32_t mode = 0;
        stream->serialize_int32(&mode);
        sample.mTangentMode = TangentMode(mode);
        // Starts from T's plain default, so nothing from an earlier value of this element remains
        // under the read.
        sample.mValue = T{};
        if (ReadStoredValue(stream, sample.mValue, bBlocked) != eMetaOp_Succeed || stream->HasError())
            return eMetaOp_Fail;
        // An interval is known only once its later key is read, so each reciprocal is filled in
        // one step behind. Times 0, 0.5 and 2.5 give 2 and 0.5, and the last key gets 1 after the
        // loop.
        if (i > 0)
            s[i - 1].mRecipTimeToNextSample = ReciprocalInterval(s[i - 1].mTime, sample.mTime);
    }
    s[count - 1].mRecipTimeToNextSample = 1.0f;
    return eMetaOp_Succeed;
}

// Operation 74 of every KeyframedValue<T>.
template <class T>
int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    auto* const stream = static_cast<MetaStream*>(userData);
    auto* const value = static_cast<KeyframedValue<T>*>(object);
    if (!stream || !value)
        return eMetaOp_Fail;
    // This path returns without UpdateSamples, since ReadFast has already set the reciprocals.
    if (CanReadFast(stream, description))
        return ReadFast(*value, stream);
    const int32_t result = MetaOperation_Serialize(object, description, member, stream);
    // The reciprocals are not stored and modes may have been read as unknown, so evaluation would
    // go wrong without this step. It also runs after a failed read, for whatever samples arrived.
    // Writing leaves the value untouched.
    if (stream->IsReading())
        value->UpdateSamples();
    return result;
}

} // namespace KeyframedDetail

// ---- Descriptions -------------------------------------------------------------------------

template <class T>
void MetaClassBuilder<KeyframedSample<T>>::Build(MetaClassDescription& description) {
    using Sample = KeyframedSample<T>;
    static MetaMemberDescription members[5];
    // Offsets from an object: samples of resource values are not standard layout.
    const Sample probe{};
    const ContainerMeta::MemberLayout layout[] = {
        {"mTime", ContainerMeta::OffsetWithin(&probe, &probe.mTime), 0, ::GetMetaClassDescription<float>()},
        {"mbInterpolateToNextKey", ContainerMeta::OffsetWithin(&probe, &probe.mbInterpolateToNextKey),
         MemberFlag_NoChecksum, ::GetMetaClassDescription<bool>()},
        {"mTangentMode", ContainerMeta::OffsetWithin(&probe, &probe.mTangentMode), MemberFlag_EnumIntType,
         ::GetMetaClassDescription<int32_t>()},
        {"mValue", ContainerMeta::OffsetWithin(&probe, &probe.mValue), 0, ::GetMetaClassDescription<T>()},
        {"mRecipTimeToNextSample", ContainerMeta::OffsetWithin(&probe, &probe.mRecipTimeToNextSample),
         MemberFlag_NotSerialized | MemberFlag_Tagged | MemberFlag_NoChecksum, ::GetMetaClassDescription<float>()},
    };
    // The count has to match both the rows of layout and the size of members.
    ContainerMeta::AddMembers(description, members, layout, 5);
    // Index 2 is the row of mTangentMode; reordering the layout means changing it here too.
    members[2].mpNamedValues = GetTangentModeEnumerators();
}

template <class T>
const MetaObjectOperations* MetaClassBuilder<KeyframedValue<T>>::GetObjectOperations() {
    using Value = KeyframedValue<T>;
    // The table is built from the two virtual functions that give the real type and the address of
    // the whole object, so a pointer to the animated part can be resolved to the complete value.
    return &MetaDetail::ConcreteCastOps<Value, &Value::GetMetaClassDescription, &Value::GetObjectPointer>::kTable;
}

template <class T>
void MetaClassBuilder<KeyframedValue<T>>::Build(MetaClassDescription& description) {
    using Value = KeyframedValue<T>;
    // Being static in a template, these records exist once per value type and remain after Build
    // returns.
    static MetaMemberDescription members[5];
    static MetaOperationDescription serialize;
    // The class has virtual functions and two bases, so the position of each part is measured on a
    // live object by casting to it.
    const Value probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_AnimatedValueInterface<T>",
         ContainerMeta::OffsetWithin(&probe, static_cast<const AnimatedValueInterface<T>*>(&probe)),
         MemberFlag_BaseClass, ::GetMetaClassDescription<AnimatedValueInterface<T>>()},
        {"Baseclass_KeyframedValueInterface",
         ContainerMeta::OffsetWithin(&probe, static_cast<const KeyframedValueInterface*>(&probe)),
         MemberFlag_BaseClass, ::GetMetaClassDescription<KeyframedValueInterface>()},
        {"mMinVal", ContainerMeta::OffsetWithin(&probe, &probe.mMinVal), 0, ::GetMetaClassDescription<T>()},
        {"mMaxVal", ContainerMeta::OffsetWithin(&probe, &probe.mMaxVal), 0, ::GetMetaClassDescription<T>()},
        {"mSamples", ContainerMeta::OffsetWithin(&probe, &probe.mSamples), 0,
         ::GetMetaClassDescription<DCArray<KeyframedSample<T>>>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 5);
    // Puts the serializer above in charge of this type, so reading and writing pass through its
    // choice between the fast and the member-wise path.
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &KeyframedDetail::Serialize<T>);
}

// Counterpart of ENGINE_KEYFRAMED_VALUE_EXTERN: each type declared there needs exactly one use of
// this macro, or the program fails to link. KeyframedHooks must be specialised for the type
// beforehand. The last line has no semicolon because the use supplies it.
#define ENGINE_KEYFRAMED_VALUE_INSTANTIATE(Type)                  \
    template struct KeyframedSample<Type>;                        \
    template class KeyframedValue<Type>;                          \
    template struct MetaClassBuilder<KeyframedSample<Type>>;      \
    template struct MetaClassBuilder<KeyframedValue<Type>>
