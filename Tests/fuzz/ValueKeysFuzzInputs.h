#pragma once

// What the value-keys fuzzer does with one input, shared with the test that
// replays its saved inputs: the first byte picks a value type (modulo the
// number of types below), the rest is the first section of a stored file
// holding one value of compressed keys over that type (the block of its
// name and flags, the key count, the keys and their tangent modes). The
// value reads it with a key data block of four times the input's size.
// A read either fails and leaves no keys, or succeeds having taken exactly
// what its keys need of the block (nothing without keys); the keys of the
// small types lie in the block, the others on the heap. Either way the value evaluates at any time, the
// same twice, copies, and is destroyed.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

class D3DMesh;
class Dlg;
class Font;
class K3Texture;
class PhonemeTable;
class PropertySet;
class SoundData;
class SoundReverbDefinition;
class WalkBoxes;

namespace ValueKeysFuzz {

template <class... T>
struct TypeList {
    static constexpr uint32_t kCount = sizeof...(T);
};

// The type byte's meaning (the fixture script writes the same indices; types
// join at the end, so saved inputs keep theirs).
using ValueTypes =
    TypeList<float, int32_t, bool, uint64_t, Symbol, String, Color, Vector3, Polar, Quaternion, Transform, PhonemeKey,
             Handle<PropertySet>, AnimOrChore, SoundEventName<1>, Handle<D3DMesh>, Handle<Dlg>, Handle<Font>,
             Handle<PhonemeTable>, Handle<SoundData>, Handle<SoundReverbDefinition>,
             Handle<SoundBusSnapshot::Snapshot>, Handle<SoundBusSnapshot::SnapshotSuite>, Handle<K3Texture>,
             Handle<WalkBoxes>, CompressedPathBlockingValue::CompressedPathInfoKey, LocationInfo, ScriptEnum,
             K3PositionSample, K3NormalSample, Handle<SoundEventData>, Handle<SoundEventSnapshotData>,
             Handle<SoundAmbience::AmbienceDefinition>, SoundEventName<0>, SoundEventName<2>>;

template <class T>
bool SameEvaluation(const T& a, const T& b) {
    if constexpr (std::is_trivially_copyable_v<T>)
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    else
        return true;
}

template <class T>
bool KeepsTheRules(const uint8_t* body, uint32_t size) {
    const MetaStreamTest::Bytes file = MetaStreamTest::MakeVersion5(MetaStreamTest::Bytes(body, body + size));
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(file, "keys.anm"), MetaStream::eMetaStream_Read))
        return true;
    std::vector<uint8_t> keyData(size_t(size) * 4 + 4);
    AnimationScratchBuffer context(&stream, keyData.data(), uint32_t(keyData.size()));
    auto* const value = new CompressedKeys<T>();
    const int32_t result = value->SerializeIn(context, 0);
    stream.Close();
    bool ok = context.GetUsed() <= keyData.size();
    if (result != eMetaOp_Succeed) {
        ok = ok && value->GetKeyCount() == 0;
    } else if (value->GetKeyCount() > 0) {
        // Every key takes at least its time.
        ok = ok && value->GetKeyCount() <= size / 4;
        const auto* const values = reinterpret_cast<const uint8_t*>(value->GetKeyValues());
        const bool bInBlock = values >= keyData.data() && values < keyData.data() + keyData.size();
        ok = ok && bInBlock == kCompressedKeysInKeyBlock<T> &&
             value->GetOwnership() == (kCompressedKeysInKeyBlock<T> ? 0 : CompressedKeys<T>::kOwnsValues);
        for (uint32_t i = 0; i < value->GetKeyCount(); ++i)
            ok = ok && value->GetTangentMode(i) >= 1 && value->GetTangentMode(i) <= 4;
        // The times and the tangent bytes, and the values of the small types,
        // each rounded up to a word.
        const uint64_t n = value->GetKeyCount();
        auto word = [](uint64_t bytes) { return (bytes + 3) & ~uint64_t(3); };
        const uint64_t taken =
            word(4 * n) + word((n + 3) / 4) + (kCompressedKeysInKeyBlock<T> ? word(sizeof(T) * n) : 0);
        ok = ok && context.GetUsed() == taken;
    } else {
        ok = ok && context.GetUsed() == 0;
    }
    auto* const copy = new CompressedKeys<T>(*value);
    ok = ok && copy->GetKeyCount() == value->GetKeyCount();
    for (const float t : {-1.0f, 0.0f, 0.25f, 1.0f, 2.5f, 1e6f, NAN}) {
        const T first = value->Evaluate(t);
        ok = ok && SameEvaluation(first, copy->Evaluate(t));
        ComputedValue<T> out;
        const float half = 0.5f;
        value->ComputeValue(&out, nullptr, t, &half);
    }
    delete value;
    delete copy;
    return ok;
}

template <class... T>
bool ReadAs(uint32_t index, const uint8_t* body, uint32_t size, TypeList<T...>) {
    uint32_t i = 0;
    bool ok = true;
    ((ok = i++ == index ? KeepsTheRules<T>(body, size) : ok), ...);
    return ok;
}

inline bool ReadValueKeysInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return true;
    return ReadAs(data[0] % ValueTypes::kCount, data + 1, uint32_t(size - 1), ValueTypes());
}

// Seeds of every type: a value without keys and, for the small types, two
// knots of zero bytes.
inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint32_t type = 0; type < ValueTypes::kCount; ++type) {
        MetaStreamTest::ByteWriter w;
        w.U8(uint8_t(type)).U32(16).U64(0).U32(0x80000).U16(0);
        seeds.push_back(w.bytes);
        MetaStreamTest::ByteWriter two;
        two.U8(uint8_t(type)).U32(16).U64(0).U32(0).U16(2);
        for (uint32_t key = 0; key < 2; ++key)
            two.U32(0).F32(float(key));
        two.U8(0x05);
        seeds.push_back(two.bytes);
    }
    return seeds;
}

} // namespace ValueKeysFuzz
