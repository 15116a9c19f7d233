// Compressed skeleton pose keys: blocks written from their layout, checked
// when read, decoded per controller into a pose by bone name, mirrored or
// not; and the fuzzer's saved inputs replayed.

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseCodec.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/playback/PlaybackController.h"

#include "../../../fuzz/FuzzReplay.h"
#include "../../../fuzz/SkeletonPoseKeysFuzzInputs.h"
#include "../../../metastream/MetaStreamTestSupport.h"
#include "../../../support/MathExpect.h"
#include "../SkeletonPoseFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using SkeletonPoseKeysFuzz::Bytes;
using SkeletonPoseKeysFuzz::PoseBlock;
using namespace SkeletonPoseKeysFuzz;

constexpr uint64_t kArmLeft = 0x1001, kArmRight = 0x1002, kHead = 0x1003;

// The block the issue names: four bones, two absolute frames at times 0 and
// 1, a run table of one entry. The left arm goes from (0, 0, 0) to
// (1, 2, 3), unrotated; the other stream bones are not in the skeleton.
PoseBlock ArmBlock() {
    PoseBlock block(4, 2, 2, {0});
    block.mRanges[5][0] = 1.0f;
    block.mRanges[5][1] = 2.0f;
    block.mRanges[5][2] = 3.0f;
    block.mNames = {kArmLeft, 0x2001, 0x2002, 0x2003};
    for (int32_t bone = 0; bone < 4; ++bone) {
        block.SetAbsolute(0, bone, kZeroLow, kZeroHigh, kIdentityLow, kIdentityHigh);
        block.SetAbsolute(1, bone, kFullLow, kFullHigh, kIdentityLow, kIdentityHigh);
    }
    return block;
}

Skeleton ArmSkeleton() {
    return SkeletonPoseTest::ArmSkeleton(Symbol::FromCrc(kArmLeft), Symbol::FromCrc(kArmRight),
                                         Symbol::FromCrc(kHead));
}

using MathExpect::ExpectNear;

class SkeletonPoseKeys : public SkeletonPoseTest::PoseFixture {
protected:
    // Keys over the bytes, kept alive by the fixture.
    CompressedSkeletonPoseKeys& Keys(const Bytes& bytes) {
        mBlock = bytes;
        EXPECT_TRUE(mKeys.SetBlock(mBlock.data(), int32_t(mBlock.size())));
        return mKeys;
    }

    Bytes mBlock;
    CompressedSkeletonPoseKeys mKeys;
};

// Frame 0 and frame 1 halfway: (0.5, 1, 1.5) and the identity on the left
// arm; mirrored, on the right arm with x negated. The other slots keep what
// the pose started with.
TEST_F(SkeletonPoseKeys, TwoAbsoluteFramesInterpolateByBoneNameMirroredOrNot) {
    Skeleton skeleton = ArmSkeleton();
    CompressedSkeletonPoseKeys& keys = Keys(ArmBlock().Build());
    const struct {
        bool bMirrored;
        int32_t written;
        Vector3 position;
    } cases[] = {{false, 0, {0.5f, 1.0f, 1.5f}}, {true, 1, {-0.5f, 1.0f, 1.5f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bMirrored);
        TempHeapScope scope;
        SkeletonPose pose(skeleton);
        ASSERT_TRUE(pose.Allocate(scope));
        keys.ComputeValue(&pose, Controller(c.bMirrored), 0.5f, nullptr);
        ExpectNear(pose.GetBoneTransform(c.written).mTrans, c.position);
        ExpectNear(pose.GetBoneTransform(c.written).mRot, Quaternion::Identity);
        EXPECT_EQ(pose.GetCoverage()[c.written], 1.0f);
        EXPECT_EQ(pose.GetBoneTransform(1 - c.written).mRot, Quaternion(0, 0, 0, 0));
        EXPECT_EQ(pose.GetCoverage()[1 - c.written], 0.0f);
        EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStatePartial);
    }
}

// Each controller keeps its own map and decoding: alternating between a
// plain and a mirrored controller never writes one's bone with the other's
// map, and each frame decodes as a controller of its own would.
TEST_F(SkeletonPoseKeys, TwoControllersOneMirroredKeepTheirOwnMaps) {
    Skeleton skeleton = ArmSkeleton();
    CompressedSkeletonPoseKeys& keys = Keys(ArmBlock().Build());
    PlaybackController* const plain = Controller(false);
    PlaybackController* const mirrored = Controller(true);
    for (const float time : {0.25f, 0.5f, 1.0f, 0.0f, 0.75f}) {
        SCOPED_TRACE(time);
        for (PlaybackController* controller : {plain, mirrored}) {
            TempHeapScope scope;
            SkeletonPose pose(skeleton);
            ASSERT_TRUE(pose.Allocate(scope));
            keys.ComputeValue(&pose, controller, time, nullptr);
            const int32_t written = controller == mirrored ? 1 : 0;
            const float sign = controller == mirrored ? -1.0f : 1.0f;
            ExpectNear(pose.GetBoneTransform(written).mTrans, {sign * time, 2.0f * time, 3.0f * time});
            EXPECT_EQ(pose.GetCoverage()[1 - written], 0.0f);
        }
    }
}

// A mask that wants more groups than the controller's tables hold grows
// them: the newly wanted bones decode as a fresh controller would, and
// masking them out again leaves them unwritten.
TEST_F(SkeletonPoseKeys, TablesFollowTheWantedGroups) {
    PoseBlock block(8, 2, 2, {0});
    block.mRanges[5][0] = 1.0f;
    block.mNames = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int32_t bone = 0; bone < 8; ++bone) {
        block.SetAbsolute(0, bone, kZeroLow, kZeroHigh, kIdentityLow, kIdentityHigh);
        block.SetAbsolute(1, bone, kFullLow, kFullHigh, kIdentityLow, kIdentityHigh);
    }
    Skeleton skeleton;
    for (uint64_t name = 1; name <= 8; ++name)
        skeleton.mBones.emplace_back(Symbol::FromCrc(name), -1, Transform());
    CompressedSkeletonPoseKeys& keys = Keys(block.Build());
    PlaybackController* const controller = Controller(false);
    for (const bool bSecondGroup : {false, true, false}) {
        SCOPED_TRACE(bSecondGroup);
        TempHeapScope scope;
        SkeletonPose pose(skeleton);
        ASSERT_TRUE(pose.Allocate(scope));
        const float second = bSecondGroup ? 1.0f : 0.0f;
        const float table[8] = {1, 1, 1, 1, second, second, second, second};
        pose.SetContributionTable(table);
        keys.ComputeValue(&pose, controller, 0.5f, nullptr);
        EXPECT_NEAR(pose.GetBoneTransform(2).mTrans.x, 0.5f, 1e-5f);
        EXPECT_NEAR(pose.GetBoneTransform(6).mTrans.x, bSecondGroup ? 0.5f : 0.0f, 1e-5f);
        EXPECT_EQ(pose.GetCoverage()[6], bSecondGroup ? 1.0f : 0.0f);
        EXPECT_EQ(pose.GetCoverageState(), bSecondGroup ? SkeletonPose::eStateFull : SkeletonPose::eStatePartial);
    }
}

// A delta rotation d on the previous rotation p uses the stored product:
// w = dw pw + dx px + dy py - dz pz (plus signs where Hamilton has minus).
TEST_F(SkeletonPoseKeys, DeltaFramesUseTheStoredProduct) {
    PoseBlock block(4, 2, 1, {0, 1});
    block.mNames = {kArmLeft, 0x2001, 0x2002, 0x2003};
    block.mRanges[0][0] = 0.1f;   // delta position minimum x
    block.mRanges[3][0] = 0.2f;   // delta rotation range x and y
    block.mRanges[3][1] = 0.2f;
    // p: x code 786431 of 2^20 - 1 steps (x = 0.4999995), y and z mid-range.
    block.SetAbsolute(0, 0, kZeroLow, kZeroHigh, 0x3FFu, 0x80100000u | 0x2FFu);
    // d: x code 1023 and y code 2047 (0.2 each), z code 0; position codes 0.
    block.SetDelta(0, 0, 0, 0x3FFu | (0x7FFu << 10));
    Skeleton skeleton = ArmSkeleton();
    CompressedSkeletonPoseKeys& keys = Keys(block.Build());

    TempHeapScope scope;
    SkeletonPose pose(skeleton);
    ASSERT_TRUE(pose.Allocate(scope));
    keys.ComputeValue(&pose, Controller(false), 1.0f, nullptr);

    const double px = 786431.0 * 2.0 / 1048575.0 - 1.0, py = 2097152.0 * 2.0 / 4194303.0 - 1.0, pz = py;
    const double pw = std::sqrt(1.0 - px * px - py * py - pz * pz);
    const double dx = 0.2, dy = 0.2, dz = 0.0, dw = std::sqrt(1.0 - dx * dx - dy * dy);
    double q[4] = {dw * px + dx * pw + dz * py - dy * pz, dw * py + dy * pw + dx * pz - dz * px,
                   dw * pz + dz * pw + dy * px - dx * py, dw * pw + dx * px + dy * py - dz * pz};
    const double hamiltonW = dw * pw - dx * px - dy * py - dz * pz;
    ASSERT_GT(std::abs(q[3] - hamiltonW), 0.1) << "the case must tell the two products apart";
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& component : q)
        component /= length;
    ExpectNear(pose.GetBoneTransform(0).mRot, Quaternion(float(q[0]), float(q[1]), float(q[2]), float(q[3])));
    ExpectNear(pose.GetBoneTransform(0).mTrans, {0.1f, 0.0f, 0.0f});
}

// Runs of deltas before the first absolute frame start from the identity;
// any history of times decodes what a controller that never played does.
TEST_F(SkeletonPoseKeys, SeeksBackwardAndRunsFromTheIdentityMatchAFreshController) {
    const std::vector<Bytes> seeds = SkeletonPoseKeysFuzz::MakeSeeds();
    for (const Bytes& seed : seeds)
        EXPECT_TRUE(ReadSkeletonPoseKeysInput(seed.data(), seed.size()));

    // Two deltas of +0.1 in x on the identity, then the absolute frame.
    PoseBlock block(4, 3, 1, {2});
    block.mNames = {kArmLeft, 0x2001, 0x2002, 0x2003};
    block.mRanges[1][0] = 0.1f;   // delta position range x
    block.mRanges[5][0] = 7.0f;
    block.SetDelta(0, 0, 0x3FFu, 0);
    block.SetDelta(1, 0, 0x3FFu, 0);
    block.SetAbsolute(0, 0, kFullLow, kFullHigh, kIdentityLow, kIdentityHigh);
    Skeleton skeleton = ArmSkeleton();
    CompressedSkeletonPoseKeys& keys = Keys(block.Build());
    PlaybackController* const controller = Controller(false);
    for (const auto& [time, x] : {std::pair{2.0f, 7.0f}, {1.0f, 0.2f}, {0.0f, 0.1f}, {0.5f, 0.15f}}) {
        SCOPED_TRACE(time);
        TempHeapScope scope;
        SkeletonPose pose(skeleton);
        ASSERT_TRUE(pose.Allocate(scope));
        keys.ComputeValue(&pose, controller, time, nullptr);
        EXPECT_NEAR(pose.GetBoneTransform(0).mTrans.x, x, 1e-5f);
    }
}

// An additive block writes the additive pose, position scaled by the bone's
// weight, and leaves the contributions alone.
TEST_F(SkeletonPoseKeys, AdditiveKeysWriteTheAdditivePoseScaledByWeight) {
    Skeleton skeleton = ArmSkeleton();
    CompressedSkeletonPoseKeys& keys = Keys(ArmBlock().Build());
    keys.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    TempHeapScope scope;
    SkeletonPose pose(skeleton);
    ASSERT_TRUE(pose.AllocateWithAdditive(scope));
    pose.SetCoverageState(SkeletonPose::eStatePartial);
    const float weights[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    keys.ComputeValue(&pose, Controller(false), 1.0f, weights);
    ExpectNear(pose.GetAdditiveTransform(0).mTrans, {0.5f, 1.0f, 1.5f});
    EXPECT_EQ(pose.GetCoverage()[0], 0.0f);
    EXPECT_EQ(pose.GetBoneTransform(0).mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStateNone);
}

// Each row a way the block's counts lie about its bytes.
TEST(SkeletonPoseKeyBlock, BlocksWhoseCountsDoNotFitAreRefused) {
    const struct {
        const char* name;
        void (*damage)(Bytes&);
    } cases[] = {
        {"8 bytes short", [](Bytes& b) { b.resize(b.size() - 8); }},
        {"header cut", [](Bytes& b) { b.resize(127); }},
        {"bones not in fours", [](Bytes& b) { b[96] = 5; }},
        {"negative bones", [](Bytes& b) { b[99] = 0x80; }},
        {"more absolute frames than frames", [](Bytes& b) { b[104] = 3; }},
        {"negative absolute frames", [](Bytes& b) { b[107] = 0xFF; }},
        {"negative run table", [](Bytes& b) { b[111] = 0xFF; }},
        {"run table beyond the block", [](Bytes& b) { b[108] = 2; }},
        {"bones beyond every size", [](Bytes& b) { b[99] = 0x7F; }},
        {"frames beyond every size", [](Bytes& b) { b[103] = 0x7F; }},
    };
    const Bytes good = ArmBlock().Build();
    CompressedSkeletonPoseKeys keys;
    ASSERT_TRUE(keys.SetBlock(good.data(), int32_t(good.size())));
    for (const auto& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        const char* why = nullptr;
        EXPECT_FALSE(keys.SetBlock(bytes.data(), int32_t(bytes.size()), &why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        EXPECT_EQ(keys.GetBlock(), nullptr) << c.name;
        EXPECT_EQ(keys.GetFrameCount(), 0) << c.name;
    }
}

// Read from a stream: the size, then the block into the key data; a block
// the key data cannot hold, or whose counts lie, is refused.
TEST(SkeletonPoseKeyBlock, ReadingTakesTheBlockFromTheKeyData) {
    const Bytes block = ArmBlock().Build();
    Bytes shortBlock = block;
    shortBlock.resize(block.size() - 8);
    const struct {
        const char* name;
        const Bytes* stored;
        uint32_t keyData;
        bool bRead;
    } cases[] = {
        {"fits", &block, 512, true},
        {"key data too small", &block, 224, false},
        {"8 bytes short", &shortBlock, 512, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetaStreamTest::ByteWriter section;
        section.I32(int32_t(c.stored->size())).Append(*c.stored);
        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(MetaStreamTest::MakeVersion5(section.bytes)),
                                MetaStream::eMetaStream_Read));
        alignas(32) uint8_t keyData[512] = {};
        AnimationScratchBuffer context(&stream, keyData, c.keyData);
        CompressedSkeletonPoseKeys keys;
        EXPECT_EQ(keys.SerializeIn(context, 0) == eMetaOp_Succeed, c.bRead);
        if (c.bRead) {
            EXPECT_EQ(keys.GetBlock(), keyData);
            EXPECT_EQ(keys.GetDataSize(), int32_t(block.size()));
            EXPECT_EQ(context.GetUsed(), (block.size() + 31) / 32 * 32);
            EXPECT_EQ(std::memcmp(keyData, block.data(), block.size()), 0);
        } else {
            EXPECT_EQ(keys.GetBlock(), nullptr);
        }
        stream.Close();
    }
}

// The tools' encoders truncate to their steps: a decoded code lies within
// one step below the value; rotations come back in the w >= 0 hemisphere.
TEST(SkeletonPoseCodec, EncodersComeBackWithinAStep) {
    using namespace SkeletonPoseCodec;
    const Vector3 minimum{-2.0f, 0.5f, -8.0f}, range{4.0f, 1.0f, 16.0f};
    const struct {
        const char* name;
        Vector3 (*roundTrip)(const Vector3& v, const Vector3& minimum, const Vector3& range);
        Vector3 steps;
    } formats[] = {
        {"64-bit", [](const Vector3& v, const Vector3& m, const Vector3& r) {
             return DecodeVector64(EncodeVector64(v, m, r), m, r);
         }, {1048575.0f, 4194303.0f, 4194303.0f}},
        {"32-bit", [](const Vector3& v, const Vector3& m, const Vector3& r) {
             return DecodeVector32(EncodeVector32(v, m, r), m, r);
         }, {1023.0f, 2047.0f, 2047.0f}},
        {"16-bit", [](const Vector3& v, const Vector3& m, const Vector3& r) {
             return DecodeVector16(EncodeVector16(v, m, r), m, r);
         }, {31.0f, 31.0f, 63.0f}},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        for (int i = 0; i < 1000; ++i) {
            const Vector3 v{minimum.x + range.x * unit(rng), minimum.y + range.y * unit(rng),
                            minimum.z + range.z * unit(rng)};
            const Vector3 back = format.roundTrip(v, minimum, range);
            const float stepX = range.x / format.steps.x, stepY = range.y / format.steps.y,
                        stepZ = range.z / format.steps.z;
            EXPECT_LE(back.x, v.x + 1e-5f);
            EXPECT_GE(back.x, v.x - stepX - 1e-5f);
            EXPECT_LE(back.y, v.y + 1e-5f);
            EXPECT_GE(back.y, v.y - stepY - 1e-5f);
            EXPECT_LE(back.z, v.z + 1e-5f);
            EXPECT_GE(back.z, v.z - stepZ - 1e-5f);
        }
    }
    std::normal_distribution<float> normal;
    for (int i = 0; i < 1000; ++i) {
        Quaternion q{normal(rng), normal(rng), normal(rng), normal(rng)};
        q.Normalize();
        const Quaternion back = DecodeQuaternion64(EncodeQuaternion64(q));
        const float sign = q.w < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x, q.x * sign, 4e-6f);
        EXPECT_NEAR(back.y, q.y * sign, 2e-6f);
        EXPECT_NEAR(back.z, q.z * sign, 2e-6f);
        EXPECT_GE(back.w, 0.0f);
    }
}

TEST(SkeletonPoseKeysFuzzInputs, SeedsAndSavedInputsKeepTheRules) {
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, {"pose", &SkeletonPoseKeysFuzz::MakeSeeds, &SkeletonPoseKeysFuzz::ReadSkeletonPoseKeysInput});
}

} // namespace
