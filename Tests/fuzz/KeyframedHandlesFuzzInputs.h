#pragma once

// What the keyframed-handles fuzzer does with one input, shared with the
// test that replays its saved inputs: the first byte picks one of the
// resource types whose keyframed values the application makes (or
// animations-or-chores), the rest is a current-format file holding one such
// value. A value either fails to read, or: each time yields one of its keys'
// references (the empty one without keys), as its value or, when the value
// is additive, as its additive part; the keys export as their count
// with a reference each; a copy and a clone hold every key; and the value
// writes, reads back and writes the same bytes again.

#include "StoredFile.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/app/ValueTemplateTypes.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace KeyframedHandlesFuzz {

// The names a key holds.
using Names = std::pair<uint64_t, uint64_t>;

template <class V>
Names KeyName(const V& key) {
    return {key.GetObjectName().GetCRC(), 0};
}
template <>
inline Names KeyName<AnimOrChore>(const AnimOrChore& key) {
    return {key.mhAnim.GetObjectName().GetCRC(), key.mhChore.GetObjectName().GetCRC()};
}

template <class V>
bool IsOneOfTheKeys(const KeyframedValue<V>& value, const V& result) {
    if (value.mSamples.mSize == 0)
        return KeyName(result) == KeyName(V());
    for (const KeyframedSample<V>& sample : value.mSamples)
        if (KeyName(sample.mValue) == KeyName(result))
            return true;
    return false;
}

template <class V>
bool KeepsTheRules(const MetaStreamTest::Bytes& file) {
    KeyframedValue<V> value;
    if (MetaStreamTest::ReadObject(file, value) != eMetaOp_Succeed)
        return true;
    const float full = 1.0f;
    const bool bAdditive = (value.Animated::GetFlags() & AnimationValueInterfaceBase::kFlagAdditive) != 0;
    for (const float time : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.5f, 1e6f}) {
        ComputedValue<V> out;
        value.ComputeValue(&out, nullptr, time, &full);
        if (!IsOneOfTheKeys(value, bAdditive ? out.mAdditiveValue : out.mValue))
            return false;
    }
    const int32_t count = value.GetNumSamples();
    std::vector<V> exported(static_cast<size_t>(count));
    // Constructed over the default keys already there: release them first.
    for (V& key : exported)
        key.~V();
    if (value.GetSampleValues(nullptr, nullptr, exported.data()) != count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (KeyName(exported[size_t(i)]) != KeyName(value.mSamples[i].mValue))
            return false;
    const KeyframedValue<V> copy(value);
    const std::unique_ptr<AnimationValueInterfaceBase> clone = value.Clone();
    return copy.GetNumSamples() == count && clone &&
           static_cast<KeyframedValue<V>&>(static_cast<AnimatedValueInterface<V>&>(*clone)).GetNumSamples() ==
               count &&
           StoredFile::ReadsBackAsWritten(value);
}

using Reader = bool (*)(const MetaStreamTest::Bytes&);

// The types by their selector byte; types join at the end, so saved inputs
// keep theirs.
inline constexpr Reader kReaders[] = {
    &KeepsTheRules<Handle<Font>>,
    &KeepsTheRules<AnimOrChore>,
    &KeepsTheRules<Handle<D3DMesh>>,
    &KeepsTheRules<Handle<Dlg>>,
    &KeepsTheRules<Handle<PhonemeTable>>,
    &KeepsTheRules<Handle<SoundData>>,
    &KeepsTheRules<Handle<SoundEventData>>,
    &KeepsTheRules<Handle<SoundEventSnapshotData>>,
    &KeepsTheRules<Handle<SoundReverbDefinition>>,
    &KeepsTheRules<Handle<SoundBusSnapshot::Snapshot>>,
    &KeepsTheRules<Handle<SoundBusSnapshot::SnapshotSuite>>,
    &KeepsTheRules<Handle<SoundAmbience::AmbienceDefinition>>,
    &KeepsTheRules<Handle<K3Texture>>,
    &KeepsTheRules<Handle<WalkBoxes>>,
    &KeepsTheRules<Handle<Chore>>,
};

inline bool ReadKeyframedHandlesInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const Reader read = kReaders[data[0] % std::size(kReaders)];
    return read(MetaStreamTest::Bytes(data + 1, data + size));
}

// A keyframed value of three keys: the base's block with the name and
// flags, the range, then the samples' block (time, interpolation hint, mode,
// value). A handle is its name's Symbol in a block; an animation or chore
// its two handles so.
inline MetaStreamTest::Bytes KeyframedFile(uint8_t selector, bool bAnimOrChore) {
    const char* const names[] = {"low.res", "high.res", "a.res", "b.res", nullptr};
    auto key = [&](StoredFile::Writer& w, const char* name) {
        if (bAnimOrChore) {
            w.Block([&](StoredFile::Writer& pair) {
                pair.Block([&](StoredFile::Writer& v) { v.Sym(name); });
                pair.Block([&](StoredFile::Writer& v) { v.Sym(nullptr); });
            });
        } else {
            w.Block([&](StoredFile::Writer& v) { v.Sym(name); });
        }
    };
    StoredFile::Writer w;
    w.Block([&](StoredFile::Writer& base) {
        base.Block([&](StoredFile::Writer& names_) { names_.Sym("value").U32(0x80000); });
    });
    key(w, names[0]);
    key(w, names[1]);
    w.Block([&](StoredFile::Writer& samples) {
        samples.I32(3);
        const int32_t modes[] = {eTangentKnot, eTangentStepped, eTangentSmooth};
        for (int i = 0; i < 3; ++i) {
            samples.Float(float(i)).Bool(i != 1).I32(modes[i]);
            key(samples, names[i + 2]);
        }
    });
    MetaStreamTest::Bytes input = {selector};
    const MetaStreamTest::Bytes file = StoredFile::File(w);
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t selector = 0; selector < std::size(kReaders); ++selector)
        seeds.push_back(KeyframedFile(selector, selector == 1));
    return seeds;
}

} // namespace KeyframedHandlesFuzz
