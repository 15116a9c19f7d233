/*
 * Reads, copies, frees and evaluates curves of compressed keys. SerializeIn lets the base class
 * read its part, then ReadCompressedKeys checks the room, takes the arrays and fills them;
 * ComputeValue later finds the interval around a time through Evaluate and writes the blended
 * value to the record. mKeyCount guards everything: at 0 the arrays are not touched. The
 * kOwnsValues bit decides whether the values are destroyed and freed or belong to the key data
 * block, which must then outlive the value and its copies.
 */
#pragma once

// The member bodies of CompressedKeys<T> and its description. Include only
// where instantiations are made, together with the hooks of their types.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/compressed/StoredKeyStream.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/animation/values/templates/ValueTemplateOperations.h"
#include "GameEngine/animation/values/templates/KeyframedValueTypeHooks.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <new>
#include <type_traits>

namespace CompressedKeysDetail {

// A named constant because WriteComputedResult takes the contribution by address.
inline constexpr float kNoContribution = 0.0f;
inline constexpr uint32_t kHeapAlignment = 32;
// A key takes at least its time in the stream.
inline constexpr uint64_t kMinStoredKeyBytes = 4;

// The key data a request takes: rounded up to a whole word.
inline constexpr uint64_t RoundToWord(uint64_t bytes) { return (bytes + 3) & ~uint64_t(3); }

// What each element holds before its stored value is read.
template <class T>
T ValueBeforeReading() {
    if constexpr (std::is_same_v<T, Color>)
        return Color(0.0f, 0.0f, 0.0f, 1.0f);
    else
        return T();
}

// One stored value: the plain types as their intrinsic, bool as one byte
// (non-zero is true), the rest through their description.
template <class T>
void ReadKeyValue(MetaStream& stream, T& value) {
    if constexpr (std::is_same_v<T, float>) {
        stream.serialize_float(&value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        stream.serialize_int32(&value);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        stream.serialize_uint64(&value);
    } else if constexpr (std::is_same_v<T, bool>) {
        // Read through an integer because a bool must not hold a byte other than 0 or 1.
        uint8_t byte = 0;
        stream.serialize_uint8(&byte);
        value = byte != 0;
    } else if (PerformMetaOperation(&value, ::GetMetaClassDescription<T>(), nullptr, eMetaOpSerialize,
                                    &MetaOperation_Serialize, &stream) != eMetaOp_Succeed) {
        stream.SetError();
    }
}

int32_t RefuseKeys(MetaStream& stream, const char* format, uint32_t count);

} // namespace CompressedKeysDetail

// ---- Lifetime ---------------------------------------------------------------

template <class T>
CompressedKeys<T>::CompressedKeys() = default;

// Times and tangent modes are shared with the source, as are values in the key block. The
// ownership bit is masked out at first and set only when this copy has its own array, so the
// source's array is never freed twice.
template <class T>
CompressedKeys<T>::CompressedKeys(const CompressedKeys& other)
    : AnimationValueInterfaceBase(other), mpValues(other.mpValues), mpTimes(other.mpTimes),
      mpTangentModes(other.mpTangentModes), mKeyCount(other.mKeyCount),
      mOwnership(uint16_t(other.mOwnership & ~kOwnsValues)) {
    if (!(other.mOwnership & kOwnsValues) || !other.mpValues)
        return;
    void* const storage = EngineHeap::Alloc(uint32_t(sizeof(T)) * mKeyCount, CompressedKeysDetail::kHeapAlignment);
    if (!storage) {
        // Dropping the count is enough to make the copy empty; the shared times and modes are no
        // longer read.
        mpValues = nullptr;
        mKeyCount = 0;
        return;
    }
    T* const values = static_cast<T*>(storage);
    // The storage is raw, so each element is copy-constructed in place rather than assigned.
    for (uint32_t i = 0; i < mKeyCount; ++i)
        ::new (static_cast<void*>(values + i)) T(other.mpValues[i]);
    mpValues = values;
    mOwnership |= kOwnsValues;
}

template <class T>
CompressedKeys<T>::~CompressedKeys() {
    ReleaseKeys();
}

// The times and tangent modes never come from the heap; only the values are
// freed.
template <class T>
void CompressedKeys<T>::ReleaseKeys() {
    // The count must still equal the number of constructed elements, so it is cleared only after
    // the destructors have run. With all fields reset, a second call does nothing.
    if ((mOwnership & kOwnsValues) && mpValues) {
        for (uint32_t i = 0; i < mKeyCount; ++i)
            mpValues[i].~T();
        EngineHeap::Free(mpValues);
    }
    mpValues = nullptr;
    mpTimes = nullptr;
    mpTangentModes = nullptr;
    mKeyCount = 0;
    mOwnership = 0;
}

// ---- Descriptions -------------------------------------------------------------

template <class T>
MetaClassDescription* CompressedKeys<T>::GetValueType() const {
    // The leading :: is needed because the member function of the same name hides the global
    // template inside the class.
    return ::GetMetaClassDescription<T>();
}

template <class T>
MetaClassDescription* CompressedKeys<T>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedKeys<T>>();
}

template <class T>
void MetaClassBuilder<CompressedKeys<T>>::Build(MetaClassDescription& description) {
    // Static, so that each T has one member description that outlives this call.
    static MetaMemberDescription member;
    BuildAnimatedValueInterfaceDescription(description, member);
}

template <class T>
const MetaObjectOperations* MetaClassBuilder<CompressedKeys<T>>::GetObjectOperations() {
    return &ValueTemplateObjectOperations<CompressedKeys<T>>::kTable;
}

// ---- Reading --------------------------------------------------------------------

template <class T>
int32_t CompressedKeys<T>::SerializeIn(AnimationScratchBuffer& context, int32_t typeData) {
    // The name and flags come before the keys in the stream, so a failure here must stop the read.
    const int32_t result = AnimationValueInterfaceBase::SerializeIn(context, typeData);
    if (result != eMetaOp_Succeed)
        return result;
    return ReadCompressedKeys(context, typeData);
}

template <class T>
int32_t CompressedKeys<T>::ReadCompressedKeys(AnimationScratchBuffer& context, int32_t) {
    using namespace CompressedKeysDetail;
    // Releasing first means that every early return below leaves the value without keys.
    ReleaseKeys();
    if (!context.mpStream)
        return eMetaOp_Fail;
    MetaStream& stream = *context.mpStream;
    uint16_t count = 0;
    stream.serialize_uint16(&count);
    if (stream.HasError())
        return eMetaOp_Fail;
    if (count == 0)
        return eMetaOp_Succeed;
    // Bounds the count by the bytes at hand before memory is taken: 1000 keys need at least 4000
    // bytes.
    if (!stream.RecordsFit(count, kMinStoredKeyBytes))
        return RefuseKeys(stream, "%u keys do not fit the stream", count);
    // Everything the keys take from the key data is checked before anything
    // is taken, from the block or the heap.
    const uint32_t modeBytes = (uint32_t(count) + 3) / 4;
    // Five float keys take 20 bytes of times, 2 mode bytes rounded up to 4, and 20 bytes of
    // values, 44 in all. Values kept on the heap are left out of the sum.
    uint64_t blockBytes = RoundToWord(uint64_t(sizeof(float)) * count) + RoundToWord(modeBytes);
    if constexpr (kCompressedKeysInKeyBlock<T>)
        blockBytes += RoundToWord(uint64_t(sizeof(T)) * count);
    if (blockBytes > context.GetRemaining() || !context.mpKeyData)
        return RefuseKeys(stream, "%u keys do not fit the key data", count);

    T* values = nullptr;
    uint16_t ownership = 0;
    if constexpr (kCompressedKeysInKeyBlock<T>) {
        values = static_cast<T*>(context.Allocate(int64_t(sizeof(T)) * count));
    } else {
        // Without the heap the value stays without keys and nothing is read
        // or taken from the key data.
        values = static_cast<T*>(EngineHeap::AllocTagged(eErrorAlloc, uint32_t(sizeof(T)) * count, kHeapAlignment));
        if (!values)
            return kOutOfMemory;
        ownership = kOwnsValues;
    }
    // These results are used without a null test and rest on the blockBytes check above, so any
    // new array taken here must be added to that sum.
    auto* const times = static_cast<float*>(context.Allocate(int64_t(sizeof(float)) * count));
    auto* const modes = static_cast<uint8_t*>(context.Allocate(modeBytes));
    // Reading assigns through references, and ReleaseKeys runs destructors, so all elements must
    // be live objects before the first read.
    for (uint32_t i = 0; i < count; ++i)
        ::new (static_cast<void*>(values + i)) T(ValueBeforeReading<T>());
    // Values, count and ownership are set before the stream is read so that ReleaseKeys can clean
    // up if it runs short. The count is set only after every element is constructed.
    mpValues = values;
    mKeyCount = count;
    mOwnership = ownership;
    // Each value is followed by its time in the stream, although they are kept in separate arrays;
    // the modes follow as one packed run.
    for (uint32_t i = 0; i < count; ++i) {
        ReadKeyValue(stream, values[i]);
        stream.serialize_float(&times[i]);
    }
    stream.serialize_bytes(modes, modeBytes);
    if (stream.HasError()) {
        ReleaseKeys();
        return RefuseKeys(stream, "the stream ends inside %u keys", count);
    }
    mpTimes = times;
    mpTangentModes = modes;
    return eMetaOp_Succeed;
}

// ---- Evaluation -------------------------------------------------------------------

template <class T>
int32_t CompressedKeys<T>::GetTangentMode(uint32_t index) const {
    // Key 6 lies in byte 1 at bits 4 and 5; stored bits of 2 there mean mode 3.
    return int32_t((mpTangentModes[index >> 2] >> ((index & 3u) * 2u)) & 3u) + 1;
}

template <class T>
T CompressedKeys<T>::Evaluate(float time) const {
    using Hooks = KeyframedHooks<T>;
    const uint32_t n = mKeyCount;
    if (n == 0)
        return Hooks::Empty();
    const float* const t = mpTimes;
    const T* const v = mpValues;
    // Outside the keyed range the end values are held. These two tests also establish t[0] <= time
    // < t[n - 1], on which the search relies.
    if (time < t[0] || n == 1)
        return v[0];
    if (time >= t[n - 1])
        return v[n - 1];
    uint32_t lo = 0;
    uint32_t hi = n - 1;
    // Keeps t[lo] <= time < t[hi] while halving. For times 0, 1, 2, 3 and time 1.5, mid 1 moves lo
    // to 1, then mid 2 moves hi to 2, leaving the neighbours 1 and 2.
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (time >= t[mid])
            lo = mid;
        else
            hi = mid;
    }
    const int32_t lower = GetTangentMode(lo);
    const int32_t upper = GetTangentMode(hi);
    const float gap = t[hi] - t[lo];
    // Keys at nearly the same time would divide by almost zero; u stays 0 instead, the lower key's
    // end of the interval.
    const float u = gap > kKeyframedMinInterval ? (time - t[lo]) * (1.0f / gap) : 0.0f;
    if (lower == eTangentKnot && upper == eTangentKnot)
        return Hooks::Blend(v[lo], v[hi], u);
    // Only the lower key's stepped mode holds the value. A stepped upper key still gets a curve,
    // with p3 extrapolated below.
    if (lower == eTangentStepped)
        return v[lo];
    const T& p1 = v[lo];
    const T& p2 = v[hi];
    // p0 and p3 stand in for the keys outside the interval. Flat uses the opposite key, so p2 - p0
    // is zero. Smooth takes the real neighbour, or the end key itself where there is none. Other
    // modes extend the segment: with a linear Blend, p1 = 3 and p2 = 5 give p0 = 1 and p3 = 7.
    const T p0 = lower == eTangentFlat ? p2 : lower == eTangentSmooth ? (lo > 0 ? v[lo - 1] : p1)
                                                                      : Hooks::Blend(p2, p1, 2.0f);
    const T p3 = upper == eTangentFlat ? p1 : upper == eTangentSmooth ? (hi + 1 < n ? v[hi + 1] : p2)
                                                                      : Hooks::Blend(p1, p2, 2.0f);
    return Hooks::Curve(p0, p1, p2, p3, u);
}

template <class T>
void CompressedKeys<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& record = *static_cast<ComputedValue<T>*>(out);
    const bool bAdditive = (GetBlendFlags(this) & 1u) != 0;
    if (mKeyCount == 0) {
        // Without keys the caller's contribution is replaced by zero, so the empty value is
        // written with no weight.
        WriteComputedResult(record, KeyframedHooks<T>::Empty(), bAdditive, &CompressedKeysDetail::kNoContribution);
        return;
    }
    WriteComputedResult(record, Evaluate(time), bAdditive, contribution);
}
