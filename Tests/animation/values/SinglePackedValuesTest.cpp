// The packed single values: vector words decoded by the stored layout (three
// 10-bit codes and a range index), rotation words through the stored
// decoder, and the weights their computes take.

#include "GameEngine/animation/values/SinglePackedValues.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/CommandOutput.h"
#include "../../support/MathExpect.h"

#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;
using MathExpect::ExpectNear;

// Checks two constant animation values, a vector and a rotation, each read from a single 32-bit
// word. Most tests wrap raw words in a stream section, read them into a value and compare what it
// then holds with hand-worked numbers, the free decoder or an external reference script. The later
// tests call the compute methods with playback controllers and look at the weight and the additive
// part that land in the output record. Read asserts inside a helper, so a failed read ends only
// the helper and the calling test carries on to its own checks.
template <class Value>
void Read(const Bytes& section, Value& value) {
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(section), value), eMetaOp_Succeed);
}

TEST(SingleVector3Value, DecodesPackedWordsAsATable) {
    // Code 511 over range 1 gives 511 * 2 / 1023 - 1 = -1/1023, the closest a code comes to zero
    // from below.
    const float belowZero = -1.0f + 1022.0f / 1023.0f;
    // Code 1022 over range 2, one step under the top: 1022 * 4 / 1023 - 2 is about 1.996.
    const float below2 = -2.0f + 1022.0f * 4.0f / 1023.0f;
    const struct {
        // The low ten bits are x, the next ten y, the next ten z, and the top two choose the
        // range: 0 is 1, 1 is 1.5, 2 and 3 are 2. In 0x400003FF the selector is 1, x is 1023 and y
        // and z are 0, giving (1.5, -1.5, -1.5).
        uint32_t word;
        Vector3 expected;
    } cases[] = {
        {0x00000000u, Vector3(-1, -1, -1)},
        {0x3FFFFFFFu, Vector3(1, 1, 1)},
        {0x7FFFFFFFu, Vector3(1.5f, 1.5f, 1.5f)},
        {0xBFFFFFFFu, Vector3(2, 2, 2)},
        {0x400003FFu, Vector3(1.5f, -1.5f, -1.5f)},
        // x 511, y 0, z 1023 over range 1.
        {0x3FF001FFu, Vector3(belowZero, -1, 1)},
        // Selector 3 without the marker reads over range 2.
        {0xC0000000u, Vector3(-2, -2, -2)},
        {0xFFFFFFFEu, Vector3(below2, 2, 2)},
        {0xC00FFC00u, Vector3(-2, 2, -2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        // The starting 9s lie outside every range, so a read that leaves the value alone cannot
        // pass for a decoded one.
        SingleVector3Value value(Symbol("v"), Vector3(9, 9, 9));
        Read(ByteWriter().U32(c.word).bytes, value);
        ExpectNear(value.GetValue(), c.expected, 1e-6f);
        // The stream read and the free decoder must agree, so a change to one has to be made in
        // the other.
        EXPECT_EQ(DequantizePackedVector3(c.word), value.GetValue());
    }
    // The ends of each range are exact, and no code gives 0.
    EXPECT_EQ(DequantizePackedVector3(0x7FFFFFFFu), Vector3(1.5f, 1.5f, 1.5f));
    EXPECT_EQ(DequantizePackedVector3(0x80000000u), Vector3(-2, -2, -2));
    EXPECT_LT(belowZero, 0.0f);
    // Code 512 gives 512 * 2 / 1023 - 1 = +1/1023. Together with code 511 it straddles zero, which
    // is why a packed zero component is impossible.
    EXPECT_GT(DequantizePackedVector3(0x00000200u).x, 0.0f);
}

TEST(SingleVector3Value, TheMarkerWordCarriesTheFullVectorBitForBit) {
    // A NaN with payload bits, built from an integer so that the exact pattern is known and any
    // change to it shows.
    uint32_t nanBits = 0x7FC01234u;
    float nan;
    std::memcpy(&nan, &nanBits, sizeof(nan));
    const Vector3 cases[] = {
        {0.1f, -3.25f, 1e6f},
        {3.4e38f, -0.0f, 1e-40f},   // beyond every range, a negative zero, a denormal
        {nan, 2.5f, -1e-30f},
    };
    for (const Vector3& full : cases) {
        SingleVector3Value value;
        Read(ByteWriter().U32(0xFFFFFFFFu).F32(full.x).F32(full.y).F32(full.z).bytes, value);
        // Bytes are compared because == would reject the NaN even when it is intact and would
        // accept 0.0 in place of -0.0.
        EXPECT_EQ(std::memcmp(&value.GetValue(), &full, sizeof(full)), 0) << full.y;
    }

    // A word that is not there reads as 0, and a cut vector keeps what it had.
    SingleVector3Value empty(Symbol("v"), Vector3(5, 5, 5));
    // Read expects success here and for the cut vector below, so neither short section is reported
    // as an error. The missing word becomes 0, which decodes to -1 on each axis and replaces the
    // 5s.
    Read({}, empty);
    EXPECT_EQ(empty.GetValue(), Vector3(-1, -1, -1));
    SingleVector3Value cut(Symbol("v"), Vector3(5, 5, 5));
    Read(ByteWriter().U32(0xFFFFFFFFu).bytes, cut);
    EXPECT_EQ(cut.GetValue(), Vector3(5, 5, 5));
}

// The vector's write writes nothing, packed or full, and reports success.
TEST(SingleVector3Value, WritesNoBytes) {
    // The first vector lies inside the packed ranges and the second far beyond them, so neither
    // size of value makes the writer emit anything.
    for (const Vector3& held : {Vector3(0.5f, -0.5f, 1.0f), Vector3(100.0f, 0.0f, -7.0f)}) {
        SingleVector3Value value(Symbol("v"), held);
        EXPECT_TRUE(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(value)).empty());
        EXPECT_EQ(value.GetValue(), held);
    }
    // Beside it on one stream, the full form writes three floats.
    Vector3 vector(1, 2, 3);
    SingleVector3Value value(Symbol("v"), vector);
    MetaStream_Binary stream;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("test.bin"));
    ASSERT_TRUE(stream.Open(target, MetaStream::eMetaStream_Write));
    // The value is written both before and after the full vector, so a stray byte on either side
    // would show up in the stored section.
    EXPECT_EQ(SingleVector3ValueSerialize(&value, nullptr, nullptr, &stream), eMetaOp_Succeed);
    EXPECT_EQ(SerializeFullVector3(&stream, vector), eMetaOp_Succeed);
    EXPECT_EQ(SingleVector3ValueSerialize(&value, nullptr, nullptr, &stream), eMetaOp_Succeed);
    ASSERT_EQ(stream.Close(), target->GetSize());
    const MetaStreamTest::Bytes stored = MetaStreamTest::FirstSection(MetaStreamTest::BytesOf(target));
    EXPECT_EQ(stored, MetaStreamTest::FloatBytes({1, 2, 3})) << "the full form is three floats";
}

TEST(SingleQuaternionValue, WordsWithoutAWCodeDecodeToTheIdentity) {
    // Bits 3 to 13 are clear in all three words while the bits around them differ, so the identity
    // cannot depend on those other bits.
    for (uint32_t word : {0x00000000u, 0xFFFFC007u, 0x00004005u}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        // Starts from a rotation other than the identity, so the result has to come from the read.
        SingleQuaternionValue value(Symbol("q"), Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
        Read(ByteWriter().U32(word).bytes, value);
        EXPECT_EQ(value.GetValue(), Quaternion::Identity);
    }
}

TEST(SingleQuaternionValue, WritesThePackedWordOfItsRotation) {
    const Quaternion turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    SingleQuaternionValue value(Symbol("q"), turn);
    Quaternion copy = turn;
    const uint32_t word = copy.Pack32();
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(value)), ByteWriter().U32(word).bytes);
    SingleQuaternionValue back;
    Read(ByteWriter().U32(word).bytes, back);
    Quaternion decoded;
    decoded.Unpack32(word);
    // Compared with the decoder's result and not with turn, because packing is lossy.
    EXPECT_EQ(back.GetValue(), decoded);
}

// Takes the floats as raw bits in x, y, z, w order, so passing them through the script's text
// costs no precision.
Quaternion FromBits(const uint32_t (&bits)[4]) {
    float c[4];
    std::memcpy(c, bits, sizeof(c));
    return Quaternion(c[0], c[1], c[2], c[3]);
}

// Random unit rotations against a reference written from the word's layout in
// single precision: the engine packs each (and its negation) to the
// reference's word, but for the few that sit on a grid line and round the
// other way; every reference word decodes to the reference's rotation; the
// worst error the encoder reports is the reference's worst.
constexpr int kReferenceRotations = 100000;

TEST(SingleQuaternionValue, PackedWordsFollowTheReference) {
    std::string text;
    ASSERT_TRUE(CommandOutput::Read("python3 '" ANIMATION_FIXTURES "/packed_quaternion_reference.py' " +
                                        std::to_string(kReferenceRotations) + " 20261217",
                                    text));
    // The worst error is static and builds up over Pack32 calls, so it is cleared before the loop;
    // rotations packed by earlier tests would otherwise count towards the figure compared at the
    // end.
    Quaternion::ResetWorstPackError();
    std::istringstream lines(text);
    int count = 0, otherWords = 0, failures = 0;
    double worstReference = 0.0;
    std::vector<double> errors;
    // Ten bad decodes end the loop, which keeps a broken decoder from flooding the log with one
    // failure per rotation.
    for (std::string line; std::getline(lines, line) && failures < 10; ++count) {
        uint32_t source[4], word, decodedBits[4];
        double error = 0.0;
        // Each line holds four source floats, the packed word and four decoded floats, all as hex
        // bits, then the error in degrees. A line that does not give all ten fields ends the test.
        ASSERT_EQ(std::sscanf(line.c_str(), "%x %x %x %x %x %x %x %x %x %lf", &source[0], &source[1], &source[2],
                              &source[3], &word, &decodedBits[0], &decodedBits[1], &decodedBits[2],
                              &decodedBits[3], &error),
                  10)
            << line;
        worstReference = std::max(worstReference, error);
        errors.push_back(error);

        Quaternion packed = FromBits(source);
        Quaternion negated = -packed;
        const uint32_t engineWord = packed.Pack32();
        // A quaternion and its negation are the same rotation, so both must pack to one word.
        EXPECT_EQ(negated.Pack32(), engineWord) << line;
        otherWords += engineWord != word;

        Quaternion decoded;
        // Decodes the reference's word, not the engine's, so a rotation that rounded the other way
        // is counted above but is not also reported as a decoding failure.
        decoded.Unpack32(word);
        const Quaternion expected = FromBits(decodedBits);
        const float gap = std::max({std::fabs(decoded.x - expected.x), std::fabs(decoded.y - expected.y),
                                    std::fabs(decoded.z - expected.z), std::fabs(decoded.w - expected.w)});
        // Written as a negated <= so that a NaN gap counts as a failure; gap > 4e-6f would let it
        // through.
        if (!(gap <= 4e-6f)) {
            ++failures;
            ADD_FAILURE() << line << "\ndecodes to " << decoded.x << " " << decoded.y << " " << decoded.z << " "
                          << decoded.w;
        }
    }
    EXPECT_EQ(count, kReferenceRotations);
    // For 100000 rotations this allows ten differing words.
    EXPECT_LE(otherWords, kReferenceRotations / 10000);
    EXPECT_NEAR(Quaternion::GetWorstPackErrorDegrees(), worstReference, 0.05);

    // The stored grid keeps most rotations well and loses axes near the y-z
    // plane badly.
    std::sort(errors.begin(), errors.end());
    RecordProperty("median_degrees", std::to_string(errors[errors.size() / 2]));
    RecordProperty("max_degrees", std::to_string(worstReference));
    RecordProperty("other_words", std::to_string(otherWords));
    EXPECT_LT(errors[errors.size() / 2], 0.25);
    EXPECT_GT(worstReference, 45.0);
}

// Holds a reference to each controller a test makes, so the raw pointers handed out stay valid
// until teardown.
class PackedValueWeights : public testing::Test {
protected:
    void TearDown() override {
        // The references must go first, since the next call destroys only controllers that nothing
        // refers to.
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
    }
    PlaybackController* MakeController(float contribution, PlaybackController* parent = nullptr) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        if (parent)
            controller->SetParent(parent);
        // The local Ptr ends with this method, so the stored copy is what keeps the returned
        // pointer alive.
        mControllers.push_back(controller);
        return controller.Get();
    }
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(PackedValueWeights, TheRotationWeighsByItsControllerAndTheVectorByTheArgument) {
    const Quaternion turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    PlaybackController* const parent = MakeController(0.5f);
    PlaybackController* const child = MakeController(0.6f, parent);
    const struct {
        PlaybackController* controller;
        float argument;
        float expected;
    } cases[] = {
        {child, 0.0f, 0.3f},      // 0.6 of a parent at 0.5
        {child, 1.0f, 0.3f},      // the argument is not read
        {parent, 0.9f, 0.5f},
        {nullptr, 0.25f, 0.25f},  // no controller: the argument
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.argument << " -> " << c.expected);
        SingleQuaternionValue rotation(Symbol("q"), turn);
        ComputedValue<Quaternion> out;
        // Filled with a recognisable value so that a write to the additive part would be noticed.
        out.mAdditiveValue = Quaternion(0.1f, 0.2f, 0.3f, 0.4f);
        rotation.ComputeValue(&out, c.controller, 2.0f, &c.argument);
        EXPECT_FLOAT_EQ(out.mContribution, c.expected);
        EXPECT_EQ(out.mValue, turn);
        EXPECT_EQ(out.mAdditiveValue, Quaternion(0.1f, 0.2f, 0.3f, 0.4f)) << "the additive part is not written";
        EXPECT_EQ(out.mPassThrough, 1.0f);

        SingleVector3Value vector(Symbol("v"), Vector3(2, 4, 6));
        ComputedValue<Vector3> vectorOut;
        vector.ComputeValue(&vectorOut, c.controller, 2.0f, &c.argument);
        // The vector ignores the controller: for the child with argument 1.0 the rotation weighs
        // 0.6 * 0.5 = 0.3 while the vector weighs 1.0.
        EXPECT_EQ(vectorOut.mContribution, c.argument);
    }

    SingleQuaternionValue additive(Symbol("q"), turn);
    additive.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<Quaternion> out;
    // With a controller given, the contribution pointer may be null. The controller's weight of 0
    // scales the turn down to the identity.
    additive.ComputeValue(&out, MakeController(0.0f), 0.0f, nullptr);
    ExpectNear(out.mAdditiveValue, Quaternion::Identity);
    EXPECT_EQ(out.mContribution, 0.0f);

    SingleVector3Value halfVector(Symbol("v"), Vector3(2, 4, 6));
    halfVector.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<Vector3> vectorOut;
    const float half = 0.5f;
    // Without a controller the rotation would use the argument too; here 0.5 scales (2, 4, 6) to
    // (1, 2, 3), and the contribution stays 0 because an additive result carries its weight in the
    // additive part.
    halfVector.ComputeValue(&vectorOut, nullptr, 0.0f, &half);
    ExpectNear(vectorOut.mAdditiveValue, Vector3(1, 2, 3));
    EXPECT_EQ(vectorOut.mContribution, 0.0f);
}

TEST(SinglePackedValues, AreConstantsWithoutKeysOrDerivatives) {
    SingleVector3Value vector;
    SingleQuaternionValue rotation;
    EXPECT_EQ(vector.GetValue(), Vector3(0, 0, 0));
    EXPECT_EQ(rotation.GetValue(), Quaternion::Identity);
    for (AnimationValueInterfaceBase* value : {static_cast<AnimationValueInterfaceBase*>(&vector),
                                               static_cast<AnimationValueInterfaceBase*>(&rotation)}) {
        // The minimum lies above the maximum, an inverted range that contains no time, yet the
        // value does not count as empty.
        EXPECT_EQ(value->GetMinTime(), 10000.0f);
        EXPECT_EQ(value->GetMaxTime(), 0.0f);
        EXPECT_TRUE(value->IsConstant());
        EXPECT_FALSE(value->IsEmpty());
        // Clone gives null for both types, so a caller cannot rely on getting a copy.
        EXPECT_EQ(value->Clone(), nullptr);
        MetaClassDescription* const type = value->GetMetaClassDescription();
        ASSERT_NE(type->mpFirstMember, nullptr);
        EXPECT_STREQ(type->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
        // The base class is the sole described member, so the held vector or rotation does not
        // appear in the description.
        EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);
    }
    EXPECT_EQ(vector.GetMetaClassDescription()->mHash, Symbol("SingleVector3Value"));
    EXPECT_EQ(rotation.GetValueType(), GetMetaClassDescription<Quaternion>());

    ComputedValue<Quaternion> record;
    record.mValue = Quaternion(1, 2, 3, 4);
    record.mContribution = 0.7f;
    const ComputedValue<Quaternion> before = record;
    const float weight = 1.0f;
    // The weight is 1, so an untouched record cannot be explained by a contribution of zero.
    rotation.ComputeDerivative(&record, nullptr, 0.0f, &weight);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

} // namespace
