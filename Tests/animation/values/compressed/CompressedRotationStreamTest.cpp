// Decoding of compressed Quaternion and Transform keys, from streams built
// bit by bit from the stored layout by the test's own writer. Expected
// rotations are worked out from angles, not from the engine's slerp.

#include "GameEngine/animation/values/compressed/CompressedKeyStream.h"

#include "../../../support/MathExpect.h"
#include "../../../support/TestBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace {

// Keys 1/30 s apart from 0.
const std::vector<uint8_t> kRotationTimes = {0x00, 0x20};

// A rotation about x by twice the half angle.
Quaternion AboutX(float halfAngle) {
    return {std::sin(halfAngle), 0.0f, 0.0f, std::cos(halfAngle)};
}

// Three rotations about x from raw ranges, one key per block: (1, 0, 0, 1)
// normalised, then x − √2, then an accumulating block with no widths that
// takes x − √2 again.
std::vector<uint8_t> ThreeRotations(uint32_t tangent) {
    TestBits bits;
    bits.Put(3, 14).Put(1, 3).Put(1, 3).Put(1, 3).Put(1, 3);      // K 3; one-bit width fields
    bits.Put(0, 4).Put(15, 4).Put(0, 3).Put(tangent, 2).Put(0, 1);   // raw ranges, LB 1, D, no T
    bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).PutFloat(1.0f).Put(1, 1);
    bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).PutFloat(std::sqrt(2.0f)).Put(0, 1);
    bits.Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1);
    return bits.bytes;
}

} // namespace

TEST(CompressedQuaternionStream, HandBuiltRecordGivesItsKeys) {
    const float quarter = float(M_PI) / 4.0f;
    const float key2 = std::atan2(-3.0f, 1.0f);   // normalise(−3, 0, 0, 1)
    struct Case { uint32_t tangent; float t; Quaternion expected; const char* what; };
    const Case cases[] = {
        {1, 0.0f, AboutX(quarter), "key 0"},
        {1, 1.0f / 60.0f, Quaternion::Identity, "knots slerp half way"},
        {1, 1.0f / 30.0f, AboutX(-quarter), "key 1"},
        {1, 1.5f / 30.0f, AboutX((key2 - quarter) / 2.0f), "slerp to the accumulated key"},
        {1, 2.0f / 30.0f, AboutX(key2), "key 2"},
        {1, 9.0f, AboutX(key2), "after the last key"},
        {1, -1.0f, AboutX(quarter), "before the first key"},
        {0, 1.0f / 60.0f, AboutX(quarter), "stepped holds key 0"},
        {0, 1.5f / 30.0f, AboutX(-quarter), "stepped holds key 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> values = ThreeRotations(c.tangent);
        CompressedQuaternionStream stream;
        stream.Attach(values.data(), uint32_t(values.size()), kRotationTimes.data(), 2);
        ASSERT_EQ(stream.GetKeyCount(), 3u);
        MathExpect::ExpectNear(stream.Evaluate(c.t), c.expected);
    }
}

TEST(CompressedQuaternionStream, SmoothKeysStayOnTheirAxisAndUnit) {
    const std::vector<uint8_t> values = ThreeRotations(2);
    CompressedQuaternionStream stream;
    stream.Attach(values.data(), uint32_t(values.size()), kRotationTimes.data(), 2);
    float previous = 1.0f;
    for (int step = 0; step <= 20; ++step) {
        const Quaternion q = stream.Evaluate(float(step) / 300.0f);
        EXPECT_NEAR(q.x * q.x + q.w * q.w, 1.0f, 1e-5f) << step;
        EXPECT_EQ(q.y, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
        // From +90° towards −90° about x: the angle only falls.
        const float angle = std::atan2(q.x, q.w);
        EXPECT_LE(angle, previous + 1e-6f) << step;
        previous = angle;
    }
    MathExpect::ExpectNear(stream.Evaluate(1.0f / 30.0f), AboutX(-float(M_PI) / 4.0f));
}

TEST(CompressedTransformStream, HandBuiltRecordGivesItsKeys) {
    TestBits bits;
    bits.Put(3, 14);
    for (int c = 0; c < 7; ++c)
        bits.Put(2, 3);                                          // two-bit width fields
    bits.Put(2, 4).Put(6, 4).Put(1, 3).Put(0, 2).Put(1, 1);      // RB 2, table 1.0, LB 2, stepped, T
    // Two keys of translation only, range 3/3 of 1.0, knots: the rotation's
    // widths and the translation's z width are 0, so those stay.
    bits.Put(0, 1).Put(0, 2).Put(0, 2).Put(0, 2).Put(0, 2).Put(2, 2).Put(1, 2).Put(0, 2);
    bits.Put(2, 2).Put(3, 2).Put(1, 2);
    bits.Put(3, 2).Put(0, 1);                                    // (+1, −1)
    bits.Put(0, 2).Put(1, 1);                                    // (−1, +1)
    // An accumulating key, range 1/3 of 1.0, stepped: rotation x and
    // translation z step by 1/3 on top of the last difference.
    bits.Put(1, 1).Put(1, 2).Put(0, 2).Put(0, 2).Put(0, 2).Put(0, 2).Put(0, 2).Put(2, 2);
    bits.Put(1, 2).Put(1, 2).Put(0, 2);
    bits.Put(1, 1).Put(3, 2);
    const std::vector<uint8_t> values = bits.bytes;

    const Quaternion key2Rotation = AboutX(std::atan2(1.0f, 3.0f));
    struct Case { float t; Quaternion rotation; Vector3 translation; const char* what; };
    const Case cases[] = {
        {0.0f, Quaternion::Identity, {1, -1, 0}, "key 0"},
        {1.0f / 60.0f, Quaternion::Identity, {0.5f, -0.5f, 0}, "knots half way"},
        {1.0f / 30.0f, Quaternion::Identity, {0, 0, 0}, "key 1"},
        // Knot then stepped: both ends reflect, which keeps the cubic straight.
        {1.5f / 30.0f, AboutX(std::atan2(1.0f, 3.0f) / 2.0f), {-0.5f, 0.5f, 1.0f / 6.0f}, "into the stepped key"},
        {2.0f / 30.0f, key2Rotation, {-1, 1, 1.0f / 3.0f}, "key 2"},
        {4.0f, key2Rotation, {-1, 1, 1.0f / 3.0f}, "after the last key"},
    };
    CompressedTransformStream stream;
    stream.Attach(values.data(), uint32_t(values.size()), kRotationTimes.data(), 2);
    ASSERT_EQ(stream.GetKeyCount(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Transform got = stream.Evaluate(c.t);
        if (std::string_view(c.what) == "into the stepped key") {
            // The rotation spline runs its own easing: on the axis, within
            // the two keys, near the middle.
            EXPECT_EQ(got.mRot.y, 0.0f);
            EXPECT_NEAR(got.mRot.x, c.rotation.x, 2e-3f) << c.what;
        } else {
            MathExpect::ExpectNear(got.mRot, c.rotation);
        }
        MathExpect::ExpectNear(got.mTrans, c.translation);
    }
}

TEST(CompressedKeyStreams, NoKeysGiveTheEmptyResult) {
    const std::vector<uint8_t> noKeys(8, 0);
    CompressedQuaternionStream rotation;
    rotation.Attach(noKeys.data(), 8, kRotationTimes.data(), 2);
    EXPECT_EQ(rotation.Evaluate(0.5f), Quaternion::Identity);
    CompressedTransformStream transform;
    transform.Attach(noKeys.data(), 8, kRotationTimes.data(), 2);
    const Transform got = transform.Evaluate(0.5f);
    EXPECT_EQ(got.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(got.mTrans, Vector3::Zero);
}

TEST(CompressedKeyStreams, BitsPastTheEndReadZero) {
    // Headers that claim keys and end there; each key then reads as a block
    // of zero widths and repeats the rest value. The storage is exactly the
    // header's bytes, so a read past it would be caught.
    TestBits rotationBits;
    rotationBits.Put(40, 14).Put(7, 3).Put(7, 3).Put(7, 3).Put(7, 3).Put(4, 4).Put(3, 4).Put(7, 3).Put(2, 2);
    const std::vector<uint8_t> rotationHeader = rotationBits.bytes;
    ASSERT_EQ(rotationHeader.size(), 5u);
    CompressedQuaternionStream rotation;
    rotation.Attach(rotationHeader.data(), 5, kRotationTimes.data(), 2);
    ASSERT_EQ(rotation.GetKeyCount(), 40u);

    TestBits transformBits;
    transformBits.Put(9, 14);
    for (int c = 0; c < 7; ++c)
        transformBits.Put(5, 3);
    const std::vector<uint8_t> transformHeader = transformBits.bytes;
    CompressedTransformStream transform;
    transform.Attach(transformHeader.data(), uint32_t(transformHeader.size()), kRotationTimes.data(), 1);

    for (const float t : {0.0f, 0.3f, 1.0f, 0.1f, 2.0f}) {
        EXPECT_EQ(rotation.Evaluate(t), Quaternion::Identity) << t;
        const Transform got = transform.Evaluate(t);
        EXPECT_EQ(got.mRot, Quaternion::Identity) << t;
        EXPECT_EQ(got.mTrans, Vector3::Zero) << t;
    }
}

namespace {

// A stream of random blocks for any component count: accumulating or not,
// widths up to 7 bits, quantised ranges, per-block tangent codes.
std::vector<uint8_t> RandomStream(uint32_t components, uint32_t keys, uint32_t seed) {
    std::mt19937 rng(seed);
    TestBits bits;
    bits.Put(keys, 14);
    for (uint32_t c = 0; c < components; ++c)
        bits.Put(3, 3);
    bits.Put(5, 4).Put(rng() % 15, 4).Put(2, 3).Put(2, 2).Put(1, 1);   // RB 5, LB 3, smooth, T
    for (uint32_t key = 0; key < keys;) {
        const uint32_t length = 1 + rng() % 5;
        std::vector<uint32_t> widths(components);
        bits.Put(rng() & 1u, 1);
        for (uint32_t& width : widths)
            bits.Put(width = rng() % 8, 3);
        bits.Put(length, 3).Put(rng() & 31u, 5).Put(rng() & 3u, 2);
        for (uint32_t k = 0; k < length; ++k)
            for (const uint32_t width : widths)
                bits.Put(rng(), width);
        key += length;
    }
    return bits.bytes;
}

std::vector<uint8_t> RandomTimes(uint32_t seed) {
    std::mt19937 rng(seed);
    TestBits bits;
    bits.Put(3, 3).Put(2, 3).Put(4, 4).Put(3, 3);   // WB 3, LB 3, RB 4, range 0.5
    for (int block = 0; block < 8; ++block) {
        const uint32_t width = rng() % 6;
        bits.Put(rng() & 1u, 1).Put(width, 3).Put(7, 3);
        if (width > 0)
            bits.Put(rng() & 15u, 4);
        for (int k = 0; k < 7; ++k)
            bits.Put(rng(), width);
    }
    return bits.bytes;
}

template <class T>
void ExpectSeeksMatchFreshLoads(uint32_t components) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const std::vector<uint8_t> values = RandomStream(components, 40, seed);
        const std::vector<uint8_t> times = RandomTimes(seed);
        CompressedKeyStream<T> running;
        running.Attach(values.data(), uint32_t(values.size()), times.data(), uint32_t(times.size()));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> when(-0.2f, 3.0f);
        for (int i = 0; i < 60; ++i) {
            const float t = i % 3 == 0 ? when(rng) : float(i) * 0.04f;
            CompressedKeyStream<T> fresh;
            fresh.Attach(values.data(), uint32_t(values.size()), times.data(), uint32_t(times.size()));
            const T a = running.Evaluate(t);
            const T b = fresh.Evaluate(t);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof(T)), 0) << "seed " << seed << " t " << t;
        }
    }
}

} // namespace

TEST(CompressedKeyStreams, BackwardSeekEqualsAFreshLoad) {
    ExpectSeeksMatchFreshLoads<Quaternion>(4);
    ExpectSeeksMatchFreshLoads<Transform>(7);
}

namespace {

// One key whose first translation (or vector) component, or rotation x,
// steps by the whole range: a one-bit code of 1 with no range bits, so the
// range is the table's entry `index`.
std::vector<uint8_t> OneKeyAtRange(uint32_t components, uint32_t index, uint32_t component) {
    TestBits bits;
    bits.Put(1, 14);
    for (uint32_t c = 0; c < components; ++c)
        bits.Put(1, 3);
    bits.Put(0, 4).Put(index, 4).Put(0, 3).Put(1, 2).Put(0, 1);
    bits.Put(0, 1);
    for (uint32_t c = 0; c < components; ++c)
        bits.Put(c == component, 1);
    bits.Put(1, 1).Put(1, 1);
    return bits.bytes;
}

} // namespace

TEST(CompressedKeyStreams, RangeTablesOfEachStream) {
    const float vectorRanges[] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                  2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
    const float rotationRanges[] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                    2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
    const float transformRanges[] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                     2.0f, 3.0f, 4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
    for (uint32_t index = 0; index < 15; ++index) {
        SCOPED_TRACE(index);
        const std::vector<uint8_t> vectorKey = OneKeyAtRange(3, index, 0);
        CompressedVector3Stream vector;
        vector.Attach(vectorKey.data(), uint32_t(vectorKey.size()), kRotationTimes.data(), 2);
        EXPECT_FLOAT_EQ(vector.Evaluate(0.0f).x, vectorRanges[index]);

        // The rotation is (r, 0, 0, 1) normalised: x over w gives r back.
        const std::vector<uint8_t> rotationKey = OneKeyAtRange(4, index, 0);
        CompressedQuaternionStream rotation;
        rotation.Attach(rotationKey.data(), uint32_t(rotationKey.size()), kRotationTimes.data(), 2);
        const Quaternion q = rotation.Evaluate(0.0f);
        EXPECT_NEAR(q.x / q.w, rotationRanges[index], 1e-5f * rotationRanges[index]);

        const std::vector<uint8_t> transformKey = OneKeyAtRange(7, index, 4);
        CompressedTransformStream transform;
        transform.Attach(transformKey.data(), uint32_t(transformKey.size()), kRotationTimes.data(), 2);
        EXPECT_FLOAT_EQ(transform.Evaluate(0.0f).mTrans.x, transformRanges[index]);
    }
}
