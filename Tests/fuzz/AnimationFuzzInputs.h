#pragma once

// What the animation fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are an "anm" file, read into an
// animation. A read either fails, or gives an animation without values that
// writes and reads back to the same bytes, or one with values that the
// engine refuses to write, whose values compute, and whose move takes every
// value and leaves the source empty.

#include "StoredFile.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SinglePackedValues.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace AnimationFuzz {

using StoredFile::Bytes;

// The types files may name.
inline void DescribeTypes() {
    GetMetaClassDescription<Animation>();
    GetMetaClassDescription<KeyframedValue<float>>();
    GetMetaClassDescription<CompressedPathBlockingValue>();
    GetMetaClassDescription<SingleVector3Value>();
    GetMetaClassDescription<SingleQuaternionValue>();
    GetMetaClassDescription<PropertySet>();
}

// Float values compute at a few times, within and around their keys.
inline void ComputeFloatValues(const Animation& animation) {
    const float contribution = 1.0f;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* const value = animation.GetValue(i);
        if (value->GetValueType() != GetMetaClassDescription<float>())
            continue;
        for (const float time : {-1.0f, 0.0f, 0.5f, 3.0f}) {
            ComputedValue<float> out;
            value->ComputeValue(&out, nullptr, time, &contribution);
        }
    }
}

inline bool ReadAnimationInput(const uint8_t* data, size_t size) {
    Animation animation;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), animation) != eMetaOp_Succeed)
        return true;
    if (animation.GetValueCount() == 0)
        return StoredFile::ReadsBackAsWritten(animation);
    // Keyframed values are written and read back the same; any other value
    // keeps the whole animation from being written.
    bool bWritable = true;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* const value = animation.GetValue(i);
        bWritable = bWritable && value->GetMetaClassDescription()->CastToBase(
                                     value->GetObjectPointer(), GetMetaClassDescription<KeyframedValueInterface>());
    }
    if (bWritable ? !StoredFile::ReadsBackAsWritten(animation) : !MetaStreamTest::WriteObject(animation).empty())
        return false;
    ComputeFloatValues(animation);
    std::vector<AnimationValueInterfaceBase*> values;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i)
        values.push_back(animation.GetValue(i));
    const Animation moved(std::move(animation));
    if (animation.GetValueCount() != 0 || moved.GetValueCount() != values.size())
        return false;
    for (uint32_t i = 0; i < moved.GetValueCount(); ++i) {
        if (moved.GetValue(i) != values[i])
            return false;
    }
    return true;
}

// The version, flags, name, length, additive mask and tool properties
// ("0": none), then the block with the count of animated values and no
// values: no key data, no types, the name marker and no names.
inline Bytes AnimationFile(const char* name, float length, int32_t valueCount) {
    StoredFile::Writer w;
    w.I32(Animation::kWrittenVersion).U32(0).Sym(name).Float(length).Float(0.0f).Bool(false);
    w.Block([&](StoredFile::Writer& block) { block.I32(valueCount).I32(0).I32(0).U8(0).U8(0); });
    return StoredFile::File(w);
}

// A keyframed float value: its name and flag word (stored in the value and
// again after the values), and its keys (time, value), all knots.
struct StoredValue {
    const char* mpName;
    uint32_t mFlags;
    std::vector<std::pair<float, float>> mKeys;
};

// The value's members: the block of its base with the name and flags, the
// range, then the block of the samples (time, interpolation hint, tangent
// mode, value).
inline void WriteKeyframed(StoredFile::Writer& w, const StoredValue& value) {
    w.Block([&](StoredFile::Writer& base) {
        base.Block([&](StoredFile::Writer& names) { names.Sym(value.mpName).U32(value.mFlags); });
    });
    w.Float(0.0f).Float(0.0f);
    w.Block([&](StoredFile::Writer& samples) {
        samples.I32(int32_t(value.mKeys.size()));
        for (const auto& [time, v] : value.mKeys)
            samples.Float(time).Bool(true).I32(eTangentKnot).Float(v);
    });
}

// An animation of keyframed float values in the layout of `version`: groups by
// type name (a String in version 0, a Symbol in 1 to 3) or, from version 4,
// the key-data size and a type table; then the flag words (version 3 on)
// and the name marker with the names (version 2 on).
inline Bytes AnimationWithValues(int32_t version, const std::vector<StoredValue>& values) {
    StoredFile::Writer w;
    w.I32(version).U32(0).Sym("seed.anm").Float(2.0f).Float(0.0f).Bool(false);
    w.Block([&](StoredFile::Writer& block) {
        block.I32(int32_t(values.size()));
        if (version < Animation::kFirstTypeTableVersion) {
            block.I32(values.empty() ? 0 : 1);
            if (!values.empty()) {
                if (version == 0)
                    block.Str("class KeyframedValue<float>");
                else
                    block.Sym("KeyframedValue<float>");
                block.I32(int32_t(values.size()));
            }
        } else {
            block.I32(0).I32(values.empty() ? 0 : 1);
            if (!values.empty()) {
                block.Sym("KeyframedValue<float>");
                block.bytes.push_back(uint8_t(values.size()));
                block.bytes.push_back(uint8_t(values.size() >> 8));
                block.U8(0).U8(0);
            }
        }
        for (const StoredValue& value : values)
            WriteKeyframed(block, value);
        if (version >= Animation::kFirstFlagWordVersion) {
            for (const StoredValue& value : values)
                block.U32(value.mFlags);
        }
        if (version >= Animation::kFirstNameMarkerVersion) {
            block.U8(0).U8(0);
            for (const StoredValue& value : values)
                block.Sym(value.mpName);
        }
    });
    return StoredFile::File(w);
}

// An animation of one path blocking value (transform keys, a focus key and
// the agent's name), the value's members as the engine writes them.
inline Bytes PathBlockingAnimation() {
    CompressedPathBlockingValue value;
    value.mAgentName = Symbol("walker");
    value.AddSample(0.0f, Transform(), eTangentKnot);
    value.AddSample(2.0f, Transform(Quaternion::Identity, {2.0f, 0.0f, 0.0f}), eTangentSmooth);
    CompressedPathBlockingValue::CompressedPathInfoKey focus;
    focus.mFocusAgentName = Symbol("lamp");
    value.mCompressedPathInfoKeys.AddSample(0.5f, focus, eTangentKnot);
    const Bytes body = MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(value));
    StoredFile::Writer w;
    w.I32(Animation::kWrittenVersion).U32(0).Sym("path.anm").Float(2.0f).Float(0.0f).Bool(false);
    w.Block([&](StoredFile::Writer& block) {
        block.I32(1).I32(0).I32(1).Sym("CompressedPathBlockingValue").U8(1).U8(0).U8(0).U8(0);
        block.Append(body).U32(0).U8(0).U8(0).Sym("walk");
    });
    return StoredFile::File(w);
}

// Constant values, each its packed word: a vector at range 1.5, the marker
// and a full vector, a vector with selector 3, and a rotation word.
inline Bytes PackedValuesAnimation() {
    StoredFile::Writer w;
    w.I32(Animation::kWrittenVersion).U32(0).Sym("packed.anm").Float(1.0f).Float(0.0f).Bool(false);
    w.Block([&](StoredFile::Writer& block) {
        block.I32(4).I32(0).I32(2);
        block.Sym("SingleVector3Value").U8(3).U8(0).U8(0).U8(0);
        block.Sym("SingleQuaternionValue").U8(1).U8(0).U8(0).U8(0);
        block.U32(0x7FFFFFFFu).U32(0xFFFFFFFFu).Float(10.5f).Float(-3.0f).Float(1e6f).U32(0xC00FFC00u);
        block.U32(0xFE013FF8u);
        block.U32(0).U32(0).U32(0).U32(0).U8(0).U8(0);
        for (const char* name : {"hips", "root", "wide", "head"})
            block.Sym(name);
    });
    return StoredFile::File(w);
}

// A stored animation, one without a name, one that claims values it does
// not hold (refused), one cut inside its value block, two keyframed values
// in every version's layout, the newest layout once more for the fast
// reader, a path blocking value and packed constant values.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes wave = AnimationFile("wave.anm", 1.25f, 0);
    std::vector<Bytes> seeds = {wave, AnimationFile(nullptr, 0.0f, 0), AnimationFile("wave.anm", 1.25f, 3),
                                StoredFile::CutShort(wave, 2)};
    const std::vector<StoredValue> values = {
        {"glow", 0, {{0.0f, 0.25f}, {1.0f, 1.0f}, {2.0f, 0.5f}}},
        {"turn", AnimationValueInterfaceBase::kFlagControlValue, {{0.0f, 0.0f}, {4.0f, 360.0f}}},
    };
    for (int32_t version = 0; version <= Animation::kWrittenVersion; ++version)
        seeds.push_back(AnimationWithValues(version, values));
    // The newest layout with the version of the keyframed values recorded:
    // read by their fast reader.
    seeds.push_back(MetaStreamTest::MakeVersion5(
        MetaStreamTest::FirstSection(AnimationWithValues(Animation::kWrittenVersion, values)), {}, {},
        {MetaStreamTest::VersionInfoOf<KeyframedValue<float>>()}));
    seeds.push_back(PathBlockingAnimation());
    seeds.push_back(PackedValuesAnimation());
    return seeds;
}

} // namespace AnimationFuzz
