// The skeleton pose values: the keyframed pose interpolating bone by bone
// into a SkeletonPose by tangent mode, mirrored or not, refusing samples that
// do not match its bones; and the compound of per-bone Transform values: who
// may join it, what it writes, and that a copy owns nothing twice.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/animation/values/SkeletonPoseValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/playback/PlaybackController.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/MathExpect.h"
#include "SkeletonPoseFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A quarter turn about +y.
const Quaternion kTurn{0.0f, 0.70710678f, 0.0f, 0.70710678f};

Skeleton ArmSkeleton() {
    return SkeletonPoseTest::ArmSkeleton(Symbol("arm_l"), Symbol("arm_r"), Symbol("head"));
}

void ExpectNear(const Transform& actual, const Transform& expected) {
    MathExpect::ExpectNear(actual.mTrans, expected.mTrans);
    MathExpect::ExpectNear(actual.mRot, expected.mRot);
}

using SkeletonPoseValues = SkeletonPoseTest::PoseFixture;

// ---- Keyframed pose -------------------------------------------------------------------------

// One bone, "arm_l", keyed at times 0, 1, 2 and 3 with x positions 0, 1, 4
// and 9 (the second key also turned a quarter about y), every key of the
// row's tangent mode.
SkeletonPoseValue ArmKeys(int32_t samples, int32_t tangent) {
    SkeletonPoseValue value;
    SkeletonPoseValue::BoneEntry* const bone = value.mBones.AddElement();
    bone->mName = Symbol("arm_l");
    for (int32_t i = 0; i < samples; ++i) {
        SkeletonPoseValue::Sample* const sample = value.mSamples.AddElement();
        sample->mTime = float(i);
        sample->mValues.PushBack(Transform(i == 1 ? kTurn : Quaternion::Identity, {float(i * i), 0.0f, 0.0f}));
        sample->mTangents.PushBack(tangent);
    }
    value.ResetDerivedData();
    return value;
}

TEST_F(SkeletonPoseValues, KeyframedPoseInterpolatesByTangentMode) {
    Quaternion halfTurn;
    Quaternion::Slerp(halfTurn, Quaternion::Identity, kTurn, 0.5f);
    const struct {
        const char* name;
        int32_t samples;
        int32_t tangent;
        float time;
        Transform expected;
        bool bRotation = true;
    } cases[] = {
        {"one sample at any time", 1, eTangentKnot, 7.0f, Transform()},
        {"before the first key", 4, eTangentKnot, -1.0f, Transform()},
        {"after the last key", 4, eTangentKnot, 5.0f, Transform({}, {9, 0, 0})},
        {"knots blend", 4, eTangentKnot, 0.5f, Transform(halfTurn, {0.5f, 0, 0})},
        {"on a key", 4, eTangentKnot, 1.0f, Transform(kTurn, {1, 0, 0})},
        {"stepped holds", 4, eTangentStepped, 0.9f, Transform()},
        // Catmull-Rom through 0, 1, 4, 9 halfway between 1 and 4.
        // (The rotation's curve passes the turned key: not checked.)
        {"smooth curves", 4, eTangentSmooth, 1.5f, Transform({}, {2.25f, 0, 0}), false},
    };
    const Skeleton skeletonTemplate = ArmSkeleton();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Skeleton skeleton = skeletonTemplate;
        SkeletonPoseValue value = ArmKeys(c.samples, c.tangent);
        TempHeapScope scope;
        SkeletonPose pose(skeleton);
        ASSERT_TRUE(pose.Allocate(scope));
        value.ComputeValue(&pose, Controller(false), c.time, nullptr);
        Transform got = pose.GetBoneTransform(0);
        if (!c.bRotation)
            got.mRot = c.expected.mRot;
        ExpectNear(got, c.expected);
        EXPECT_EQ(pose.GetCoverage()[0], 1.0f);
        EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStatePartial);
    }
}

// Mirrored, the arm's key lands on the right arm: position x, rotation y
// and z negated. An additive value writes the additive pose scaled by the
// bone's weight, and the state becomes none.
TEST_F(SkeletonPoseValues, KeyframedPoseMirrorsAndAdds) {
    Skeleton skeleton = ArmSkeleton();
    SkeletonPoseValue value = ArmKeys(4, eTangentKnot);
    {
        TempHeapScope scope;
        SkeletonPose pose(skeleton);
        ASSERT_TRUE(pose.Allocate(scope));
        value.ComputeValue(&pose, Controller(true), 1.0f, nullptr);
        ExpectNear(pose.GetBoneTransform(1), Transform(Quaternion(0, -kTurn.y, 0, kTurn.w), {-1, 0, 0}));
        EXPECT_EQ(pose.GetCoverage()[0], 0.0f);
    }
    value.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    TempHeapScope scope;
    SkeletonPose pose(skeleton);
    ASSERT_TRUE(pose.AllocateWithAdditive(scope));
    pose.SetCoverageState(SkeletonPose::eStateFull);
    const float weights[3] = {0.5f, 1.0f, 1.0f};
    value.ComputeValue(&pose, Controller(false), 1.0f, weights);
    Quaternion halfTurn;
    Quaternion::Slerp(halfTurn, Quaternion::Identity, kTurn, 0.5f);
    ExpectNear(pose.GetAdditiveTransform(0), Transform(halfTurn, {0.5f, 0, 0}));
    EXPECT_EQ(pose.GetCoverage()[0], 0.0f);
    EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStateNone);
}

// Read back through the value's own reader: every sample must hold one
// value and one tangent per bone.
TEST_F(SkeletonPoseValues, SamplesThatDoNotMatchTheBonesAreRefusedWhenRead) {
    MetaStreamTest::ContainerServices services;
    ASSERT_TRUE(services.ok);
    const struct {
        const char* name;
        void (*damage)(SkeletonPoseValue&);
        bool bRead;
    } cases[] = {
        {"whole", [](SkeletonPoseValue&) {}, true},
        {"a value short", [](SkeletonPoseValue& v) { v.mSamples[1].mValues.Truncate(0); }, false},
        {"a tangent over", [](SkeletonPoseValue& v) { v.mSamples[2].mTangents.PushBack(2); }, false},
        {"a bone more", [](SkeletonPoseValue& v) { v.mBones.AddElement()->mName = Symbol("head"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonPoseValue written = ArmKeys(3, eTangentSmooth);
        c.damage(written);
        const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(written);
        ASSERT_FALSE(file.empty());
        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(file), MetaStream::eMetaStream_Read));
        AnimationScratchBuffer context(&stream, nullptr, 0);
        SkeletonPoseValue read;
        EXPECT_EQ(read.SerializeIn(context, 0) == eMetaOp_Succeed, c.bRead);
        if (c.bRead) {
            ASSERT_EQ(read.mSamples.GetSize(), 3);
            EXPECT_EQ(read.mBones[0].mName, Symbol("arm_l"));
            EXPECT_EQ(read.mSamples[1].mValues[0].mRot, kTurn);
            EXPECT_EQ(read.mSamples[2].mTangents[0], int32_t(eTangentSmooth));
        }
        stream.Close();
    }
}

// ---- Compound -------------------------------------------------------------------------------

// A bone value that always computes one Transform.
class FixedTransform final : public AnimationValueInterfaceBase {
public:
    static inline int sDeleted = 0;

    FixedTransform(const char* name, uint32_t flags, const Transform& value)
        : AnimationValueInterfaceBase(Symbol(name)), mValue(value) {
        SetFlagBits(flags);
    }
    ~FixedTransform() override { ++sDeleted; }

    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        WriteComputedResult(*static_cast<ComputedValue<Transform>*>(out), mValue, IsAdditive(), contribution);
    }

private:
    Transform mValue;
};

constexpr uint32_t kJoins = AnimationValueInterfaceBase::kFlagNoCollectName;
constexpr uint32_t kAdditive = AnimationValueInterfaceBase::kFlagAdditive;

// Each row adds values in order: what each add answers, and what the
// compound holds afterwards.
TEST(SkeletonPoseCompound, AddValueRefusesAndSkipsAsATable) {
    struct Add {
        const char* name;
        uint32_t flags;
        float weight;
        bool bAnswer;
    };
    const struct {
        const char* name;
        std::vector<Add> adds;
        bool bDropJoinFlagAfterFirst;
        int32_t entries;
        int32_t additiveEntries;
        uint32_t compoundFlags;
    } cases[] = {
        {"null", {{nullptr, 0, 1.0f, false}}, false, 0, 0, 0},
        {"without the name flag", {{"arm_l", 0, 1.0f, false}}, false, 0, 0, 0},
        {"first value", {{"arm_l", kJoins, 1.0f, true}}, false, 1, 0, kJoins},
        {"weight at the minimum", {{"arm_l", kJoins, 0.00001f, true}}, false, 0, 0, kJoins},
        {"same name twice", {{"arm_l", kJoins, 1.0f, true}, {"arm_l", kJoins, 0.5f, true}}, false, 1, 0, kJoins},
        {"additive", {{"arm_l", kJoins, 1.0f, true}, {"head", kJoins | kAdditive, 1.0f, true}}, false, 1, 1,
         kJoins | kAdditive},
        {"mixing kinds", {{"arm_l", kJoins, 1.0f, true}, {"head", kJoins, 1.0f, false}}, true, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The values outlive the compound, which does not own them.
        std::vector<std::unique_ptr<FixedTransform>> values;
        SkeletonPoseCompoundValue compound;
        for (const Add& add : c.adds) {
            values.emplace_back(add.name ? new FixedTransform(add.name, add.flags, Transform()) : nullptr);
            EXPECT_EQ(compound.AddValue(values.back().get(), add.weight), add.bAnswer)
                << (add.name ? add.name : "null");
            if (c.bDropJoinFlagAfterFirst)
                compound.ClearFlagBits(kJoins);
        }
        EXPECT_EQ(compound.GetEntries().GetSize(), c.entries);
        EXPECT_EQ(compound.GetAdditiveEntries().GetSize(), c.additiveEntries);
        EXPECT_EQ(compound.GetFlags(), c.compoundFlags);
    }
}

// Bones found in the skeleton take their value with the entry's weight
// times the bone's; a bone weighted 0.00001 or less is skipped; mirrored,
// the value lands on the mirror bone, mirrored. Additive entries write the
// additive pose and no contribution.
TEST_F(SkeletonPoseValues, CompoundWritesItsBonesByName) {
    SkeletonPoseCompoundValue* const compound = SkeletonPoseCompoundValue::Create();
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->GetName(), Symbol("SkeletonPose"));
    EXPECT_EQ(compound->GetKind(), uint32_t(AnimationValueInterfaceBase::eKindSkeletonPose));
    FixedTransform arm("arm_l", kJoins, Transform(kTurn, {1, 2, 3}));
    FixedTransform head("head", kJoins | kAdditive, Transform(kTurn, {0, 1, 0}));
    FixedTransform missing("tail", kJoins, Transform());
    for (FixedTransform* value : {&arm, &head, &missing})
        ASSERT_TRUE(compound->AddValue(value, 0.5f));

    Skeleton skeleton = ArmSkeleton();
    const struct {
        bool bMirrored;
        float headWeight;
        int32_t armSlot;
        Transform arm;
    } cases[] = {
        {false, 1.0f, 0, Transform(kTurn, {1, 2, 3})},
        {true, 0.00001f, 1, Transform(Quaternion(0, -kTurn.y, 0, kTurn.w), {-1, 2, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bMirrored);
        TempHeapScope scope;
        SkeletonPose pose(skeleton);
        ASSERT_TRUE(pose.AllocateWithAdditive(scope));
        const float weights[3] = {1.0f, 1.0f, c.headWeight};
        compound->ComputeValue(&pose, Controller(c.bMirrored), 0.0f, weights);
        ExpectNear(pose.GetBoneTransform(c.armSlot), c.arm);
        EXPECT_EQ(pose.GetCoverage()[c.armSlot], 0.5f);
        EXPECT_EQ(pose.GetCoverage()[2], 0.0f);
        EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStatePartial);
        if (c.headWeight == 1.0f) {
            // Half of the turn and half of the lift: the additive part is
            // scaled by the contribution it was given.
            Quaternion halfTurn;
            Quaternion::Slerp(halfTurn, Quaternion::Identity, kTurn, 0.5f);
            ExpectNear(pose.GetAdditiveTransform(2), Transform(halfTurn, {0, 0.5f, 0}));
        } else {
            EXPECT_EQ(pose.GetAdditiveTransform(2).mRot, Quaternion::Identity);
        }
    }
    delete compound;
}

// Values flagged for the compound to delete go once: with the compound that
// gathered them, never with a copy of it.
TEST(SkeletonPoseCompound, ACopyOwnsNothingTwice) {
    FixedTransform::sDeleted = 0;
    constexpr uint32_t kOwned = kJoins | AnimationValueInterfaceBase::kFlagRuntime;
    SkeletonPoseCompoundValue* const compound = SkeletonPoseCompoundValue::Create();
    ASSERT_NE(compound, nullptr);
    ASSERT_TRUE(compound->AddValue(new FixedTransform("arm_l", kOwned, Transform()), 1.0f));
    ASSERT_TRUE(compound->AddValue(new FixedTransform("head", kOwned | kAdditive, Transform()), 1.0f));
    FixedTransform kept("arm_r", kJoins, Transform());
    ASSERT_TRUE(compound->AddValue(&kept, 1.0f));

    auto* const copy = new SkeletonPoseCompoundValue(*compound);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetEntries().GetSize(), 2);
    EXPECT_EQ(copy->GetAdditiveEntries().GetSize(), 1);
    delete copy;
    EXPECT_EQ(FixedTransform::sDeleted, 0);
    delete compound;
    EXPECT_EQ(FixedTransform::sDeleted, 2);
}

} // namespace
