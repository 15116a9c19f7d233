#pragma once

// What the vertex-keys fuzzer does with one input, shared with the tests
// that replay its saved inputs. The first byte picks the record kind
// (phoneme, vertex position or vertex normal keys), the second caps the key
// data block (0: as large as the input), the rest is the record as an
// animation stores it. A record is either refused, or evaluates at any time,
// forward or backward, to what a freshly read value gives at that time,
// with every vertex result holding V vertices of its own.
//
// The records here are written from their stored layout by the test's own
// bit writer, never by the engine.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/TestBits.h"

#include "GameEngine/animation/values/compressed/CompressedPhonemeKeys.h"
#include "GameEngine/animation/values/compressed/CompressedVertexKeys.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace VertexKeysFuzz {

using Bytes = std::vector<uint8_t>;

enum Kind : uint8_t { ePhonemes = 0, ePositions = 1, eNormals = 2, eKindCount = 3 };

// Key times 0, 1/30, 2/30...: the default step, never changed.
inline const Bytes kThirtieths = {0x00, 0x20};

// A stream length in the one-byte form (255, then 16 bits, from 255 up).
inline Bytes& AppendShortLength(Bytes& to, size_t length) {
    if (length >= 255)
        to.insert(to.end(), {255, uint8_t(length), uint8_t(length >> 8)});
    else
        to.push_back(uint8_t(length));
    return to;
}

inline Bytes PhonemeRecord(const Bytes& values, const Bytes& times = kThirtieths) {
    Bytes record;
    AppendShortLength(record, values.size()).insert(record.end(), values.begin(), values.end());
    AppendShortLength(record, times.size()).insert(record.end(), times.begin(), times.end());
    return record;
}

inline Bytes VertexRecord(const Bytes& values, uint16_t keys, uint16_t vertices, const Bytes& times = kThirtieths) {
    Bytes record = {uint8_t(values.size()), uint8_t(values.size() >> 8)};
    record.insert(record.end(), values.begin(), values.end());
    record.insert(record.end(), {uint8_t(keys), uint8_t(keys >> 8), uint8_t(vertices), uint8_t(vertices >> 8)});
    AppendShortLength(record, times.size()).insert(record.end(), times.begin(), times.end());
    return record;
}

// A vertex key header with a raw-range run layout of one-bit codes:
// range bits 0, `components` width fields of 2 bits, run lengths of 4 bits.
inline TestBits& VertexKeyHeader(TestBits& bits, uint32_t components) {
    bits.Put(0, 4);
    for (uint32_t c = 0; c < components; ++c)
        bits.Put(2, 3);
    return bits.Put(4, 4).PutFloat(0.0f).PutFloat(0.0f);
}

// A run of `count` vertices with a raw range and one-bit codes.
inline TestBits& OneBitRun(TestBits& bits, float range, uint32_t components, uint32_t count) {
    bits.Put(0, 1).PutFloat(range);
    for (uint32_t c = 0; c < components; ++c)
        bits.Put(1, 2);
    return bits.Put(count, 4);
}

// Three keys of two vertices (the record may claim more):
//   key 0: (1, 1, 1), (0, 2, 0)
//   key 1: (2, 0, 0), (-1, 1, 1)
//   key 2: (4, 2, 2), (-3, -1, -1)
inline Bytes ThreePositionKeys(uint16_t claimedKeys = 3) {
    TestBits bits;
    VertexKeyHeader(bits, 3);
    OneBitRun(bits, 1.0f, 3, 2);
    bits.Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1);   // + (1, 1, 1)
    bits.Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 1);   // + (-1, 1, -1)
    VertexKeyHeader(bits, 3);
    OneBitRun(bits, 1.0f, 3, 2);
    bits.Put(1, 1).Put(0, 1).Put(0, 1);             // (1, 1, 1) + (1, -1, -1)
    bits.Put(0, 1).Put(0, 1).Put(1, 1);             // (0, 2, 0) + (-1, -1, 1)
    VertexKeyHeader(bits, 3);
    OneBitRun(bits, 2.0f, 3, 2);
    bits.Put(1, 1).Put(1, 1).Put(1, 1);             // + (2, 2, 2)
    bits.Put(0, 1).Put(0, 1).Put(0, 1);             // + (-2, -2, -2)
    return VertexRecord(bits.bytes, claimedKeys, 2);
}

// Phoneme stream header: key count, width-field bits (fade-in, hold,
// fade-out, contribution), block-length bits, phoneme index bits.
inline TestBits& PhonemeHeader(TestBits& bits, uint32_t keys, uint32_t widthBits, uint32_t lengthBits,
                               uint32_t phonemeBits) {
    bits.Put(keys, 14);
    for (int f = 0; f < 4; ++f)
        bits.Put(widthBits, 3);
    return bits.Put(lengthBits - 1, 3).Put(phonemeBits, 3);
}

// Four keys in two blocks, with 7-bit phoneme indices:
//   block 1 (range 0.5, widths 2, 0, 1, 3): "AA" (codes 3, -, 1, 3) and
//   index 12 (codes 1, -, 0, 0);
//   block 2 (range 0.25, every width 0): indices 13 and 127.
inline Bytes FourPhonemeKeys() {
    TestBits bits;
    PhonemeHeader(bits, 4, 3, 2, 7);
    bits.Put(2, 3).Put(0, 3).Put(1, 3).Put(3, 3).Put(2, 2).PutFloat(0.5f);
    bits.Put(0, 7).Put(3, 2).Put(1, 1).Put(3, 3);
    bits.Put(12, 7).Put(1, 2).Put(0, 1).Put(0, 3);
    bits.Put(0, 3).Put(0, 3).Put(0, 3).Put(0, 3).Put(2, 2).PutFloat(0.25f);
    bits.Put(13, 7);
    bits.Put(127, 7);
    return PhonemeRecord(bits.bytes);
}

// A value read from a record, with the key data block it reads in place.
template <class Value>
struct ReadValue {
    Bytes mKeyData;
    Value mValue;
    int32_t mResult = 0;

    ReadValue(const Bytes& record, size_t keyBytes) : mKeyData(keyBytes) {
        MetaStream_Binary stream;
        if (!stream.Open(MetaStreamTest::StreamOf(MetaStreamTest::MakeVersion5(record)), MetaStream::eMetaStream_Read))
            return;
        uint8_t* const keyData = mKeyData.empty() ? nullptr : mKeyData.data();
        AnimationScratchBuffer context(&stream, keyData, uint32_t(mKeyData.size()));
        mResult = mValue.SerializeIn(context, 0);
        stream.Close();
    }
    bool Read() const { return mResult == eMetaOp_Succeed; }
};

// Whether a record of the kind reads.
inline bool ReadsRecord(Kind kind, const Bytes& record, size_t keyBytes) {
    switch (kind) {
    case ePhonemes: return ReadValue<CompressedPhonemeKeys>(record, keyBytes).Read();
    case ePositions: return ReadValue<CompressedVertexPositionKeys>(record, keyBytes).Read();
    default: return ReadValue<CompressedVertexNormalKeys>(record, keyBytes).Read();
    }
}

inline const float kTimes[] = {0.2f, -1.0f, 0.0f, 0.01f, 0.05f, 0.5f, 0.1f, 1e6f, 0.3f, 0.02f, 0.034f};

// Bit for bit: a damaged stream can give keys that are not numbers.
inline bool SamePhonemeResults(const ComputedValue<PhonemeKey>& a, const ComputedValue<PhonemeKey>& b) {
    static_assert(sizeof(PhonemeKey) == sizeof(Symbol) + 4 * sizeof(float));
    return std::memcmp(&a.mValue, &b.mValue, sizeof(PhonemeKey)) == 0 &&
           std::memcmp(&a.mAdditiveValue, &b.mAdditiveValue, sizeof(PhonemeKey)) == 0 &&
           std::memcmp(&a.mContribution, &b.mContribution, sizeof(float)) == 0;
}

inline bool CheckPhonemes(const Bytes& record, size_t keyBytes) {
    auto running = std::make_unique<ReadValue<CompressedPhonemeKeys>>(record, keyBytes);
    if (!running->Read())
        return true;
    for (const float t : kTimes) {
        auto fresh = std::make_unique<ReadValue<CompressedPhonemeKeys>>(record, keyBytes);
        if (!fresh->Read())
            return false;
        ComputedValue<PhonemeKey> a, b;
        const float weight = 1.0f;
        running->mValue.ComputeValue(&a, nullptr, t, &weight);
        fresh->mValue.ComputeValue(&b, nullptr, t, &weight);
        if (!SamePhonemeResults(a, b))
            return false;
    }
    const uint32_t count = running->mValue.GetKeyCount();
    std::vector<float> times(count);
    std::vector<int32_t> modes(count);
    std::vector<PhonemeKey> keys(count);
    return running->mValue.GetSampleValues(times.data(), modes.data(), keys.data()) == int32_t(count);
}

template <class Keys, class S>
bool CheckVertices(const Bytes& record, size_t keyBytes) {
    auto running = std::make_unique<ReadValue<Keys>>(record, keyBytes);
    if (!running->Read())
        return true;
    const int32_t vertices = int32_t(running->mValue.GetVertexCount());
    for (const float t : kTimes) {
        auto fresh = std::make_unique<ReadValue<Keys>>(record, keyBytes);
        if (!fresh->Read())
            return false;
        ComputedValue<S> a, b;
        const float weight = 0.5f;
        running->mValue.ComputeValue(&a, nullptr, t, &weight);
        fresh->mValue.ComputeValue(&b, nullptr, t, &weight);
        if (!(a.mValue == b.mValue) || a.mContribution != b.mContribution)
            return false;
        if (running->mValue.GetKeyCount() > 0 && (a.mValue.GetNumVerts() != vertices || a.mValue.GetRefCount() != 1))
            return false;
    }
    return true;
}

inline bool ReadVertexKeysInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return true;
    const Bytes record(data + 2, data + size);
    const size_t keyBytes = data[1] == 0 ? record.size() : data[1];
    switch (data[0] % eKindCount) {
    case ePhonemes: return CheckPhonemes(record, keyBytes);
    case ePositions: return CheckVertices<CompressedVertexPositionKeys, K3PositionSample>(record, keyBytes);
    default: return CheckVertices<CompressedVertexNormalKeys, K3NormalSample>(record, keyBytes);
    }
}

inline Bytes Input(Kind kind, const Bytes& record, uint8_t keyBytes = 0) {
    Bytes input = {uint8_t(kind), keyBytes};
    input.insert(input.end(), record.begin(), record.end());
    return input;
}

inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    seeds.push_back(Input(ePhonemes, FourPhonemeKeys()));
    seeds.push_back(Input(ePositions, ThreePositionKeys()));

    // Normals: two keys of three vertices, the runs claiming more than left.
    TestBits normals;
    VertexKeyHeader(normals, 2);
    OneBitRun(normals, 0.5f, 2, 15);
    normals.Put(0b011011, 6);
    VertexKeyHeader(normals, 3);
    OneBitRun(normals, 0.25f, 3, 9);
    normals.Put(0b101100101, 9);
    seeds.push_back(Input(eNormals, VertexRecord(normals.bytes, 2, 3)));

    // One key only; and a track whose key data is too small for it.
    TestBits single;
    VertexKeyHeader(single, 3);
    OneBitRun(single, 1.0f, 3, 1).Put(0b1010, 4);
    seeds.push_back(Input(ePositions, VertexRecord(single.bytes, 1, 1)));
    seeds.push_back(Input(ePositions, ThreePositionKeys(), 8));
    return seeds;
}

} // namespace VertexKeysFuzz
