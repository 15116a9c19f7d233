// Skeleton files: a skeleton made in code stores its joints as entries
// (name, parent's name and index, rest placement relative to the parent and
// in the skeleton's frame) and reads back as the same bones in every stored
// form; a stored joint whose parent does not stand before it fails the read
// with a message.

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
            EXPECT_EQ(read.mBones[b].mName, arm.mBones[b].mName);
            EXPECT_EQ(read.mBones[b].mParentIndex, arm.mBones[b].mParentIndex);
            EXPECT_EQ(read.mBones[b].mRestTransform.mRot, arm.mBones[b].mRestTransform.mRot);
            EXPECT_EQ(read.mBones[b].mRestTransform.mTrans, arm.mBones[b].mRestTransform.mTrans);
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

TEST_F(SkeletonFile, AJointWhoseParentDoesNotStandBeforeItFailsTheRead) {
    const struct {
        const char* mpWhy;
        int32_t mBone;
        int32_t mParent;
    } cases[] = {
        {"a later joint", 1, 2},
        {"itself", 2, 2},
        {"below -1", 0, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhy);
        Skeleton written = MakeArm();
        written.mBones[size_t(c.mBone)].mParentIndex = c.mParent;
        Skeleton read;
        console.Clear();
        EXPECT_NE(eMetaOp_Succeed, WriteAndReadBack(written, read, kStoredForms[0]));
        EXPECT_NE(console.Text().find("does not stand before it"), std::string::npos) << console.Text();
        EXPECT_TRUE(read.mBones.empty());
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
            const Skeleton::Bone& bone = skeleton.mBones[b];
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
