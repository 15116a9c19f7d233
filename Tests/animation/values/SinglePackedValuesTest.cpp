// The packed single values: vector words decoded by the stored layout (three
// 10-bit codes and a range index), rotation words through the stored
// decoder, and the weights their computes take.

#include "GameEngine/animation/values/SinglePackedValues.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/MathExpect.h"

#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;
using MathExpect::ExpectNear;

template <class Value>
void Read(const Bytes& section, Value& value) {
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(section), value), eMetaOp_Succeed);
}

TEST(SingleVector3Value, DecodesPackedWordsAsATable) {
    const float belowZero = -1.0f + 1022.0f / 1023.0f;
    const struct {
        uint32_t word;
        Vector3 expected;
    } cases[] = {
        {0x00000000u, Vector3(-1, -1, -1)},
        {0xBFFFFFFFu, Vector3(2, 2, 2)},
        {0x3FFFFFFFu, Vector3(1, 1, 1)},
        {0x400003FFu, Vector3(1.5f, -1.5f, -1.5f)},
        // x 511, y 0, z 1023 over range 1.
        {0x3FF001FFu, Vector3(belowZero, -1, 1)},
        // Range index 3 without the marker: no range, the zero vector.
        {0xC0000000u, Vector3(0, 0, 0)},
        {0xFFFFFFFEu, Vector3(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        SingleVector3Value value(Symbol("v"), Vector3(9, 9, 9));
        Read(ByteWriter().U32(c.word).bytes, value);
        ExpectNear(value.GetValue(), c.expected, 1e-6f);
    }
    EXPECT_LT(belowZero, 0.0f) << "no code gives exactly 0";
}

TEST(SingleVector3Value, TheMarkerWordCarriesTheFullVectorBothWays) {
    SingleVector3Value value;
    Read(ByteWriter().U32(0xFFFFFFFFu).F32(0.1f).F32(-3.25f).F32(1e6f).bytes, value);
    EXPECT_EQ(value.GetValue(), Vector3(0.1f, -3.25f, 1e6f));

    const Bytes written = MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(value));
    EXPECT_EQ(written, ByteWriter().U32(0xFFFFFFFFu).F32(0.1f).F32(-3.25f).F32(1e6f).bytes);

    SingleVector3Value empty(Symbol("v"), Vector3(5, 5, 5));
    Read({}, empty);
    // A word that is not there reads as 0.
    ExpectNear(empty.GetValue(), Vector3(-1, -1, -1));
}

TEST(SingleQuaternionValue, WordsWithoutAWCodeDecodeToTheIdentity) {
    for (uint32_t word : {0x00000000u, 0xFFFFC007u, 0x00004005u}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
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
    EXPECT_EQ(back.GetValue(), decoded);
}

class PackedValueWeights : public testing::Test {
protected:
    void TearDown() override {
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
    }
    PlaybackController* MakeController(float contribution, PlaybackController* parent = nullptr) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        if (parent)
            controller->SetParent(parent);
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
        out.mAdditiveValue = Quaternion(0.1f, 0.2f, 0.3f, 0.4f);
        rotation.ComputeValue(&out, c.controller, 2.0f, &c.argument);
        EXPECT_FLOAT_EQ(out.mContribution, c.expected);
        EXPECT_EQ(out.mValue, turn);
        EXPECT_EQ(out.mAdditiveValue, Quaternion(0.1f, 0.2f, 0.3f, 0.4f)) << "the additive part is not written";
        EXPECT_EQ(out.mPassThrough, 1.0f);

        SingleVector3Value vector(Symbol("v"), Vector3(2, 4, 6));
        ComputedValue<Vector3> vectorOut;
        vector.ComputeValue(&vectorOut, c.controller, 2.0f, &c.argument);
        EXPECT_EQ(vectorOut.mContribution, c.argument);
    }

    SingleQuaternionValue additive(Symbol("q"), turn);
    additive.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<Quaternion> out;
    additive.ComputeValue(&out, MakeController(0.0f), 0.0f, nullptr);
    ExpectNear(out.mAdditiveValue, Quaternion::Identity);
    EXPECT_EQ(out.mContribution, 0.0f);

    SingleVector3Value halfVector(Symbol("v"), Vector3(2, 4, 6));
    halfVector.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<Vector3> vectorOut;
    const float half = 0.5f;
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
        EXPECT_EQ(value->GetMinTime(), 10000.0f);
        EXPECT_EQ(value->GetMaxTime(), 0.0f);
        EXPECT_TRUE(value->IsConstant());
        EXPECT_FALSE(value->IsEmpty());
        EXPECT_EQ(value->Clone(), nullptr);
        MetaClassDescription* const type = value->GetMetaClassDescription();
        ASSERT_NE(type->mpFirstMember, nullptr);
        EXPECT_STREQ(type->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
        EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);
    }
    EXPECT_EQ(vector.GetMetaClassDescription()->mHash, Symbol("SingleVector3Value"));
    EXPECT_EQ(rotation.GetValueType(), GetMetaClassDescription<Quaternion>());

    ComputedValue<Quaternion> record;
    record.mValue = Quaternion(1, 2, 3, 4);
    record.mContribution = 0.7f;
    const ComputedValue<Quaternion> before = record;
    const float weight = 1.0f;
    rotation.ComputeDerivative(&record, nullptr, 0.0f, &weight);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

} // namespace
