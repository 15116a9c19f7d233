#pragma once

// What the transition-map fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a "tmap" file, read into a
// map. A read either fails or gives a map whose entries keep the priority of
// a new entry (the priority is not stored), whose curves evaluate across
// their range, and which writes and reads back to the same bytes.

#include "StoredFile.h"

#include "GameEngine/animation/values/TransitionMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TransitionMapFuzz {

using StoredFile::Bytes;

inline bool ReadTransitionMapInput(const uint8_t* data, size_t size) {
    TransitionMap map;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), map) != eMetaOp_Succeed)
        return true;
    for (auto& [group, info] : map.mTransitionRemappers) {
        if (info.mPriority != 0)
            return false;
        for (const float weight : {0.0f, 0.5f, 1.0f})
            info.mRemapper.Remap(weight);
    }
    return StoredFile::ReadsBackAsWritten(map);
}

struct Key {
    float time;
    float value;
    int32_t tangent;
};

// A KeyframedValue<float> record: the base's block (the animated value's
// block: name and flags), the range, then the samples' block (time,
// interpolation hint, mode, value).
inline void WriteCurve(StoredFile::Writer& w, const std::vector<Key>& keys) {
    w.Block([&](StoredFile::Writer& curve) {
        curve.Block([&](StoredFile::Writer& base) {
            base.Block([&](StoredFile::Writer& names) { names.Sym("transition map").U32(0x02000000u); });
        });
        curve.Float(0.0f).Float(1.0f);
        curve.Block([&](StoredFile::Writer& samples) {
            samples.I32(int32_t(keys.size()));
            for (const Key& key : keys)
                samples.Float(key.time).Bool(true).I32(key.tangent).Float(key.value);
        });
    });
}

// The map member: the count, then each group name and its entry (the
// remapper's block around its curve).
inline Bytes MapFile(const std::vector<std::pair<std::string, std::vector<Key>>>& groups) {
    StoredFile::Writer w;
    w.Block([&](StoredFile::Writer& map) {
        map.I32(int32_t(groups.size()));
        for (const auto& group : groups) {
            map.Str(group.first);
            map.Block([&](StoredFile::Writer& remapper) { WriteCurve(remapper, group.second); });
        }
    });
    return StoredFile::File(w);
}

// Knot and smooth modes as stored.
inline constexpr int32_t kKnot = 2;
inline constexpr int32_t kSmooth = 3;

// No groups; a face that eases in and a head at half weight; a curve
// without keys; and the two groups cut short.
inline std::vector<Bytes> MakeSeeds() {
    const std::vector<Key> ease = {{0.0f, 0.0f, kKnot}, {0.5f, 0.1f, kSmooth}, {1.0f, 1.0f, kSmooth}};
    const std::vector<Key> half = {{0.0f, 0.0f, kKnot}, {1.0f, 0.5f, kSmooth}};
    const Bytes two = MapFile({{"AG_Face", ease}, {"AG_Head", half}});
    return {MapFile({}), two, MapFile({{"AG_Hair", {}}}), StoredFile::CutShort(two, 11)};
}

} // namespace TransitionMapFuzz
