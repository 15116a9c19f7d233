// The pose record of skeleton values: slots in groups of four bones, the
// pose and the additive pose laid out as seven rows of four lanes, coverage
// and pass-through behind them, and the state a sum of coverage gives.

#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include "../../support/ScratchHeapTest.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

Skeleton MakeSkeleton(int32_t bones) {
    Skeleton skeleton;
    for (int32_t i = 0; i < bones; ++i)
        skeleton.mBones.emplace_back(Symbol("bone"), i - 1, Transform());
    return skeleton;
}

class SkeletonPoseRecord : public ScratchHeapTest {};

TEST_F(SkeletonPoseRecord, AllocationLaysOutBothHalves) {
    UseScratchHeap(16384);
    const struct {
        int32_t bones;
        int32_t slots;
    } cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {9, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bones);
        Skeleton skeleton = MakeSkeleton(c.bones);
        SkeletonPose pose(skeleton);
        EXPECT_EQ(pose.GetSlotCount(), c.slots);
        TempHeapScope scope;
        // The absolute half alone: no additive pose, no pass-through.
        ASSERT_TRUE(pose.Allocate(scope));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pose.GetAbsolutePose()) % SkeletonPose::kAlignment, 0u);
        EXPECT_EQ(pose.GetAdditivePose(), nullptr);
        EXPECT_EQ(pose.GetPassThrough(), nullptr);
        EXPECT_EQ(pose.GetCoverage(), pose.GetAbsolutePose() + c.slots * 7);
        EXPECT_EQ(pose.GetCoverageState(), SkeletonPose::eStateNone);
        EXPECT_EQ(pose.GetPassThroughState(), SkeletonPose::eStateNone);
        for (int32_t slot = 0; slot < c.slots; ++slot) {
            EXPECT_EQ(pose.GetBoneTransform(slot).mRot, Quaternion(0, 0, 0, 0));
            EXPECT_EQ(pose.GetAdditiveTransform(slot).mRot, Quaternion::Identity) << "no half reads the identity";
            EXPECT_EQ(pose.GetCoverage()[slot], 0.0f);
            EXPECT_EQ(pose.GetContributionTable()[slot], 1.0f);
        }
        // Both halves: the additive pose the identity, pass-through 1, full.
        ASSERT_TRUE(pose.AllocateWithAdditive(scope));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pose.GetAbsolutePose()) % SkeletonPose::kAlignment, 0u);
        EXPECT_EQ(pose.GetAdditivePose(), pose.GetAbsolutePose() + c.slots * 7);
        EXPECT_EQ(pose.GetCoverage(), pose.GetAdditivePose() + c.slots * 7);
        EXPECT_EQ(pose.GetPassThrough(), pose.GetCoverage() + c.slots);
        EXPECT_EQ(pose.GetPassThroughState(), SkeletonPose::eStateFull);
        for (int32_t slot = 0; slot < c.slots; ++slot) {
            EXPECT_EQ(pose.GetAdditiveTransform(slot).mRot, Quaternion::Identity);
            EXPECT_EQ(pose.GetAdditiveTransform(slot).mTrans, Vector3());
            EXPECT_EQ(pose.GetPassThrough()[slot], 1.0f);
            EXPECT_EQ(pose.GetCoverage()[slot], 0.0f);
        }
    }
}

// A skeleton beyond the table's first 512 bones still reads a full-weight
// table as long as its slots, and the pose's description is its true size
// and makes no objects (its data lives in scratch blocks).
TEST_F(SkeletonPoseRecord, LargeSkeletonsFitTheTableAndTheDescriptionIsTrue) {
    Skeleton skeleton = MakeSkeleton(1001);
    const SkeletonPose pose(skeleton);
    ASSERT_EQ(pose.GetSlotCount(), 1004);
    for (int32_t slot = 0; slot < pose.GetSlotCount(); ++slot)
        ASSERT_EQ(pose.GetContributionTable()[slot], 1.0f) << slot;
    MetaClassDescription* const description = GetMetaClassDescription<SkeletonPose>();
    EXPECT_EQ(description->mClassSize, sizeof(SkeletonPose));
    EXPECT_EQ(description->mpObjectOperations, nullptr);
}

// Bone 5 of 8 is lane 1 of group 1: its seven rows stand four floats apart
// from float 28 + 1 on; nothing else of the pose changes.
TEST_F(SkeletonPoseRecord, SetThenGetTouchesOneLane) {
    UseScratchHeap(4096);
    Skeleton skeleton = MakeSkeleton(5);
    SkeletonPose pose(skeleton);
    TempHeapScope scope;
    ASSERT_TRUE(pose.AllocateWithAdditive(scope));

    const Transform transform(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), {4.0f, 5.0f, 6.0f});
    pose.SetBoneTransform(5, transform);
    EXPECT_EQ(pose.GetBoneTransform(5).mTrans, transform.mTrans);
    EXPECT_EQ(pose.GetBoneTransform(5).mRot, transform.mRot);
    const float expected[7] = {4.0f, 5.0f, 6.0f, 0.1f, 0.2f, 0.3f, 0.9f};
    for (uint32_t i = 0; i < 8 * 7; ++i) {
        const bool bLane = i >= 28 && (i - 28) % 4 == 1;
        EXPECT_EQ(pose.GetAbsolutePose()[i], bLane ? expected[(i - 28) / 4] : 0.0f) << "float " << i;
    }
    EXPECT_EQ(pose.GetAdditiveTransform(5).mRot, Quaternion::Identity);
    // Outside the slots: nothing written, the identity read.
    for (const int32_t outside : {-1, 8}) {
        pose.SetBoneTransform(outside, transform);
        EXPECT_EQ(pose.GetBoneTransform(outside).mRot, Quaternion::Identity);
    }
}

TEST_F(SkeletonPoseRecord, AScopeTooSmallAllocatesNothing) {
    UseScratchHeap(200);
    Skeleton skeleton = MakeSkeleton(8);
    SkeletonPose pose(skeleton);
    TempHeapScope scope;
    EXPECT_FALSE(pose.Allocate(scope));
    EXPECT_EQ(pose.GetAbsolutePose(), nullptr);
    pose.SetBoneTransform(0, Transform());
    EXPECT_EQ(pose.GetBoneTransform(0).mRot, Quaternion::Identity);
}

// Full from the slot count less a millionth, partial above a
// millionth, else the state stays.
TEST(SkeletonPoseState, FollowsTheSumOfContributions) {
    Skeleton skeleton = MakeSkeleton(6);   // 8 slots
    const struct {
        int32_t before;
        float sum;
        int32_t after;
    } cases[] = {
        {SkeletonPose::eStateNone, 8.0f, SkeletonPose::eStateFull},
        {SkeletonPose::eStateNone, 7.9999995f, SkeletonPose::eStateFull},
        {SkeletonPose::eStateNone, 6.0f, SkeletonPose::eStatePartial},
        {SkeletonPose::eStateNone, 0.00001f, SkeletonPose::eStatePartial},
        {SkeletonPose::eStateNone, 0.000001f, SkeletonPose::eStateNone},
        {SkeletonPose::eStateFull, 0.0f, SkeletonPose::eStateFull},
        {SkeletonPose::eStatePartial, 0.0f, SkeletonPose::eStatePartial},
    };
    for (const auto& c : cases) {
        SkeletonPose pose(skeleton);
        pose.SetCoverageState(c.before);
        pose.SetCoverageStateFromSum(c.sum);
        EXPECT_EQ(pose.GetCoverageState(), c.after) << "sum " << c.sum << " from " << c.before;
    }
}

} // namespace
