// The IK skeleton mirrors a skeleton instance's joints into the solver's
// bone tree on the way from each chain's end bone to the instance's root
// node, solves all chains at once and adjusts each chain's end bone.

#include "GameEngine/animation/procedural/IKTreeSkeleton.h"
#include "GameEngine/chores/SkeletonInstance.h"

#include "../../chores/ChoresAgentFixture.h"
#include "../../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// An arm standing straight up from the agent's node: root, upper, lower and
// hand, one unit apart.
class IKTreeArm : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        const Transform up(Quaternion(), Vector3(0.0f, 1.0f, 0.0f));
        const Handle<Skeleton> skeleton =
            HoldSkeleton("arm.skl", {{Symbol("root"), -1, Transform()},
                                     {Symbol("upper"), 0, up},
                                     {Symbol("lower"), 1, up},
                                     {Symbol("hand"), 2, up}});
        mpAgent = &MakeAgent("reacher");
        mpInstance = Skeleton::CreateInstance(mpAgent, *mpAgent->GetNode(), skeleton);
        ASSERT_NE(mpInstance, nullptr);
        ASSERT_EQ(mpInstance->GetBoneCount(), 4u);
        mpSkeleton.reset(IKTreeSkeleton::Create());
        ASSERT_NE(mpSkeleton, nullptr);
        mpSkeleton->SetSkeletonInstance(mpInstance);
    }

    void TearDown() override {
        mChains.clear();
        mpSkeleton.reset();
        ChoresAgentFixture::TearDown();
    }

    IKChain* AddChain(const char* end, int32_t length, bool bMatchRotation = false) {
        mChains.emplace_back(mpSkeleton->CreateChain(Symbol(end), length, bMatchRotation));
        return mChains.back().get();
    }

    const IKBone* Bone(const char* name) const { return mpSkeleton->GetBoneTree().FindBone(Symbol(name)); }

    std::vector<Symbol> SolverChainBones(const IKChain* chain) const {
        std::vector<Symbol> names;
        if (const IKSolverChain* const solverChain = static_cast<const IKTreeChain*>(chain)->GetSolverChain()) {
            for (const IKBone* const bone : solverChain->mBones)
                names.push_back(bone->mName);
        }
        return names;
    }

    Agent* mpAgent = nullptr;
    SkeletonInstance* mpInstance = nullptr;
    std::unique_ptr<IKTreeSkeleton> mpSkeleton;
    std::vector<std::unique_ptr<IKChain>> mChains;
};

Transform At(float x, float y, float z) { return Transform(Quaternion(), Vector3(x, y, z)); }

TEST_F(IKTreeArm, WithoutChainsOnlyTheRootBoneStaysAndTheSolveConverges) {
    mpSkeleton->Solve(mpInstance);
    EXPECT_EQ(mpSkeleton->GetSolver().GetStatus(), IKSolverStatus::OK) << "nothing built yet";

    AddChain("hand", 3);
    mChains.clear();
    mpSkeleton->Solve(mpInstance);
    ASSERT_EQ(mpSkeleton->GetBoneTree().GetBoneCount(), 1);
    const IKBone* const root = mpSkeleton->GetBoneTree().GetRootBone();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mName, mpInstance->GetRootNode()->GetName());
    EXPECT_EQ(mpSkeleton->GetSolver().GetStatus(), IKSolverStatus::AbsoluteConvergence);
    Transform out = At(9.0f, 9.0f, 9.0f);
    ASSERT_TRUE(mpSkeleton->GetBoneTransform(root->mName, out));
    MathExpect::ExpectNear(out.mTrans, Vector3());
    MathExpect::ExpectNear(out.mRot, Quaternion());
    // A failed read leaves out alone.
    EXPECT_FALSE(mpSkeleton->GetBoneTransform(Symbol("hand"), out));
    MathExpect::ExpectNear(out.mTrans, Vector3());
}

// A length of 1 or less moves the end bone alone; a length beyond the end
// bone's depth reaches the root bone.
TEST_F(IKTreeArm, ChainLengthPicksTheBonesAboveTheEnd) {
    const Symbol rootBone = mpInstance->GetRootNode()->GetName();
    const struct {
        int32_t length;
        std::vector<Symbol> bones;
    } cases[] = {
        {0, {Symbol("hand")}},
        {1, {Symbol("hand")}},
        {-4, {Symbol("hand")}},
        {2, {Symbol("lower"), Symbol("hand")}},
        {3, {Symbol("upper"), Symbol("lower"), Symbol("hand")}},
        {12, {rootBone, Symbol("root"), Symbol("upper"), Symbol("lower"), Symbol("hand")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        IKChain* const chain = AddChain("hand", c.length);
        chain->SetGoal(At(1.0f, 2.0f, 0.0f));
        mpSkeleton->Solve(mpInstance);
        EXPECT_EQ(SolverChainBones(chain), c.bones);
        if (c.length <= 1) {
            // The end bone turns about its own origin: it cannot reach.
            MathExpect::ExpectNear(Bone("hand")->mWorldTransform.t, Vector3(0.0f, 3.0f, 0.0f), 1e-5f);
        }
        mChains.clear();
    }
}

// One solve runs a few iterations from the animated pose; IK-driven joints
// start from the previous result, so over frames the arm reaches the goal.
TEST_F(IKTreeArm, AChainBendsTheArmTowardItsGoalOverFrames) {
    const Vector3 goal(0.6f, 2.6f, 0.0f);
    IKChain* const chain = AddChain("hand", 3);
    chain->SetGoal(At(goal.x, goal.y, goal.z));
    const auto miss = [&] { return (Bone("hand")->mWorldTransform.t - goal).Length(); };
    const float before = (Vector3(0.0f, 3.0f, 0.0f) - goal).Length();
    mpSkeleton->Solve(mpInstance);
    const float first = miss();
    EXPECT_LT(first, 0.5f * before);
    mpSkeleton->Solve(mpInstance);
    EXPECT_NEAR(miss(), first, 1e-5f) << "joints not driven by IK start from their nodes again";

    for (const char* joint : {"root", "upper", "lower", "hand"})
        mpInstance->FindNodeEntry(Symbol(joint))->mFlags |= SklNodeData::kFlagIKDriven;
    for (int frame = 0; frame < 10; ++frame)
        mpSkeleton->Solve(mpInstance);
    EXPECT_LT(miss(), 1e-3f);
    // The bones' offsets stay; the root joint above the chain keeps its rotation.
    Transform upper;
    ASSERT_TRUE(mpSkeleton->GetBoneTransform(Symbol("upper"), upper));
    MathExpect::ExpectNear(upper.mTrans, Vector3(0.0f, 1.0f, 0.0f));
    Transform root;
    ASSERT_TRUE(mpSkeleton->GetBoneTransform(Symbol("root"), root));
    MathExpect::ExpectNear(root.mRot, Quaternion());

    // Invalidated, the chain starts from the animated pose again.
    chain->Invalidate();
    mpSkeleton->Solve(mpInstance);
    EXPECT_NEAR(miss(), first, 1e-5f);
}

// Match rotation gives the end bone the goal's world rotation; a goal
// within the snap distance puts the end bone on it.
TEST_F(IKTreeArm, TheEndBoneTakesTheGoalRotationAndSnapsWhenClose) {
    const Quaternion turned(0.0f, 0.0f, std::sin(0.4f), std::cos(0.4f));
    IKChain* const chain = AddChain("hand", 1, true);
    chain->SetGoal(Transform(turned, Vector3(0.002f, 3.0f, 0.001f)));
    mpSkeleton->Solve(mpInstance);
    const IKBone* const hand = Bone("hand");
    const IKBone* const lower = Bone("lower");
    const IKQuaternion world = MultiplyQuaternions(lower->mWorldTransform.q, hand->mRelativeTransform.q);
    EXPECT_NEAR(std::abs(world.s * turned.w + world.x * turned.x + world.y * turned.y + world.z * turned.z), 1.0f,
                1e-5f);
    Transform out;
    ASSERT_TRUE(mpSkeleton->GetBoneTransform(Symbol("hand"), out));
    MathExpect::ExpectNear(out.mTrans, Vector3(0.002f, 1.0f, 0.001f));

    // Beyond the snap distance the end bone keeps its place.
    chain->SetGoal(At(0.01f, 3.0f, 0.0f));
    mpSkeleton->Solve(mpInstance);
    ASSERT_TRUE(mpSkeleton->GetBoneTransform(Symbol("hand"), out));
    MathExpect::ExpectNear(out.mTrans, Vector3(0.0f, 1.0f, 0.0f));
}

// Chains that cannot be built leave the others whole.
TEST_F(IKTreeArm, AnEndThatIsNoJointSkipsItsChainAndALostParentHangsUnderTheRoot) {
    IKChain* const lost = AddChain("nowhere", 2);
    IKChain* const arm = AddChain("hand", 2);
    lost->SetGoal(At(5.0f, 5.0f, 5.0f));
    arm->SetGoal(At(0.5f, 2.8f, 0.0f));
    mpSkeleton->Solve(mpInstance);
    EXPECT_TRUE(SolverChainBones(lost).empty());
    EXPECT_EQ(SolverChainBones(arm), (std::vector<Symbol>{Symbol("lower"), Symbol("hand")}));
    EXPECT_EQ(mpSkeleton->GetSolver().GetChains().size(), 1u);

    // "lower" taken off its parent: its parents never reach the root node.
    mpInstance->FindNodeEntry(Symbol("lower"))->mNode.Detach(false);
    AddChain("hand", 1);
    mpSkeleton->Solve(mpInstance);
    ASSERT_NE(Bone("lower"), nullptr);
    EXPECT_EQ(Bone("lower")->mpParent, mpSkeleton->GetBoneTree().GetRootBone());
    EXPECT_EQ(Bone("upper"), nullptr);
}

// A bone takes its joint type and limits from the skeleton's entry of its
// name; a type it does not know stays a ball, and bones without an entry
// keep the default ball with ±π.
TEST_F(IKTreeArm, BonesTakeTheSkeletonsJointLimits) {
    Skeleton* const skeleton = mpInstance->GetSkeleton().Get();
    ASSERT_NE(skeleton, nullptr);
    const struct {
        const char* joint;
        int32_t type;
        float lower;
        float upper;
        IKJointType expected;
    } cases[] = {
        {"upper", BoneContraints::eBoneType_Ball, -0.5f, 0.25f, IKJointType::Ball},
        {"lower", BoneContraints::eBoneType_Hinge, 0.0f, 2.0f, IKJointType::Hinge},
        {"hand", 7, -1.0f, 1.0f, IKJointType::Ball},
    };
    for (const auto& c : cases) {
        Skeleton::Entry* const entry = skeleton->mEntries.AddElement();
        ASSERT_NE(entry, nullptr);
        entry->mJointName = Symbol(c.joint);
        entry->mConstraints.mBoneType = c.type;
        for (int axis = 0; axis < 3; ++axis)
            entry->mConstraints.mAxisRange[axis] = {c.lower * float(axis + 1), c.upper * float(axis + 1)};
    }
    AddChain("hand", 3);
    mpSkeleton->Solve(mpInstance);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joint);
        const IKBone* const bone = Bone(c.joint);
        ASSERT_NE(bone, nullptr);
        EXPECT_EQ(bone->mJointType, c.expected);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(bone->mLowerLimits[size_t(axis)], c.lower * float(axis + 1));
            EXPECT_EQ(bone->mUpperLimits[size_t(axis)], c.upper * float(axis + 1));
        }
    }
    EXPECT_EQ(Bone("root")->mJointType, IKJointType::Ball);
    EXPECT_EQ(Bone("root")->mLowerLimits[0], -IKBone::kLimit);
    EXPECT_EQ(Bone("root")->mUpperLimits[2], IKBone::kLimit);
}

// A chain outliving its skeleton is detached; deleting it touches nothing.
TEST_F(IKTreeArm, ChainsOutliveTheirSkeleton) {
    IKChain* const first = AddChain("hand", 2);
    IKChain* const second = AddChain("lower", 2);
    mpSkeleton->Solve(mpInstance);
    EXPECT_EQ(mpSkeleton->GetChainCount(), 2u);
    mChains.erase(mChains.begin());
    EXPECT_EQ(mpSkeleton->GetChainCount(), 1u);
    mpSkeleton->Solve(mpInstance);
    EXPECT_EQ(Bone("hand"), nullptr) << "rebuilt without the deleted chain's bones";

    mpSkeleton.reset();
    EXPECT_EQ(static_cast<IKTreeChain*>(second)->GetOwner(), nullptr);
    second->SetGoal(At(1.0f, 1.0f, 1.0f));
    mChains.clear();
    (void)first;
}

} // namespace
