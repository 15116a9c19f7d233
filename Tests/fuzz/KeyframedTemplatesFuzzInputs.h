#pragma once

// What the keyframed-templates fuzzer does with one input, shared with the
// test that replays its saved inputs: the first byte picks one of the value
// types the templates folder makes keyframed values of, the rest is a
// current-format file holding one such value. A value either fails to read,
// or evaluates at any time, and copies and clones with all its samples.

#include "StoredFile.h"

#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KeyframedTemplatesFuzz {

template <class T>
bool KeepsTheRules(const MetaStreamTest::Bytes& file) {
    KeyframedValue<T> value;
    if (MetaStreamTest::ReadObject(file, value) != eMetaOp_Succeed)
        return true;
    const float full = 1.0f;
    for (const float time : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.5f, 1e6f}) {
        ComputedValue<T> out;
        value.ComputeValue(&out, nullptr, time, &full);
        value.ComputeDerivative(&out, nullptr, time, &full);
    }
    const KeyframedValue<T> copy(value);
    const std::unique_ptr<AnimationValueInterfaceBase> clone = value.Clone();
    return copy.GetNumSamples() == value.GetNumSamples() && clone &&
           static_cast<KeyframedValue<T>&>(static_cast<AnimatedValueInterface<T>&>(*clone)).GetNumSamples() ==
               value.GetNumSamples();
}

using Reader = bool (*)(const MetaStreamTest::Bytes&);

// The types by their selector byte.
inline constexpr Reader kReaders[] = {
    &KeepsTheRules<int32_t>,      &KeepsTheRules<uint64_t>,     &KeepsTheRules<Symbol>,
    &KeepsTheRules<String>,       &KeepsTheRules<Color>,        &KeepsTheRules<Polar>,
    &KeepsTheRules<LocationInfo>, &KeepsTheRules<PhonemeKey>,   &KeepsTheRules<ScriptEnum>,
    &KeepsTheRules<Handle<PropertySet>>, &KeepsTheRules<K3PositionSample>, &KeepsTheRules<K3NormalSample>,
};

inline bool ReadKeyframedTemplatesInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const Reader read = kReaders[data[0] % std::size(kReaders)];
    return read(MetaStreamTest::Bytes(data + 1, data + size));
}

// A keyframed value of two knot keys: the base's block with the name and
// flags, the range, then the samples' block (time, interpolation hint,
// mode, value). `value` writes one value in its stored form.
inline MetaStreamTest::Bytes KeyframedFile(uint8_t selector,
                                           const std::function<void(StoredFile::Writer&, int)>& value) {
    StoredFile::Writer w;
    w.Block([&](StoredFile::Writer& base) {
        base.Block([&](StoredFile::Writer& names) { names.Sym("value").U32(0); });
    });
    value(w, 0);
    value(w, 1);
    w.Block([&](StoredFile::Writer& samples) {
        samples.I32(2);
        for (int i = 0; i < 2; ++i) {
            samples.Float(float(i)).Bool(true).I32(eTangentKnot);
            value(samples, i + 2);
        }
    });
    MetaStreamTest::Bytes input = {selector};
    const MetaStreamTest::Bytes file = StoredFile::File(w);
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    return {
        KeyframedFile(0, [](StoredFile::Writer& w, int i) { w.I32(i * 5); }),
        KeyframedFile(1, [](StoredFile::Writer& w, int i) { w.U64(uint64_t(i) << 40); }),
        KeyframedFile(2, [](StoredFile::Writer& w, int i) { w.Sym(i % 2 ? "b" : "a"); }),
        KeyframedFile(3, [](StoredFile::Writer& w, int i) { w.StringMember(i % 2 ? "second" : "first"); }),
    };
}

} // namespace KeyframedTemplatesFuzz
