// The compressed key streams as animated values: records read from a meta
// stream into an animation's key data block, results written into a mixer's
// record by the additive rule, and the values' descriptions. Records are
// built from the stored layout by hand.

#include "GameEngine/animation/values/compressed/CompressedKeyValues.h"

#include "../../../fuzz/StoredFile.h"
#include "../../../metastream/MetaStreamTestSupport.h"
#include "../../../support/MathExpect.h"
#include "../../../support/TestBits.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace {

using MetaStreamTest::Bytes;

// Twenty bytes, already a multiple of 4, so this stream takes exactly 20 bytes of key data. With
// the times below it gives the keys (1, 1, 1), (2, 0, 2) and (1, -1, 1) that the tests expect;
// sizes such as 24 and 23 further down depend on its length.
const Bytes kVector3Values = {0x03, 0x40, 0x12, 0x78, 0xc4, 0x01, 0x00, 0x00, 0xfe, 0xdc,
                              0x01, 0x00, 0x00, 0xfe, 0xd4, 0x01, 0x00, 0x00, 0xfe, 0x00};
// Two bytes, padded to 4 in the key data. They place the keys at 0, 1/30 and 2/30 s.
const Bytes kKeysEveryThirtieth = {0x00, 0x20};

// A stored record: each stream's length (the escape and 16 bits from 255
// up), then its bytes.
Bytes Record(const Bytes& values, const Bytes& times) {
    MetaStreamTest::ByteWriter w;
    for (const Bytes* stream : {&values, &times}) {
        // A length of 255 must take the long form too, since that byte value is the escape itself.
        // For the vector record the short form gives 1 + 20 + 1 + 2 = 24 bytes.
        if (stream->size() >= 255)
            w.U8(255).U16(uint16_t(stream->size()));
        else
            w.U8(uint8_t(stream->size()));
        w.Append(*stream);
    }
    return w.bytes;
}

// Reads one value from `section` (the first section of a stored file) with
// a key data block of `keyDataSize` bytes, or none for a negative size.
class StoredValue {
public:
    // A negative size and a size of 0 both leave the buffer empty; only the negative one makes the
    // context below receive a null pointer, which is the "no key data block" case.
    StoredValue(const Bytes& section, int32_t keyDataSize) : mKeyData(keyDataSize > 0 ? size_t(keyDataSize) : 0) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(mStream.Open(MetaStreamTest::StreamOf(MetaStreamTest::MakeVersion5(section), "value.anm"),
                                 MetaStream::eMetaStream_Read));
        mContext = AnimationScratchBuffer(&mStream, keyDataSize >= 0 ? mKeyData.data() : nullptr,
                                          uint32_t(mKeyData.size()));
    }
    ~StoredValue() { mStream.Close(); }

    // Successive calls go on from the same stream and the same context, so records laid end to end
    // in one section must be read in their stored order.
    int32_t Read(AnimationValueInterfaceBase& value) { return value.SerializeIn(mContext, 0); }
    const AnimationScratchBuffer& Context() const { return mContext; }
    const uint8_t* KeyData() const { return mKeyData.data(); }

private:
    // Values read through this object keep pointing into these bytes, so it has to outlive every
    // evaluation of them. The context is declared last because it is built from the addresses of
    // the buffer and the stream.
    std::vector<uint8_t> mKeyData;
    MetaStream_Binary mStream;
    AnimationScratchBuffer mContext;
};

// Two rotations about x, 90° and −90°, one key per block with raw ranges;
// knot tangents.
Bytes TwoRotations() {
    TestBits bits;
    // Header: 2 keys, four width fields of one bit each, no range bits, index 15 for raw float
    // ranges, a one-bit block length, tangent code 1 for knots, and no tangent per block.
    bits.Put(2, 14).Put(1, 3).Put(1, 3).Put(1, 3).Put(1, 3).Put(0, 4).Put(15, 4).Put(0, 3).Put(1, 2).Put(0, 1);
    // Block of one key: not accumulating, width 1 for x and 0 for the rest, length 1, range 1.0,
    // code bit 1 for +1. That makes (1, 0, 0, 1), which normalises to x = w = 0.7071, or 90°.
    bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).PutFloat(1.0f).Put(1, 1);
    // Same shape with range √2 and code bit 0, which subtracts: x goes from 0.7071 to 0.7071 −
    // 1.4142 = −0.7071 while w stays, giving −90°.
    bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).PutFloat(std::sqrt(2.0f)).Put(0, 1);
    return bits.bytes;
}

// Two transforms: the identity at (2, 0, 0), then 90° about x at (1, 0, 0);
// knots, raw ranges.
Bytes TwoTransforms() {
    TestBits bits;
    bits.Put(2, 14);
    // Seven components share one header: four of the rotation, then three of the translation.
    for (int c = 0; c < 7; ++c)
        bits.Put(1, 3);
    bits.Put(0, 4).Put(15, 4).Put(0, 3).Put(1, 2).Put(0, 1);
    // Only translation x has a width here, so the rotation stays at its identity start and the
    // single code bit moves x by +2.
    bits.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(1, 1);
    bits.PutFloat(2.0f).Put(1, 1);
    // Rotation x and translation x each have one bit and share the range 1.0. The codes 1 and 0
    // turn the rotation to (1, 0, 0, 1) normalised and take the translation from 2 to 1.
    bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(1, 1);
    bits.PutFloat(1.0f).Put(1, 1).Put(0, 1);
    return bits.bytes;
}

} // namespace

TEST(CompressedKeyValues, HandBuiltVector3RecordThroughTheValue) {
    const Bytes record = Record(kVector3Values, kKeysEveryThirtieth);
    // The next record's first byte follows; the key data holds both streams
    // padded to 4 bytes, and nothing more.
    Bytes section = record;
    // A reader that ran past its record would pick this byte up.
    section.push_back(0xAA);
    StoredValue stored(section, 24);
    CompressedVector3Keys2 value;
    ASSERT_EQ(stored.Read(value), eMetaOp_Succeed);
    // 20 bytes of values plus 2 bytes of times padded to 4. The block is exactly that large, so
    // one byte more would not have fitted.
    EXPECT_EQ(stored.Context().GetUsed(), 24u);
    EXPECT_EQ(std::memcmp(stored.KeyData(), kVector3Values.data(), kVector3Values.size()), 0);
    EXPECT_EQ(value.GetValueType(), GetMetaClassDescription<Vector3>());

    struct Case { float t; Vector3 expected; };
    // Halfway between the first two keys gives their mean, (1.5, 0.5, 1.5); 0.5 s lies past the
    // last key and holds it. The last row goes back to an earlier time on the same value, so the
    // decoder has to seek backwards.
    const Case cases[] = {
        {0.0f, {1, 1, 1}}, {1.0f / 60.0f, {1.5f, 0.5f, 1.5f}}, {1.0f / 30.0f, {2, 0, 2}},
        {2.0f / 30.0f, {1, -1, 1}}, {0.5f, {1, -1, 1}}, {1.0f / 60.0f, {1.5f, 0.5f, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t);
        ComputedValue<Vector3> out;
        const float weight = 0.75f;
        value.ComputeValue(&out, nullptr, c.t, &weight);
        MathExpect::ExpectNear(out.mValue, c.expected);
        EXPECT_EQ(out.mContribution, 0.75f);
    }
}

TEST(CompressedKeyValues, RecordsThatDoNotFitAreRefused) {
    const Bytes record = Record(kVector3Values, kKeysEveryThirtieth);
    struct Case { Bytes section; int32_t keyDataSize; const char* what; };
    // The record needs 24 bytes of key data, so 23 and 20 both fail. Cut at 15 bytes it holds 14
    // of the 20 value bytes; cut at 22 it ends right after the length of the time stream. The
    // large sizes in the other rows rule out lack of room as the cause.
    const Case cases[] = {
        {record, 23, "key data a byte short of the padded streams"},
        {record, 20, "room for the value stream only"},
        {record, -1, "no key data block"},
        {Bytes(record.begin(), record.begin() + 15), 64, "value stream cut short"},
        {Bytes(record.begin(), record.begin() + 22), 64, "time stream cut short"},
        {{255, 0x00, 0x40}, 1 << 20, "escaped length past the stream"},
        {{255, 0x10}, 64, "escape without its 16 bits"},
        {{}, 64, "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture console;
        StoredValue stored(c.section, c.keyDataSize);
        CompressedVector3Keys2 value;
        EXPECT_EQ(stored.Read(value), eMetaOp_Fail) << c.what;
        // Nothing bound: the value computes the empty result.
        ComputedValue<Vector3> out;
        // Starts at a non-zero contribution, so the 0 checked below must have been written by the
        // call. A null weight would otherwise count as 1.
        out.mContribution = 0.5f;
        value.ComputeValue(&out, nullptr, 0.0f, nullptr);
        EXPECT_EQ(out.mValue, Vector3::Zero) << c.what;
        EXPECT_EQ(out.mContribution, 0.0f) << c.what;
    }
}

TEST(CompressedKeyValues, PlainAndAdditiveResults) {
    const float half = 0.5f, full = 1.0f;
    const float sqrtHalf = std::sqrt(0.5f);
    const Quaternion quarterTurn{sqrtHalf, 0.0f, 0.0f, sqrtHalf};            // 90° about x
    // A quaternion holds the sine and cosine of half its angle, so π/8 here is a turn of 45°: the
    // 90° key scaled by one half.
    const Quaternion eighthTurn{std::sin(float(M_PI) / 8.0f), 0.0f, 0.0f, std::cos(float(M_PI) / 8.0f)};
    struct Case {
        bool bAdditive;
        const float* weight;
        Quaternion rotation;     // the rotation record's key 0, the transform record's key 1
        float contribution;
        // Expected mPassThrough of the transform result: the weight for a plain value, 0 for an
        // additive one.
        float additiveMix;
        const char* what;
    };
    const Case cases[] = {
        {false, &half, quarterTurn, 0.5f, 0.5f, "plain at half"},
        {false, nullptr, quarterTurn, 1.0f, 1.0f, "plain with no weight counts fully"},
        {true, &full, quarterTurn, 0.0f, 0.0f, "additive at full"},
        {true, &half, eighthTurn, 0.0f, 0.0f, "additive at half is scaled"},
    };
    const Bytes vectorRecord = Record(kVector3Values, kKeysEveryThirtieth);
    const Bytes rotationRecord = Record(TwoRotations(), kKeysEveryThirtieth);
    const Bytes transformRecord = Record(TwoTransforms(), kKeysEveryThirtieth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three records lie back to back, and the loop below must read the values in this same
        // order, or each would decode another's bytes.
        Bytes section = vectorRecord;
        section.insert(section.end(), rotationRecord.begin(), rotationRecord.end());
        section.insert(section.end(), transformRecord.begin(), transformRecord.end());
        StoredValue stored(section, 256);
        CompressedVector3Keys2 vector;
        CompressedQuaternionKeys2 rotation;
        CompressedTransformKeys transform;
        for (AnimationValueInterfaceBase* value : {static_cast<AnimationValueInterfaceBase*>(&vector),
                                                   static_cast<AnimationValueInterfaceBase*>(&rotation),
                                                   static_cast<AnimationValueInterfaceBase*>(&transform)}) {
            ASSERT_EQ(stored.Read(*value), eMetaOp_Succeed) << c.what;
            if (c.bAdditive)
                value->SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        }
        // Compares the pointer, not the number: only the additive row that uses half scales its
        // result. A plain value is never scaled; its weight goes into the contribution instead.
        const float scale = c.bAdditive && c.weight == &half ? 0.5f : 1.0f;

        ComputedValue<Vector3> vectorOut;
        // 1/30 s is the second key, (2, 0, 2). Additive at half weight, it comes out as (1, 0, 1).
        vector.ComputeValue(&vectorOut, nullptr, 1.0f / 30.0f, c.weight);
        MathExpect::ExpectNear(c.bAdditive ? vectorOut.mAdditiveValue : vectorOut.mValue, Vector3(2, 0, 2) * scale);
        // The field that the current mode does not use must keep its initial value.
        EXPECT_EQ(c.bAdditive ? vectorOut.mValue : vectorOut.mAdditiveValue, Vector3()) << c.what;
        EXPECT_EQ(vectorOut.mContribution, c.contribution) << c.what;

        ComputedValue<Quaternion> rotationOut;
        rotation.ComputeValue(&rotationOut, nullptr, 0.0f, c.weight);
        MathExpect::ExpectNear(c.bAdditive ? rotationOut.mAdditiveValue : rotationOut.mValue, c.rotation);
        EXPECT_EQ(rotationOut.mContribution, c.contribution) << c.what;

        ComputedValue<Transform> transformOut;
        // Neither 0, 0.5 nor 1, so none of the expected values can match unless the call writes
        // the field.
        transformOut.mPassThrough = 0.25f;
        transform.ComputeValue(&transformOut, nullptr, 0.0f, c.weight);
        // A reference into transformOut, which the second ComputeValue overwrites. The checks on
        // key 0 therefore have to come before that call.
        const Transform& key0 = c.bAdditive ? transformOut.mAdditiveValue : transformOut.mValue;
        MathExpect::ExpectNear(key0.mRot, Quaternion::Identity);
        MathExpect::ExpectNear(key0.mTrans, Vector3(2, 0, 0) * scale);
        transform.ComputeValue(&transformOut, nullptr, 1.0f / 30.0f, c.weight);
        const Transform& key1 = c.bAdditive ? transformOut.mAdditiveValue : transformOut.mValue;
        // At half weight the 90° rotation shrinks to 45° and the translation from (1, 0, 0) to
        // (0.5, 0, 0).
        MathExpect::ExpectNear(key1.mRot, c.rotation);
        MathExpect::ExpectNear(key1.mTrans, Vector3(1, 0, 0) * scale);
        EXPECT_EQ(transformOut.mPosContribution, c.contribution) << c.what;
        EXPECT_EQ(transformOut.mRotContribution, c.contribution) << c.what;
        EXPECT_EQ(transformOut.mPassThrough, c.additiveMix) << c.what;
    }
}

TEST(CompressedKeyValues, NoKeysWriteTheEmptyResultWithNoContribution) {
    // Eight zero bytes put 0 in the 14-bit key count. Such a record is still valid and reads
    // successfully; only its evaluation is empty.
    const Bytes noKeys = Record(Bytes(8, 0), kKeysEveryThirtieth);
    Bytes section = noKeys;
    section.insert(section.end(), noKeys.begin(), noKeys.end());
    StoredValue stored(section, 64);
    CompressedQuaternionKeys2 rotation;
    CompressedTransformKeys transform;
    ASSERT_EQ(stored.Read(rotation), eMetaOp_Succeed);
    ASSERT_EQ(stored.Read(transform), eMetaOp_Succeed);
    const float full = 1.0f;
    ComputedValue<Quaternion> rotationOut;
    // Set to something other than identity, to show that the empty result overwrites what was
    // there.
    rotationOut.mValue = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    rotation.ComputeValue(&rotationOut, nullptr, 0.5f, &full);
    EXPECT_EQ(rotationOut.mValue, Quaternion::Identity);
    EXPECT_EQ(rotationOut.mContribution, 0.0f);
    ComputedValue<Transform> transformOut;
    transformOut.mValue = Transform();
    transform.ComputeValue(&transformOut, nullptr, 0.5f, &full);
    // Unlike the quaternion value above, an empty transform gives an all-zero rotation, not the
    // identity. The full weight passed in still yields contributions of 0.
    EXPECT_EQ(transformOut.mValue.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(transformOut.mValue.mTrans, Vector3::Zero);
    EXPECT_EQ(transformOut.mPosContribution, 0.0f);
    EXPECT_EQ(transformOut.mRotContribution, 0.0f);
    EXPECT_EQ(transformOut.mPassThrough, 0.0f);
}

namespace {

template <class Value, class T>
void ExpectDescribedUnder(const char* storedName) {
    SCOPED_TRACE(storedName);
    MetaClassDescription* const description = GetMetaClassDescription<Value>();
    EXPECT_EQ(FindMetaClassDescription(Symbol(storedName)), description);
    // Fatal, because the next lines dereference the member. The base class must be the one and
    // only member listed.
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(description->mpFirstMember->mpNextMember, nullptr);
    EXPECT_TRUE(description->IsDerivedFrom(GetMetaClassDescription<AnimationValueInterfaceBase>()));

    // New makes an empty stream; a copy made by the description reads the
    // same key bytes from where the original stood, and owns none of them.
    auto* const made = static_cast<Value*>(description->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetValueType(), GetMetaClassDescription<T>());
    // The same Vector3 bytes serve all three value types. For the other two they stand for no
    // particular keys, so results are compared only with each other and never with fixed numbers.
    const Bytes record = Record(kVector3Values, kKeysEveryThirtieth);
    StoredValue stored(record, 24);
    ASSERT_EQ(stored.Read(*made), eMetaOp_Succeed);
    made->SetName(Symbol("arm"));
    ComputedValue<T> before;
    made->ComputeValue(&before, nullptr, 1.0f / 60.0f, nullptr);

    // Raw storage: CopyConstruct builds the copy in place and Destroy ends it without freeing
    // memory, while the original made by New is released with Delete.
    alignas(16) unsigned char storage[sizeof(Value)];
    description->CopyConstruct(storage, made);
    auto* const copy = reinterpret_cast<Value*>(storage);
    EXPECT_EQ(copy->GetName(), Symbol("arm"));
    // The original goes before the copy is first evaluated, so the copy must not depend on it. The
    // key bytes belong to `stored`, which is still alive.
    description->Delete(made);
    // Going to 0 and back makes the copy seek in both directions; only the results at 1/60 s have
    // an earlier one to match, and they must match bit for bit.
    for (const float t : {1.0f / 60.0f, 0.0f, 1.0f / 60.0f}) {
        ComputedValue<T> fresh;
        copy->ComputeValue(&fresh, nullptr, t, nullptr);
        if (t > 0.0f)
            EXPECT_EQ(std::memcmp(&fresh.mValue, &before.mValue, sizeof(T)), 0);
    }
    // Goes in as a base pointer with no type. The cast must replace both variables, giving the
    // concrete object's address and its description.
    void* object = static_cast<AnimationValueInterfaceBase*>(copy);
    MetaClassDescription* found = nullptr;
    CastAnimatedValueToConcrete(&object, &found);
    EXPECT_EQ(found, description);
    EXPECT_EQ(object, copy);
    description->Destroy(copy);
}

} // namespace

TEST(CompressedKeyValues, DescribedUnderTheirStoredNames) {
    ExpectDescribedUnder<CompressedVector3Keys2, Vector3>("CompressedVector3Keys2");
    ExpectDescribedUnder<CompressedQuaternionKeys2, Quaternion>("CompressedQuaternionKeys2");
    ExpectDescribedUnder<CompressedTransformKeys, Transform>("CompressedTransformKeys");
}

TEST(CompressedKeyValues, ReadFromAnAnimationFile) {
    // The results are dropped; the calls are there so that the descriptions exist before the file
    // is read.
    GetMetaClassDescription<Animation>();
    GetMetaClassDescription<CompressedVector3Keys2>();
    GetMetaClassDescription<CompressedTransformKeys>();
    const Bytes vector = Record(kVector3Values, kKeysEveryThirtieth);
    const Bytes transforms = TwoTransforms();
    const Bytes transform = Record(transforms, kKeysEveryThirtieth);
    const auto padded = [](size_t bytes) { return int32_t((bytes + 3) / 4 * 4); };
    // Each value's key data starts 32-byte aligned.
    const int32_t firstValue = padded(kVector3Values.size()) + padded(2);
    // The vector's streams take 20 + 4 = 24 bytes, rounded up to 32 for the next value. The
    // transform's 17 bytes pad to 20 and its times to 4, so the total is 56.
    const int32_t keyData = (firstValue + 31) / 32 * 32 + padded(transforms.size()) + padded(2);

    // A current animation: its header, then the value block with the key
    // data size and a type table of two entries, the records, the flag
    // words and the names.
    const auto file = [&](int32_t keyDataSize) {
        StoredFile::Writer w;
        w.I32(Animation::kWrittenVersion).U32(0).Sym("arm_wave.anm").Float(2.0f).Float(0.0f).Bool(false);
        w.Block([&](StoredFile::Writer& block) {
            block.I32(2).I32(keyDataSize).I32(2);
            block.Sym("CompressedVector3Keys2").U8(1).U8(0).U8(0).U8(0);
            block.Sym("CompressedTransformKeys").U8(1).U8(0).U8(0).U8(0);
            block.Append(vector).Append(transform);
            // Flag words follow the order of the values: the vector is plain and the transform
            // additive, which is why the hand is checked in mAdditiveValue below.
            block.U32(AnimationValueInterfaceBase::kFlagAnimationValue);
            block.U32(AnimationValueInterfaceBase::kFlagAnimationValue | AnimationValueInterfaceBase::kFlagAdditive);
            block.U8(0).U8(0).Sym("arm").Sym("hand");
        });
        return StoredFile::File(w);
    };

    Animation animation;
    ASSERT_EQ(MetaStreamTest::ReadObject(file(keyData), animation), eMetaOp_Succeed);
    ASSERT_EQ(animation.GetValueCount(), 2u);
    AnimationValueInterfaceBase* const arm = animation.GetValue(0);
    AnimationValueInterfaceBase* const hand = animation.GetValue(1);
    EXPECT_EQ(arm->GetMetaClassDescription(), GetMetaClassDescription<CompressedVector3Keys2>());
    EXPECT_EQ(arm->GetName(), Symbol("arm"));
    EXPECT_EQ(hand->GetName(), Symbol("hand"));
    const ComputedValue<Vector3> armAt = ComputeValueAt<Vector3>(*arm, 1.0f / 60.0f, 1.0f);
    MathExpect::ExpectNear(armAt.mValue, {1.5f, 0.5f, 1.5f});
    const ComputedValue<Transform> handAt = ComputeValueAt<Transform>(*hand, 0.0f, 1.0f);
    MathExpect::ExpectNear(handAt.mAdditiveValue.mTrans, {2, 0, 0});
    EXPECT_EQ(handAt.mPassThrough, 0.0f);

    // Key data a byte short of the padded streams: the last stream does not fit.
    ConsoleCapture console;
    Animation refused;
    // 55 bytes leave only 3 of the 4 that the transform's padded time stream needs, so the whole
    // animation fails to read.
    EXPECT_EQ(MetaStreamTest::ReadObject(file(keyData - 1), refused), eMetaOp_Fail);
}
