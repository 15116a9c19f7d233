// The pose record of skeleton values: slots in groups of four bones, the
// pose and the additive pose laid out as seven rows of four lanes, the mask
// and contributions behind them, and the state a sum of contributions gives.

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

TEST_F(SkeletonPoseRecord, AllocationLaysOutPoseAdditiveMaskAndContributions) {
    UseScratchHeap(8192);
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
        ASSERT_TRUE(pose.Allocate(scope));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pose.GetPose()) % SkeletonPose::kAlignment, 0u);
        EXPECT_EQ(pose.GetAdditivePose(), pose.GetPose() + c.slots * 7);
        EXPECT_EQ(pose.GetBoneMask(), pose.GetAdditivePose() + c.slots * 7);
        EXPECT_EQ(pose.GetContributions(), pose.GetBoneMask() + c.slots);
        EXPECT_EQ(pose.GetState(), SkeletonPose::eStateNone);
        for (int32_t slot = 0; slot < c.slots; ++slot) {
            EXPECT_EQ(pose.GetBoneTransform(slot).mRot, Quaternion(0, 0, 0, 0));
            EXPECT_EQ(pose.GetAdditiveTransform(slot).mRot, Quaternion::Identity);
            EXPECT_EQ(pose.GetBoneMask()[slot], slot < c.bones ? 1.0f : 0.0f) << "padding slots are never wanted";
            EXPECT_EQ(pose.GetContributions()[slot], 0.0f);
        }
    }
}

// Bone 5 of 8 is lane 1 of group 1: its seven rows stand four floats apart
// from float 28 + 1 on; nothing else of the pose changes.
TEST_F(SkeletonPoseRecord, SetThenGetTouchesOneLane) {
    UseScratchHeap(4096);
    Skeleton skeleton = MakeSkeleton(5);
    SkeletonPose pose(skeleton);
    TempHeapScope scope;
    ASSERT_TRUE(pose.Allocate(scope));

    const Transform transform(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), {4.0f, 5.0f, 6.0f});
    pose.SetBoneTransform(5, transform);
    EXPECT_EQ(pose.GetBoneTransform(5).mTrans, transform.mTrans);
    EXPECT_EQ(pose.GetBoneTransform(5).mRot, transform.mRot);
    const float expected[7] = {4.0f, 5.0f, 6.0f, 0.1f, 0.2f, 0.3f, 0.9f};
    for (uint32_t i = 0; i < 8 * 7; ++i) {
        const bool bLane = i >= 28 && (i - 28) % 4 == 1;
        EXPECT_EQ(pose.GetPose()[i], bLane ? expected[(i - 28) / 4] : 0.0f) << "float " << i;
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
    EXPECT_EQ(pose.GetPose(), nullptr);
    pose.SetBoneTransform(0, Transform());
    EXPECT_EQ(pose.GetBoneTransform(0).mRot, Quaternion::Identity);
}

// Complete from the slot count less a millionth, partial above a
// millionth, else the state stays.
TEST(SkeletonPoseState, FollowsTheSumOfContributions) {
    Skeleton skeleton = MakeSkeleton(6);   // 8 slots
    const struct {
        int32_t before;
        float sum;
        int32_t after;
    } cases[] = {
        {SkeletonPose::eStateNone, 8.0f, SkeletonPose::eStateComplete},
        {SkeletonPose::eStateNone, 7.9999995f, SkeletonPose::eStateComplete},
        {SkeletonPose::eStateNone, 6.0f, SkeletonPose::eStatePartial},
        {SkeletonPose::eStateNone, 0.00001f, SkeletonPose::eStatePartial},
        {SkeletonPose::eStateNone, 0.000001f, SkeletonPose::eStateNone},
        {SkeletonPose::eStateComplete, 0.0f, SkeletonPose::eStateComplete},
        {SkeletonPose::eStatePartial, 0.0f, SkeletonPose::eStatePartial},
    };
    for (const auto& c : cases) {
        SkeletonPose pose(skeleton);
        pose.SetState(c.before);
        pose.SetStateFromSum(c.sum);
        EXPECT_EQ(pose.GetState(), c.after) << "sum " << c.sum << " from " << c.before;
    }
}

} // namespace
