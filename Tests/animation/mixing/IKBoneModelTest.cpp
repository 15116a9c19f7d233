/*
 * Checks the parts that an IK solve is built from: conversions between quaternions, matrices and
 * angles, the parameters a joint reads from its pose, and the bone tree with its names and chains.
 * The ZYZ test hands its angles to a Python script that rebuilds the rotations, so the
 * decomposition is not judged by its own inverse. The joint tests go from a relative rotation
 * through SetFromTransform to parameters, and the hinge test goes back through ApplyParameters.
 * The tree and chain tests set relative transforms first and call UpdateWorldTransforms before
 * anything reads a world position.
 */
#include "GameEngine/animation/mixing/IKBoneModel.h"
#include "GameEngine/animation/mixing/IKLinearAlgebra.h"
#include "GameEngine/core/Transform.h"
#include "IKTestTurns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Same rotation: q or −q, component by component.
bool SameRotation(const IKQuaternion& a, const IKQuaternion& b, float tolerance) {
    // The largest component difference is taken once against b and once against −b, and the
    // smaller one counts. For {1, 0, 0, 0} and {−1, 0, 0, 0} these are 2 and 0, so they match. The
    // bound is inclusive, so a tolerance of 0 asks for exact equality up to the sign.
    const float plus = std::max({std::fabs(a.s - b.s), std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
    const float minus = std::max({std::fabs(a.s + b.s), std::fabs(a.x + b.x), std::fabs(a.y + b.y), std::fabs(a.z + b.z)});
    return std::min(plus, minus) <= tolerance;
}

// Gives the script's whole output, or an empty string if it can't be started or exits with an
// error, even when it printed something before. The arguments reach the shell as they are, so a
// caller has to quote paths itself.
std::string RunReference(const std::string& arguments) {
    const std::string command = std::string("python3 '" MIXING_FIXTURES "/ik_reference.py' ") + arguments;
    FILE* const pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    std::string text;
    char buffer[4096];
    // fread does not end the buffer with a null, so exactly the bytes read are appended.
    for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        text.append(buffer, read);
    return pclose(pipe) == 0 ? text : std::string();
}

// Expects the scalar first, then x, y, z. Reading stops at the first group that is incomplete or
// not a number, so bad output shows up as too small a count.
std::vector<IKQuaternion> ReadQuaternions(const std::string& text) {
    std::vector<IKQuaternion> out;
    std::istringstream in(text);
    IKQuaternion q;
    while (in >> q.s >> q.x >> q.y >> q.z)
        out.push_back(q);
    return out;
}

TEST(IKBoneModel, DecomposeZYZRebuildsTheRotationInTheReference) {
    const std::vector<IKQuaternion> rotations = ReadQuaternions(RunReference("rotations 300 20261217"));
    // Without this check a failed run would give no rotations, and the loops below would pass
    // without testing anything.
    ASSERT_GT(rotations.size(), 300u) << "the reference script did not run";

    // The process id keeps test processes that run side by side from writing the same file.
    const std::string anglesPath = testing::TempDir() + "ik_angles_" + std::to_string(::getpid()) + ".txt";
    {
        // The stream lives in its own block, so the file is flushed and closed before the script
        // reads it.
        std::ofstream angles(anglesPath);
        // Nine significant digits are enough to bring any float back exactly, so the text adds no
        // error of its own.
        angles.precision(9);
        for (const IKQuaternion& q : rotations) {
            const std::array<float, 3> p = DecomposeZYZ(q);
            // The middle angle lies in [0, π] and the last in (−π, π]. The first angle is held to
            // no range here.
            EXPECT_GE(p[1], 0.0f);
            EXPECT_LE(p[1], kPi);
            EXPECT_GT(p[2], -kPi);
            EXPECT_LE(p[2], kPi);
            angles << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
        }
    }
    const std::vector<IKQuaternion> rebuilt = ReadQuaternions(RunReference("rebuild '" + anglesPath + "'"));
    // Removed before the assertions, so a failing test leaves no file behind.
    std::remove(anglesPath.c_str());
    ASSERT_EQ(rebuilt.size(), rotations.size());
    for (size_t i = 0; i < rotations.size(); ++i) {
        const IKQuaternion& a = rotations[i];
        const IKQuaternion& b = rebuilt[i];
        EXPECT_TRUE(SameRotation(a, b, 1e-5f))
            << "rotation " << i << ": " << a.s << ' ' << a.x << ' ' << a.y << ' ' << a.z << " came back as " << b.s
            << ' ' << b.x << ' ' << b.y << ' ' << b.z;
    }
}

// With a middle angle of 0 both outer turns are about z and only their sum is fixed: 0.5 and 0
// pose like 0.2 and 0.3. The decomposition settles this by giving the first angle everything and
// setting the last to exactly 0.
TEST(IKBoneModel, PureTurnsAboutZDecomposeIntoTheFirstAngle) {
    for (const float turn : {0.0f, 0.5f, -2.0f, 3.0f}) {
        const std::array<float, 3> p = DecomposeZYZ(Turn(turn, {0.0f, 0.0f, 1.0f}));
        EXPECT_NEAR(p[0], turn, 1e-5f) << turn;
        EXPECT_LT(p[1], 0.0001f) << turn;
        EXPECT_EQ(p[2], 0.0f) << turn;
    }
}

// Euler angles to a matrix to a quaternion, the way a ball joint poses.
TEST(IKBoneModel, MatrixToQuaternionTakesEachBranch) {
    struct Case {
        const char* name;
        IKMatrix3 matrix;
        IKQuaternion expected;
    };
    const float h = std::sqrt(0.5f);
    // The identity has trace 3, while each half turn has trace −1 and its one positive diagonal
    // element names the axis. Minus identity is no rotation, and its result is not of unit length:
    // x is half the root of 1 − 1 + 1 + 1, about 0.707.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {"half turn about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"half turn about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
        {"half turn about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {"quarter turn about z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {h, 0, 0, h}},
        // −I: every diagonal element ties, the first wins.
        {"minus identity", {-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, h, 0, 0}},
    };
    for (const Case& c : cases) {
        // Compared with its sign, unlike SameRotation, so the choice between q and −q is tested
        // too.
        const IKQuaternion q = MatrixToQuaternion(c.matrix);
        EXPECT_NEAR(q.s, c.expected.s, 1e-6f) << c.name;
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f) << c.name;
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f) << c.name;
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f) << c.name;
    }
}

TEST(IKBoneModel, AxisAngleMatrixMatchesTheTurnAndAZeroAxisScalesIdentity) {
    const Vector3 axis{1.0f, 2.0f, -2.0f};
    // The axis has length 3 and is passed in at length 12, so the match holds only if its length
    // does not affect the matrix.
    const IKQuaternion q = MatrixToQuaternion(AxisAngleToMatrix(1.3f, axis * 4.0f));
    EXPECT_TRUE(SameRotation(q, Turn(1.3f, axis), 1e-6f));

    // Without an axis only the cosine term of the rotation formula is left. At angle 2 that is
    // about −0.416 on the diagonal, which is not a rotation.
    const IKMatrix3 scaled = AxisAngleToMatrix(2.0f, Vector3{});
    const float c = std::cos(2.0f);
    const IKMatrix3 expected{c, 0, 0, 0, c, 0, 0, 0, c};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(scaled[i], expected[i]) << i;
}

TEST(IKBoneModel, HingeReadsAxisAndAngleFromItsRotation) {
    struct Case {
        const char* name;
        IKQuaternion rotation;
        Vector3 axis;
        float angle;
    };
    // The angle is twice the arc cosine of the scalar and is not brought back below π. For a
    // scalar of −cos 0.5 that is 2(π − 0.5), about 5.28, and the axis comes out as −z. The slanted
    // axis has length 5 and is read back as a unit vector.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0}, {0, 0, 0}, 0.0f},
        {"turn about y", Turn(1.0f, {0, 1, 0}), {0, 1, 0}, 1.0f},
        {"turn about a slanted axis", Turn(2.5f, {0, 3, 4}), {0, 0.6f, 0.8f}, 2.5f},
        // The same rotation written with a negative scalar: the long way round.
        {"negative scalar", {-std::cos(0.5f), 0, 0, -std::sin(0.5f)}, {0, 0, -1}, 2.0f * kPi - 1.0f},
    };
    for (const Case& c : cases) {
        IKBone bone;
        bone.mJointType = IKJointType::Hinge;
        bone.mRelativeTransform.q = c.rotation;
        bone.SetFromTransform();
        EXPECT_NEAR(bone.mJointAxis.x, c.axis.x, 1e-6f) << c.name;
        EXPECT_NEAR(bone.mJointAxis.y, c.axis.y, 1e-6f) << c.name;
        EXPECT_NEAR(bone.mJointAxis.z, c.axis.z, 1e-6f) << c.name;
        EXPECT_NEAR(bone.mParameters[0], c.angle, 1e-5f) << c.name;

        // Posing at the angle read gives the rotation back.
        IKVector x(1);
        x[0] = bone.mParameters[0];
        // Reset first, so the rotation can only come from the stored axis and the angle in x.
        bone.mRelativeTransform.q = {};
        bone.ApplyParameters(x, 0);
        EXPECT_TRUE(SameRotation(bone.mRelativeTransform.q, c.rotation, 1e-5f)) << c.name;
    }
}

TEST(IKBoneModel, OnlyHingeAndBallJointsHaveParameters) {
    IKBone bone;
    // This type is neither hinge nor ball. The 1 placed in x[0] would turn the bone if
    // ApplyParameters read it, and the tolerance of 0 below allows no change.
    bone.mJointType = IKJointType(1);
    bone.mRelativeTransform.q = Turn(0.4f, {1, 0, 0});
    bone.SetFromTransform();
    IKVector x(6);
    x[0] = 1.0f;
    bone.ApplyParameters(x, 0);
    EXPECT_EQ(bone.GetDof(), 0);
    EXPECT_EQ(bone.mParameters[0], 0.0f);
    EXPECT_TRUE(SameRotation(bone.mRelativeTransform.q, Turn(0.4f, {1, 0, 0}), 0.0f));
}

TEST(IKBoneModel, EngineTransformsConvertByMovingFields) {
    // The engine quaternion takes x, y, z, w, while the IK one keeps its scalar first. The squared
    // length is 0.95, so a conversion that normalised would fail the exact comparisons.
    const Transform engine(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Vector3(4.0f, 5.0f, 6.0f));
    const IKTransform ik = IKTransform::FromTransform(engine);
    EXPECT_EQ(ik.t, Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(ik.q.s, 0.9f);
    EXPECT_EQ(ik.q.x, 0.1f);
    EXPECT_EQ(ik.q.y, 0.2f);
    EXPECT_EQ(ik.q.z, 0.3f);
    const Transform back = ik.ToTransform();
    EXPECT_EQ(back.mTrans, engine.mTrans);
    EXPECT_EQ(back.mRot.x, 0.1f);
    EXPECT_EQ(back.mRot.w, 0.9f);
}

// A quarter turn about z at the root, a quarter turn about x below it, each
// bone one unit along its parent's y.
TEST(IKBoneModel, WorldTransformsComposeDownTheTree) {
    IKBoneTree tree;
    IKBone* const root = tree.CreateBone();
    IKBone* const middle = tree.CreateChildBone(root);
    IKBone* const end = tree.CreateChildBone(middle);
    root->mRelativeTransform.t = {1.0f, 0.0f, 0.0f};
    root->mRelativeTransform.q = Turn(kPi / 2, {0, 0, 1});
    middle->mRelativeTransform.t = {0.0f, 1.0f, 0.0f};
    middle->mRelativeTransform.q = Turn(kPi / 2, {1, 0, 0});
    end->mRelativeTransform.t = {0.0f, 1.0f, 0.0f};
    // Relative transforms take effect in world space only after this call.
    tree.UpdateWorldTransforms();

    struct Case {
        const IKBone* bone;
        Vector3 position;
        Vector3 turnedZ;
    };
    const Case cases[] = {
        {root, {1, 0, 0}, {0, 0, 1}},
        // Parent's y is world −x.
        // z turns to −y about x, then to +x about z.
        {middle, {0, 0, 0}, {1, 0, 0}},
        // The middle's y is world z after both turns.
        {end, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const IKTransform& world = c.bone->mWorldTransform;
        // RotateVector leaves the translation out, so it tests the turn apart from the position.
        const Vector3 z = IKTransform::RotateVector(world, {0, 0, 1});
        EXPECT_NEAR((world.t - c.position).Length(), 0.0f, 1e-6f) << c.bone->mIndex;
        EXPECT_NEAR((z - c.turnedZ).Length(), 0.0f, 1e-6f) << c.bone->mIndex;
    }
    // The end bone has no turn of its own, so its y is world z as well: 1 for its position plus 2
    // along y gives 3.
    const Vector3 tip = IKTransform::TransformPoint(end->mWorldTransform, {0, 2, 0});
    EXPECT_NEAR((tip - Vector3(0, 0, 3)).Length(), 0.0f, 1e-6f);
}

TEST(IKBoneModel, BoneNamesMapToIndices) {
    IKBoneTree tree;
    const Symbol defaultName("bone");
    IKBone* const root = tree.CreateBone();
    EXPECT_EQ(tree.GetRootBone(), root);
    // New bones share a default name, and the lookup gives the newest one. After the child is
    // created, the same name no longer finds the root.
    EXPECT_EQ(tree.FindBone(defaultName), root);
    IKBone* const child = tree.CreateChildBone(root);
    EXPECT_EQ(child->mIndex, 1);
    EXPECT_EQ(child->mpParent, root);
    EXPECT_EQ(tree.FindBone(defaultName), child);

    tree.SetBoneName(root, Symbol("hip"));
    tree.SetBoneName(child, Symbol("knee"));
    EXPECT_EQ(tree.FindBone(defaultName), nullptr);
    EXPECT_EQ(tree.FindBone(Symbol("hip")), root);
    EXPECT_EQ(tree.FindBone(Symbol("knee")), child);

    // Renaming one of two bones of one name leaves the other findable.
    IKBone* const twin = tree.CreateChildBone(child);
    // The twin takes over the entry for "knee". When the child is renamed next, it must not remove
    // that entry, because it now belongs to another bone.
    tree.SetBoneName(twin, Symbol("knee"));
    tree.SetBoneName(child, Symbol("shin"));
    EXPECT_EQ(tree.FindBone(Symbol("knee")), twin);
    EXPECT_EQ(tree.FindBone(Symbol("shin")), child);
    // Bones keep their addresses as the tree grows.
    for (int32_t i = 0; i < 100; ++i)
        tree.CreateBone();
    // Callers and mpParent hold plain pointers to bones, so growth must not move them.
    EXPECT_EQ(tree.FindBone(Symbol("hip")), root);
    EXPECT_EQ(tree.GetBone(2), twin);

    tree.Clear();
    EXPECT_EQ(tree.GetBoneCount(), 0);
    EXPECT_EQ(tree.GetRootBone(), nullptr);
    EXPECT_EQ(tree.FindBone(Symbol("hip")), nullptr);
}

// The path is found from the end upwards through the parents but stored from the top down. For
// side and b the walk passes a and reaches the root without meeting side, so the chain is root, a,
// b.
TEST(IKBoneModel, ChainsRunFromStartDownToEnd) {
    IKBoneTree tree;
    IKBone* const root = tree.CreateBone();
    IKBone* const a = tree.CreateChildBone(root);
    IKBone* const b = tree.CreateChildBone(a);
    IKBone* const side = tree.CreateChildBone(root);
    b->mRelativeTransform.t = {0, 2, 0};
    tree.UpdateWorldTransforms();

    struct Case {
        const char* name;
        IKBone* start;
        IKBone* end;
        std::vector<IKBone*> bones;
    };
    const Case cases[] = {
        {"root to end", root, b, {root, a, b}},
        {"one bone", b, b, {b}},
        {"middle to end", a, b, {a, b}},
        // A start that is not above the end: the walk stops at the root.
        {"start off the path", side, b, {root, a, b}},
    };
    for (const Case& c : cases) {
        IKSolverChain chain;
        // Set to something else first, to show that Build resets it. The goal becomes the end
        // bone's world position, so a fresh chain already meets its goal. That position is right
        // only if the world transforms were updated before.
        chain.mEndEffectorPoint = {1, 1, 1};
        chain.Build(c.start, c.end);
        EXPECT_EQ(chain.mBones, c.bones) << c.name;
        EXPECT_EQ(chain.mEndEffectorPoint, Vector3()) << c.name;
        EXPECT_EQ(chain.mGoalPosition, Vector3(0, 2, 0)) << c.name;
    }
}

} // namespace
