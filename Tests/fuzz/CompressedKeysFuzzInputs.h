#pragma once

// What the compressed-keys fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a stored key record (value
// stream and time stream, each led by its length), read as a Vector3, a
// Quaternion and a Transform record in turn. A record is either refused, or
// binds no more than its bytes and evaluates at any time, forward or
// backward, to what a freshly bound decoder gives at that time. Its
// animated value, reading the record from a meta stream into a key data
// block with room for both streams, reads it exactly when it binds and
// computes what its decoder gives.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/TestBits.h"

#include "GameEngine/animation/values/compressed/CompressedKeyValues.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace CompressedKeysFuzz {

template <class T>
bool KeepsTheRules(const uint8_t* data, uint32_t size) {
    CompressedKeyStream<T> running;
    uint32_t used = 0;
    if (!running.AttachRecord(data, size, used))
        return true;
    if (used > size)
        return false;
    const float times[] = {0.2f, -1.0f, 0.0f, 0.01f, 0.05f, 0.5f, 0.1f, 1e6f, 0.3f, 0.02f};
    for (const float t : times) {
        CompressedKeyStream<T> fresh;
        uint32_t freshUsed = 0;
        if (!fresh.AttachRecord(data, size, freshUsed) || freshUsed != used)
            return false;
        const T a = running.Evaluate(t);
        const T b = fresh.Evaluate(t);
        if (std::memcmp(&a, &b, sizeof(T)) != 0)
            return false;
    }
    return true;
}

template <class Value, class T>
bool ValueReadsLikeItsStream(const uint8_t* data, uint32_t size) {
    CompressedKeyStream<T> stream;
    uint32_t used = 0;
    const bool bBinds = stream.AttachRecord(data, size, used);
    // Each stream padded to 4 bytes fits.
    std::vector<uint8_t> keyData(size_t(size) + 8);
    MetaStream_Binary meta;
    const MetaStreamTest::Bytes file = MetaStreamTest::MakeVersion5(MetaStreamTest::Bytes(data, data + size));
    if (!meta.Open(MetaStreamTest::StreamOf(file, "keys.anm"), MetaStream::eMetaStream_Read))
        return false;
    AnimationScratchBuffer context(&meta, keyData.data(), uint32_t(keyData.size()));
    Value value;
    const bool bRead = value.SerializeIn(context, 0) == eMetaOp_Succeed;
    meta.Close();
    if (bRead != bBinds)
        return false;
    for (const float t : {0.02f, 1e6f, 0.0f, -1.0f, 0.3f}) {
        ComputedValue<T> out;
        const float full = 1.0f;
        value.ComputeValue(&out, nullptr, t, &full);
        const T expected = stream.Evaluate(t);
        if (bRead && std::memcmp(&out.mValue, &expected, sizeof(T)) != 0)
            return false;
    }
    return true;
}

inline bool ReadCompressedKeysInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX / 2)
        return true;
    const uint32_t size32 = uint32_t(size);
    return KeepsTheRules<Vector3>(data, size32) && KeepsTheRules<Quaternion>(data, size32) &&
           KeepsTheRules<Transform>(data, size32) &&
           ValueReadsLikeItsStream<CompressedVector3Keys2, Vector3>(data, size32) &&
           ValueReadsLikeItsStream<CompressedQuaternionKeys2, Quaternion>(data, size32) &&
           ValueReadsLikeItsStream<CompressedTransformKeys, Transform>(data, size32);
}

// A record: each stream's length (255 and 16 bits from 255 up), then its bytes.
inline std::vector<uint8_t> Record(const std::vector<uint8_t>& values, const std::vector<uint8_t>& times) {
    std::vector<uint8_t> record;
    for (const std::vector<uint8_t>* stream : {&values, &times}) {
        if (stream->size() >= 255)
            record.insert(record.end(), {255, uint8_t(stream->size()), uint8_t(stream->size() >> 8)});
        else
            record.push_back(uint8_t(stream->size()));
        record.insert(record.end(), stream->begin(), stream->end());
    }
    return record;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const std::vector<uint8_t> thirtieths = {0x00, 0x20};
    std::vector<std::vector<uint8_t>> seeds;
    // Three keys of one-bit differences with raw ranges.
    seeds.push_back(Record({0x03, 0x40, 0x12, 0x78, 0xc4, 0x01, 0x00, 0x00, 0xfe, 0xdc,
                            0x01, 0x00, 0x00, 0xfe, 0xd4, 0x01, 0x00, 0x00, 0xfe, 0x00},
                           thirtieths));

    // Smooth keys in blocks of three from the range table, accumulating blocks,
    // tangent codes per block; quantised time steps.
    TestBits values;
    values.Put(40, 14).Put(3, 3).Put(3, 3).Put(2, 3).Put(4, 4).Put(6, 4).Put(1, 3).Put(2, 2).Put(1, 1);
    for (uint32_t block = 0; block < 14; ++block) {
        values.Put(block & 1u, 1).Put(3 + block % 4, 3).Put(2, 3).Put(1, 2).Put(block % 3, 2);
        values.Put(9 + block % 7, 4).Put(block % 4, 2);
        for (uint32_t key = 0; key < 3; ++key)
            values.Put(block * 7 + key * 5, 3 + block % 4).Put(key * 3 + block, 2).Put(key, 1);
    }
    TestBits times;
    times.Put(3, 3).Put(2, 3).Put(3, 4).Put(2, 3);
    times.Put(0, 1).Put(5, 3).Put(7, 3).Put(6, 3);
    for (uint32_t key = 0; key < 7; ++key)
        times.Put(key * 4 + 1, 5);
    times.Put(1, 1).Put(0, 3).Put(0, 3);
    seeds.push_back(Record(values.bytes, times.bytes));

    // A value stream of 255 bytes, written with the escape; raw time ranges.
    std::vector<uint8_t> wide(255, 0x5A);
    wide[0] = 0x20;
    wide[1] = 0x00;
    TestBits rawTimes;
    rawTimes.Put(2, 3).Put(0, 3).Put(0, 4).Put(7, 3).Put(1, 1).Put(3, 2).Put(1, 1).PutFloat(0.05f);
    seeds.push_back(Record(wide, rawTimes.bytes));

    // Rotations: four one-bit widths, raw ranges, smooth keys, accumulating
    // blocks with and without widths.
    TestBits rotations;
    rotations.Put(6, 14).Put(1, 3).Put(1, 3).Put(1, 3).Put(1, 3).Put(0, 4).Put(15, 4).Put(1, 3).Put(2, 2).Put(0, 1);
    for (uint32_t block = 0; block < 3; ++block) {
        rotations.Put(block & 1u, 1).Put(1, 1).Put(block & 1u, 1).Put(0, 1).Put(1, 1).Put(2, 2);
        rotations.PutFloat(0.25f * float(block + 1));
        rotations.Put(block, 3).Put(3 - block, 3);
    }
    seeds.push_back(Record(rotations.bytes, thirtieths));

    // Transforms: seven width fields, table ranges, blocks of two keys with
    // tangent codes, translation widths of up to 7 bits.
    TestBits transforms;
    transforms.Put(8, 14);
    for (uint32_t c = 0; c < 7; ++c)
        transforms.Put(c < 4 ? 2 : 3, 3);
    transforms.Put(3, 4).Put(9, 4).Put(1, 3).Put(1, 2).Put(1, 1);
    for (uint32_t block = 0; block < 4; ++block) {
        transforms.Put(block == 2, 1);
        for (uint32_t c = 0; c < 7; ++c)
            transforms.Put(c < 4 ? (block + c) % 3 : 7 - c - block % 2, c < 4 ? 2 : 3);
        transforms.Put(2, 2).Put(5 + block, 3).Put(block, 2);
        for (uint32_t key = 0; key < 2; ++key)
            for (uint32_t c = 0; c < 7; ++c)
                transforms.Put(key * 11 + c * 5 + block, c < 4 ? (block + c) % 3 : 7 - c - block % 2);
    }
    seeds.push_back(Record(transforms.bytes, times.bytes));
    return seeds;
}

} // namespace CompressedKeysFuzz
