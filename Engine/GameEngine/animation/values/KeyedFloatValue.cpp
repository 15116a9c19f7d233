/*
 * Evaluates a float curve of linear keys and moves it to and from its stored form. Evaluation,
 * copying and writing all see the keys through mpKeys and mKeyCount, whether those point into
 * mOwnedKeys or into the reader's key data. SerializeIn checks that times ascend, and the binary
 * search in Evaluate depends on that order.
 */
#include "GameEngine/animation/values/KeyedFloatValue.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <algorithm>
#include <utility>

KeyedFloatValue::KeyedFloatValue(Symbol name, std::vector<Key> keys) : AnimationValueInterfaceBase(name) {
    Own(std::move(keys));
}

// Copies from mpKeys rather than mOwnedKeys, which is empty when the source's keys lie in the
// reader's key data.
KeyedFloatValue::KeyedFloatValue(const KeyedFloatValue& other) : AnimationValueInterfaceBase(other) {
    Own(std::vector<Key>(other.mpKeys, other.mpKeys + other.mKeyCount));
}

// Takes the pointer after the move, so it names the vector's final storage. Any later change to
// mOwnedKeys has to come through here or reset mpKeys, or the pointer may dangle.
void KeyedFloatValue::Own(std::vector<Key> keys) {
    mOwnedKeys = std::move(keys);
    mpKeys = mOwnedKeys.data();
    mKeyCount = uint32_t(mOwnedKeys.size());
}

std::unique_ptr<AnimationValueInterfaceBase> KeyedFloatValue::Clone() const {
    return std::unique_ptr<AnimationValueInterfaceBase>(new KeyedFloatValue(*this));
}

MetaClassDescription* KeyedFloatValue::GetValueType() const {
    return ::GetMetaClassDescription<float>();
}

MetaClassDescription* KeyedFloatValue::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<KeyedFloatValue>();
}

float KeyedFloatValue::GetMinTime() const {
    return mKeyCount > 0 ? mpKeys[0].mTime : AnimationValueInterfaceBase::GetMinTime();
}

float KeyedFloatValue::GetMaxTime() const {
    return mKeyCount > 0 ? mpKeys[mKeyCount - 1].mTime : AnimationValueInterfaceBase::GetMaxTime();
}

float KeyedFloatValue::Evaluate(float time) const {
    if (mKeyCount == 0)
        return 0.0f;
    const Key* const end = mpKeys + mKeyCount;
    // Finds the first key strictly later than the time, so a time exactly on a key starts from
    // that key, and of several keys at one time the last wins. With keys (0, 1) and (2, 5), time
    // 0.5 gives f = 0.25 and the value 2.
    const Key* const after = std::upper_bound(mpKeys, end, time, [](float t, const Key& key) { return t < key.mTime; });
    if (after == mpKeys)
        return mpKeys->mValue;
    if (after == end)
        return end[-1].mValue;
    const Key& before = after[-1];
    const float span = after->mTime - before.mTime;
    // Ordered keys give a positive span here; the test keeps the division defined if the
    // constructor was handed unordered ones.
    const float f = span > 0.0f ? (time - before.mTime) / span : 0.0f;
    return before.mValue + (after->mValue - before.mValue) * f;
}

void KeyedFloatValue::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& result = *static_cast<ComputedValue<float>*>(out);
    if (mKeyCount == 0) {
        result.mValue = 0.0f;
        result.mContribution = 0.0f;
        return;
    }
    WriteComputedResult(result, Evaluate(time), GetBlendFlags(this) != 0, contribution);
}

int32_t KeyedFloatValue::SerializeIn(AnimationScratchBuffer& reader, int32_t format) {
    MetaStream* const stream = reader.mpStream;
    if (!stream)
        return eMetaOp_Fail;
    if (format != kFormat)
        return stream->RefuseRead("Keyed float value", "format %d is not known", format);
    int32_t count = 0;
    stream->serialize_int32(&count);
    if (stream->HasError())
        return eMetaOp_Fail;
    // The sign is tested before the cast, which would turn a negative count into a huge one, and
    // both tests come before any memory is taken for the keys.
    if (count < 0 || !stream->RecordsFit(uint64_t(count), sizeof(Key)))
        return stream->RefuseRead("Keyed float value", "%d keys do not fit the stream", count);

    Key* keys = nullptr;
    std::vector<Key> owned;
    if (reader.mpKeyData) {
        keys = static_cast<Key*>(reader.Allocate(int64_t(count) * int64_t(sizeof(Key))));
        // A null block is accepted for zero keys, which is simply an empty curve.
        if (!keys && count > 0)
            return stream->RefuseRead("Keyed float value", "%d keys do not fit the key data", count);
    } else {
        owned.resize(size_t(count));
        keys = owned.data();
    }
    for (int32_t i = 0; i < count; ++i) {
        stream->serialize_float(&keys[i].mTime);
        stream->serialize_float(&keys[i].mValue);
        if (stream->HasError())
            return eMetaOp_Fail;
        // Equal times pass. The negated comparison also refuses a NaN on either side, which a
        // plain less-than test would let through.
        if (i > 0 && !(keys[i].mTime >= keys[i - 1].mTime))
            return stream->RefuseRead("Keyed float value", "key %d goes back in time", i);
    }
    // The value changes only once all keys are accepted, so a failure above leaves its former keys
    // in place. Keys in the reader's buffer are not kept alive by the value; the buffer has to
    // outlast it.
    if (reader.mpKeyData) {
        mOwnedKeys.clear();
        mpKeys = keys;
        mKeyCount = uint32_t(count);
    } else {
        Own(std::move(owned));
    }
    return eMetaOp_Succeed;
}

void KeyedFloatValue::Write(MetaStream& stream) const {
    int32_t count = int32_t(mKeyCount);
    stream.serialize_int32(&count);
    for (uint32_t i = 0; i < mKeyCount; ++i) {
        // Works on a copy because the stream calls take non-const pointers, while mpKeys is
        // read-only.
        Key key = mpKeys[i];
        stream.serialize_float(&key.mTime);
        stream.serialize_float(&key.mValue);
    }
}

namespace {

constexpr MetaObjectOperations kKeyedFloatOperations =
    WithConcreteCast(MetaDetail::ObjectOps<KeyedFloatValue>::kTable, &CastAnimationValueToConcrete);

} // namespace

const MetaObjectOperations* MetaClassBuilder<KeyedFloatValue>::GetObjectOperations() {
    return &kKeyedFloatOperations;
}

void MetaClassBuilder<KeyedFloatValue>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
    // A live object is needed to measure where the base part lies within it.
    const KeyedFloatValue probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_AnimationValueInterfaceBase",
         ContainerMeta::OffsetWithin(&probe, static_cast<const AnimationValueInterfaceBase*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<AnimationValueInterfaceBase>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 1);
}
