// Skeleton files: the joint entries are the whole stored form, read and
// written member by member, so a file written from the layout writes back
// byte for byte whatever its joints hold; a skeleton made in code stores its
// bones as entries (name, parent's name and index, rest placement relative
// to the parent and in the skeleton's frame) and reads back as the same
// bones in every stored form. A parent outside the joints or in a loop of
// parents makes a root bone, reported; the entries keep what was stored.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/SkeletonFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/animation/values/Skeleton.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

class SkeletonFile : public MetaStreamFixture {};

// A half turn about +Y, (x, y, z, w): exact in every stored form.
const Quaternion kHalfTurnY(0.0f, 1.0f, 0.0f, 0.0f);

Skeleton MakeArm() {
    Skeleton skeleton;
    skeleton.mBones.emplace_back(Symbol("root"), -1, Transform(Quaternion(), Vector3(0.0f, 1.0f, 0.0f)));
    skeleton.mBones.emplace_back(Symbol("arm"), 0, Transform(kHalfTurnY, Vector3(1.0f, 0.0f, 0.0f)));
    skeleton.mBones.emplace_back(Symbol("hand"), 1, Transform(Quaternion(), Vector3(0.0f, 0.0f, 2.0f)));
    skeleton.StoreBonesAsEntries();
    return skeleton;
}

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(SkeletonFile, MadeSkeletonsRoundTripAsTheirJoints) {
    Skeleton arm = MakeArm();
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        Skeleton read;
        ASSERT_EQ(eMetaOp_Succeed, WriteAndReadBack(arm, read, form)) << console.Text();
        ASSERT_EQ(read.GetBoneCount(), arm.GetBoneCount());
        for (int32_t b = 0; b < arm.GetBoneCount(); ++b) {
            SCOPED_TRACE(b);
            const Skeleton::Bone& bone = read.GetBones()[size_t(b)];
            EXPECT_EQ(bone.mName, arm.mBones[b].mName);
            EXPECT_EQ(bone.mParentIndex, arm.mBones[b].mParentIndex);
            EXPECT_EQ(bone.mRestTransform.mRot, arm.mBones[b].mRestTransform.mRot);
            EXPECT_EQ(bone.mRestTransform.mTrans, arm.mBones[b].mRestTransform.mTrans);
        }
        // The hand's entry names the arm and stands, in the skeleton's
        // frame, 2 along the arm's turned +Z: (1, 1, -2).
        ASSERT_EQ(read.mEntries.GetSize(), 3);
        EXPECT_EQ(read.mEntries[2].mParentName, Symbol("arm"));
        EXPECT_EQ(read.mEntries[0].mParentName, Symbol());
        ExpectNear(read.mEntries[2].mRestXform.mTrans, Vector3(1.0f, 1.0f, -2.0f));
        EXPECT_EQ(read.mEntries[2].mMirrorBoneIndex, -1);
        EXPECT_EQ(read.mEntries[2].mConstraints.mBoneType, BoneContraints::eBoneType_Ball);
    }
}

// Stored joints whose values no bone keeps (translation scales, group
// weights, a hinge, flags, a rest placement of their own) and parents in
// any order: the read keeps every entry, and writing gives the stored
// object's bytes again. Bones take each parent that leads to a root; one
// outside the joints or in a loop of parents is a root, with a report.
TEST_F(SkeletonFile, StoredJointsWriteBackByteForByte) {
    using SkeletonFuzz::StoredJoint;
    static const float kOwnRest[7] = {0.0f, 0.0f, 1.0f, 0.0f, 3.0f, 4.0f, 5.0f};
    StoredJoint rich{"rich", -1, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, kOwnRest,
                     {{2.0f, 2.0f, 2.0f}, {0.5f, 1.0f, 0.5f}, {1.0f, 3.0f, 1.0f}}, 0.25f, 0, 0x10};
    const struct {
        const char* mpWhy;
        std::vector<StoredJoint> mJoints;
        std::vector<int32_t> mBoneParents;
        const char* mpReport;   // null: nothing reported
    } cases[] = {
        {"values no bone keeps", {rich}, {-1}, nullptr},
        {"a parent later in the list", {{"hand", 1}, {"arm", 2}, {"root", -1}}, {1, 2, -1}, nullptr},
        {"a parent past the joints", {{"root", -1}, {"arm", 7}}, {-1, -1}, "outside its 2 joints"},
        {"a parent below -1", {{"root", -2}}, {-1}, "outside its 1 joints"},
        {"its own parent", {{"root", -1}, {"self", 1}}, {-1, -1}, "lead back to it"},
        {"a loop of three", {{"a", 1}, {"b", 2}, {"c", 0}, {"d", 2}}, {1, 2, -1, 2}, "lead back to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhy);
        console.Clear();
        const Bytes stored = SkeletonFuzz::WriteStoredSkeleton(c.mJoints);
        Skeleton skeleton;
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(stored, skeleton)) << console.Text();
        ASSERT_EQ(skeleton.GetBoneCount(), int32_t(c.mBoneParents.size()));
        for (size_t b = 0; b < c.mBoneParents.size(); ++b) {
            EXPECT_EQ(skeleton.GetJointParent(int32_t(b)), c.mBoneParents[b]) << b;
            EXPECT_EQ(skeleton.mEntries[int32_t(b)].mParentIndex, c.mJoints[b].mParent) << b;
        }
        if (c.mpReport)
            EXPECT_NE(console.Text().find(c.mpReport), std::string::npos) << console.Text();
        else
            EXPECT_EQ(console.Text().find("Skeleton"), std::string::npos) << console.Text();
        EXPECT_EQ(FirstSection(WriteObject(skeleton)), FirstSection(stored));
    }
}

// The fuzzer's seeds, written from the stored layout, all load with their
// joints, parents and rest transforms; they and its saved inputs read or
// fail without breaking the reader's rules.
TEST_F(SkeletonFile, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const std::vector<SkeletonFuzz::StoredJoint>& joints : SkeletonFuzz::StoredSkeletons()) {
        SCOPED_TRACE(joints.size());
        const Bytes seed = SkeletonFuzz::WriteStoredSkeleton(joints);
        Skeleton skeleton;
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(seed, skeleton)) << console.Text();
        ASSERT_EQ(int32_t(joints.size()), skeleton.GetBoneCount());
        for (size_t b = 0; b < joints.size(); ++b) {
            const SkeletonFuzz::StoredJoint& joint = joints[b];
            const Skeleton::Bone& bone = skeleton.GetBones()[b];
            EXPECT_EQ(Symbol(joint.mpName), bone.mName);
            EXPECT_EQ(joint.mParent, bone.mParentIndex);
            EXPECT_EQ(joint.mRot[1], bone.mRestTransform.mRot.y);
            EXPECT_EQ(joint.mTrans[1], bone.mRestTransform.mTrans.y);
        }
        EXPECT_TRUE(SkeletonFuzz::ReadSkeletonInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "skeleton");
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(SkeletonFuzz::ReadSkeletonInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
