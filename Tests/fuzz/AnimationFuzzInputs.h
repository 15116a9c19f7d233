#pragma once

// What the animation fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are an "anm" file, read into an
// animation. A read either fails or gives an animation without values that
// writes and reads back to the same bytes.

#include "StoredFile.h"

#include "GameEngine/animation/values/Animation.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AnimationFuzz {

using StoredFile::Bytes;

inline bool ReadAnimationInput(const uint8_t* data, size_t size) {
    Animation animation;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), animation) != eMetaOp_Succeed)
        return true;
    return animation.GetValueCount() == 0 && StoredFile::ReadsBackAsWritten(animation);
}

// The version, flags, name, length and additive mask, then the block with
// the count of animated values.
inline Bytes AnimationFile(const char* name, float length, int32_t valueCount) {
    StoredFile::Writer w;
    w.I32(Animation::kWrittenVersion).U32(0).Sym(name).Float(length).Float(0.0f);
    w.Block([&](StoredFile::Writer& block) { block.I32(valueCount); });
    return StoredFile::File(w);
}

// A stored animation, one without a name, one that claims values (refused)
// and one cut inside its value block.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes wave = AnimationFile("wave.anm", 1.25f, 0);
    return {wave, AnimationFile(nullptr, 0.0f, 0), AnimationFile("wave.anm", 1.25f, 3),
            StoredFile::CutShort(wave, 2)};
}

} // namespace AnimationFuzz
