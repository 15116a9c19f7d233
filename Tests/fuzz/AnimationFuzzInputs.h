#pragma once

// What the animation fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are an "anm" file, read into an
// animation. A read either fails, or gives an animation without values that
// writes and reads back to the same bytes, or one with values that the
// engine refuses to write and whose copy computes what it computes.

#include "StoredFile.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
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
    GetMetaClassDescription<PropertySet>();
}

inline bool SameResults(AnimationValueInterfaceBase& a, AnimationValueInterfaceBase& b) {
    if (a.GetName() != b.GetName() || a.GetFlags() != b.GetFlags() || a.GetValueType() != b.GetValueType())
        return false;
    if (a.GetValueType() != GetMetaClassDescription<float>())
        return true;
    for (const float time : {-1.0f, 0.0f, 0.5f, 3.0f}) {
        ComputedValue<float> x, y;
        const float full = 1.0f;
        a.ComputeValue(&x, nullptr, time, &full);
        b.ComputeValue(&y, nullptr, time, &full);
        if (std::memcmp(&x, &y, sizeof(x)) != 0)
            return false;
    }
    return true;
}

inline bool ReadAnimationInput(const uint8_t* data, size_t size) {
    Animation animation;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), animation) != eMetaOp_Succeed)
        return true;
    if (animation.GetValueCount() == 0)
        return StoredFile::ReadsBackAsWritten(animation);
    if (!MetaStreamTest::WriteObject(animation).empty())
        return false;
    const Animation copy(animation);
    if (copy.GetValueCount() != animation.GetValueCount())
        return false;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        if (!SameResults(*animation.GetValue(i), *copy.GetValue(i)))
            return false;
    }
    return true;
}

// The version, flags, name, length, additive mask and tool properties
// ("0": none), then the block with the count of animated values.
inline Bytes AnimationFile(const char* name, float length, int32_t valueCount) {
    StoredFile::Writer w;
    w.I32(Animation::kWrittenVersion).U32(0).Sym(name).Float(length).Float(0.0f).Bool(false);
    w.Block([&](StoredFile::Writer& block) { block.I32(valueCount); });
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

// A stored animation, one without a name, one that claims values it does
// not hold (refused), one cut inside its value block, two keyframed values
// in every version's layout, the newest layout once more for the fast
// reader, and a path blocking value.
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
    return seeds;
}

} // namespace AnimationFuzz
