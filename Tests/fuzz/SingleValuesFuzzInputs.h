#pragma once

// What the single-values fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are the object section of a
// stored file, read as a packed vector, a packed rotation and a single
// String value in turn. Every read reports success; a packed vector lies
// within its range (or is the full vector that follows the marker word), a
// packed rotation is finite, and a String holds no more than the bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/animation/values/SinglePackedValues.h"
#include "GameEngine/animation/values/templates/SingleValue.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace SingleValuesFuzz {

template <class Value>
bool Reads(const MetaStreamTest::Bytes& file, Value& value) {
    return MetaStreamTest::ReadObject(file, value, "value.anm") == eMetaOp_Succeed;
}

inline bool VectorKeepsTheRules(const uint8_t* data, size_t size, const MetaStreamTest::Bytes& file) {
    SingleVector3Value vector;
    if (!Reads(file, vector))
        return false;
    const Vector3 v = vector.GetValue();
    uint32_t word = 0;
    if (size >= 4)
        std::memcpy(&word, data, 4);
    if (size >= 4 && word == SingleVector3Value::kFullVectorWord) {
        if (size < 16)
            return true;   // a cut vector keeps what the reader left
        float full[3];
        std::memcpy(full, data + 4, sizeof(full));
        return std::memcmp(full, &v, sizeof(full)) == 0 || (std::isnan(full[0]) || std::isnan(full[1]) ||
                                                            std::isnan(full[2]));
    }
    for (const float c : {v.x, v.y, v.z}) {
        if (!(c >= -2.0f && c <= 2.0f))
            return false;
    }
    return true;
}

inline bool ReadSingleValuesInput(const uint8_t* data, size_t size) {
    const MetaStreamTest::Bytes section(data, data + size);
    const MetaStreamTest::Bytes file = MetaStreamTest::MakeVersion5(section);
    if (!VectorKeepsTheRules(data, size, file))
        return false;

    SingleQuaternionValue rotation;
    if (!Reads(file, rotation))
        return false;
    const Quaternion q = rotation.GetValue();
    for (const float c : {q.x, q.y, q.z, q.w}) {
        if (!std::isfinite(c))
            return false;
    }

    SingleValue<String> text;
    if (!Reads(file, text))
        return false;
    return text.GetValue().length() <= size;
}

// Values written from the stored layout: packed vector words of each range,
// the marker with a full vector, rotation words, and String records.
inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const auto word = [](uint32_t w) { return MetaStreamTest::ByteWriter().U32(w).bytes; };
    return {
        word(0x00000000u),
        word(0xBFFFFFFFu),
        word(0x400FFC00u),
        word(0xC0000001u),
        word(0x0000FFF8u),
        MetaStreamTest::ByteWriter().U32(0xFFFFFFFFu).F32(1.5f).F32(-2.0f).F32(40.0f).bytes,
        MetaStreamTest::ByteWriter().Str("gull").bytes,
        MetaStreamTest::ByteWriter().U32(0x7FFFFFFFu).Text("short").bytes,
    };
}

} // namespace SingleValuesFuzz
