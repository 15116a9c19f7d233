/*
 * Converts joint rotations between quaternions, matrices and joint angles, and keeps the bone
 * hierarchy those joints belong to. SetFromTransform reads angles out of a bone's relative
 * rotation; ApplyParameters goes the other way, from a slice of the parameter vector through a
 * matrix back to a quaternion. World transforms are not refreshed by either, so
 * UpdateWorldTransforms has to follow a change before positions are read. Bones, chains and the
 * name map refer to each other by raw pointer or index, which holds until the tree is cleared.
 */
#include "GameEngine/animation/mixing/IKBoneModel.h"

#include "GameEngine/animation/mixing/IKLinearAlgebra.h"
#include "GameEngine/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace {

float Atan2(float y, float x) {
    return float(std::atan2(double(y), double(x)));
}

// Equals the inverse only for a unit quaternion; DecomposeZYZ applies it to a product of two unit
// turns.
IKQuaternion Conjugate(const IKQuaternion& q) {
    return {q.s, -q.x, -q.y, -q.z};
}

IKMatrix3 Multiply(const IKMatrix3& a, const IKMatrix3& b) {
    IKMatrix3 out{};
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            out[size_t(r * 3 + c)] =
                a[size_t(r * 3)] * b[size_t(c)] + a[size_t(r * 3 + 1)] * b[size_t(3 + c)] + a[size_t(r * 3 + 2)] * b[size_t(6 + c)];
    return out;
}

IKMatrix3 RotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f};
}

IKMatrix3 RotationY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
}

// The rotation of angle about the z or y axis as a quaternion.
IKQuaternion TurnAboutZ(float angle) {
    return {std::cos(angle * 0.5f), 0.0f, 0.0f, std::sin(angle * 0.5f)};
}

IKQuaternion TurnAboutY(float angle) {
    return {std::cos(angle * 0.5f), 0.0f, std::sin(angle * 0.5f), 0.0f};
}

} // namespace

IKQuaternion MultiplyQuaternions(const IKQuaternion& a, const IKQuaternion& b) {
    return {a.s * b.s - a.x * b.x - a.y * b.y - a.z * b.z, a.s * b.x + a.x * b.s + a.y * b.z - a.z * b.y,
            a.s * b.y - a.x * b.z + a.y * b.s + a.z * b.x, a.s * b.z + a.x * b.y - a.y * b.x + a.z * b.s};
}

Vector3 RotateByQuaternion(const IKQuaternion& q, const Vector3& v) {
    // q·v·q* expanded: (s² − u·u)·v + 2(u·v)·u + 2s·(u × v), for any q.
    const Vector3 u{q.x, q.y, q.z};
    // A q that is not of unit length also scales v by its squared length: length 2 makes the
    // result four times as long.
    return v * (q.s * q.s - u.Dot(u)) + u * (2.0f * u.Dot(v)) + u.Cross(v) * (2.0f * q.s);
}

IKTransform IKTransform::FromTransform(const Transform& transform) {
    IKTransform out;
    out.t = transform.mTrans;
    // The engine's quaternion takes its scalar last, the model's first, so the components are
    // matched by name here and reordered in ToTransform.
    out.q = {transform.mRot.w, transform.mRot.x, transform.mRot.y, transform.mRot.z};
    return out;
}

Transform IKTransform::ToTransform() const {
    return Transform(Quaternion(q.x, q.y, q.z, q.s), t);
}

IKTransform IKTransform::Compose(const IKTransform& a, const IKTransform& b) {
    IKTransform out;
    // b's offset is given in a's frame, so it is turned before a's translation is added.
    out.t = a.t + RotateByQuaternion(a.q, b.t);
    out.q = MultiplyQuaternions(a.q, b.q);
    return out;
}

Vector3 IKTransform::TransformPoint(const IKTransform& a, const Vector3& p) {
    return RotateByQuaternion(a.q, p) + a.t;
}

Vector3 IKTransform::RotateVector(const IKTransform& a, const Vector3& v) {
    return RotateByQuaternion(a.q, v);
}

int32_t GetJointDof(IKJointType type) {
    switch (type) {
    case IKJointType::Hinge:
        return 1;
    case IKJointType::Ball:
        return 3;
    }
    // A bone of another type takes no slot in the parameter vector, and its rotation is left alone
    // by SetFromTransform and ApplyParameters.
    return 0;
}

std::array<float, 3> DecomposeZYZ(const IKQuaternion& rotation) {
    // The arccos of the turned z axis's z component, taken as the half-angle
    // arc-tangent: a float arccos near ±1 is off by up to 3e-4.
    const IKQuaternion& q = rotation;
    // The roots are the sine and cosine of half the tilt, up to a common scale that cancels.
    // Neither is negative, which keeps p1 within [0, π]. A quarter turn about y has s = y =
    // 0.7071, giving 2·π/4 = π/2.
    const float p1 = 2.0f * Atan2(std::sqrt(q.x * q.x + q.y * q.y), std::sqrt(q.s * q.s + q.z * q.z));
    // With almost no tilt both z turns share one axis and only their sum is defined, so p0 takes
    // the whole turn and p2 stays zero.
    if (p1 < 0.0001f) {
        const Vector3 turnedX = RotateByQuaternion(rotation, {1.0f, 0.0f, 0.0f});
        return {Atan2(turnedX.y, turnedX.x), p1, 0.0f};
    }
    const Vector3 turnedZ = RotateByQuaternion(rotation, {0.0f, 0.0f, 1.0f});
    const float p0 = Atan2(turnedZ.y, turnedZ.x);
    // What remains once Rz(p0)·Ry(p1) is taken off is a turn about z.
    const IKQuaternion taken = MultiplyQuaternions(TurnAboutZ(p0), TurnAboutY(p1));
    const IKQuaternion rest = MultiplyQuaternions(Conjugate(taken), rotation);
    // Doubling the arc-tangent can reach ±2π, since q and −q are the same rotation; one wrap
    // brings it back. For s = −0.7071 and z = 0.7071 it gives 3π/2, which becomes −π/2.
    float p2 = 2.0f * Atan2(rest.z, rest.s);
    constexpr float kPi = IKBone::kLimit;
    if (p2 > kPi)
        p2 -= 2.0f * kPi;
    else if (p2 <= -kPi)
        p2 += 2.0f * kPi;
    return {p0, p1, p2};
}

IKMatrix3 AxisAngleToMatrix(float angle, const Vector3& axis) {
    const float length = axis.Length();
    // A zero axis stays zero instead of dividing by its length.
    const Vector3 u = length > 0.0f ? axis * (1.0f / length) : Vector3{};
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    return {c + k * u.x * u.x,       k * u.x * u.y - s * u.z, k * u.x * u.z + s * u.y,
            k * u.y * u.x + s * u.z, c + k * u.y * u.y,       k * u.y * u.z - s * u.x,
            k * u.z * u.x - s * u.y, k * u.z * u.y + s * u.x, c + k * u.z * u.z};
}

IKQuaternion MatrixToQuaternion(const IKMatrix3& m) {
    const auto at = [&m](int32_t r, int32_t c) { return m[size_t(r * 3 + c)]; };
    const float trace = at(0, 0) + at(1, 1) + at(2, 2);
    IKQuaternion q;
    // Here q.s is at least 0.5, so the division is well conditioned; the identity has trace 3 and
    // gives q.s = 1.
    if (trace >= 0.0f) {
        q.s = 0.5f * std::sqrt(trace + 1.0f);
        const float f = 1.0f / (4.0f * q.s);
        q.x = (at(2, 1) - at(1, 2)) * f;
        q.y = (at(0, 2) - at(2, 0)) * f;
        q.z = (at(1, 0) - at(0, 1)) * f;
        return q;
    }
    // The largest diagonal element; the earlier index wins a tie.
    int32_t largest = 0;
    // With a negative trace q.s may be near zero, so the division uses the largest vector
    // component instead. A half turn about z has the diagonal −1, −1, 1 and ends with q.z = 1 and
    // q.s = 0.
    if (at(1, 1) > at(largest, largest))
        largest = 1;
    if (at(2, 2) > at(largest, largest))
        largest = 2;
    switch (largest) {
    case 0: {
        q.x = 0.5f * std::sqrt(1.0f + at(0, 0) - at(1, 1) - at(2, 2));
        const float f = 1.0f / (4.0f * q.x);
        q.s = (at(2, 1) - at(1, 2)) * f;
        q.y = (at(0, 1) + at(1, 0)) * f;
        q.z = (at(0, 2) + at(2, 0)) * f;
        break;
    }
    case 1: {
        q.y = 0.5f * std::sqrt(1.0f - at(0, 0) + at(1, 1) - at(2, 2));
        const float f = 1.0f / (4.0f * q.y);
        q.s = (at(0, 2) - at(2, 0)) * f;
        q.x = (at(0, 1) + at(1, 0)) * f;
        q.z = (at(1, 2) + at(2, 1)) * f;
        break;
    }
    default: {
        q.z = 0.5f * std::sqrt(1.0f - at(0, 0) - at(1, 1) + at(2, 2));
        const float f = 1.0f / (4.0f * q.z);
        q.s = (at(1, 0) - at(0, 1)) * f;
        q.x = (at(0, 2) + at(2, 0)) * f;
        q.y = (at(1, 2) + at(2, 1)) * f;
        break;
    }
    }
    return q;
}

IKMatrix3 EulerZYZToMatrix(float p0, float p1, float p2) {
    return Multiply(Multiply(RotationZ(p0), RotationY(p1)), RotationZ(p2));
}

// All six limit slots are filled, whatever the joint type, so changing the type later leaves no
// limit unset.
IKBone::IKBone() : mName("bone") {
    mLowerLimits.fill(-kLimit);
    mUpperLimits.fill(kLimit);
}

void IKBone::SetFromTransform() {
    const IKQuaternion& q = mRelativeTransform.q;
    switch (mJointType) {
    case IKJointType::Hinge: {
        const Vector3 v{q.x, q.y, q.z};
        const float length = v.Length();
        mJointAxis = length > 0.0f ? v * (1.0f / length) : Vector3{};
        // The length is never negative, so the sign of q.s alone decides whether the angle passes
        // π: q.s = −0.5 with length 0.866 gives 4π/3.
        mParameters[0] = 2.0f * Atan2(length, q.s);
        break;
    }
    case IKJointType::Ball: {
        const std::array<float, 3> angles = DecomposeZYZ(q);
        std::copy(angles.begin(), angles.end(), mParameters.begin());
        break;
    }
    }
}

void IKBone::ApplyParameters(const IKVector& x, int32_t offset) {
    const int32_t dof = GetDof();
    // A ball at offset 4 reads x[4] to x[6]; slots beyond the joint's dof keep their old values.
    for (int32_t i = 0; i < dof; ++i)
        mParameters[size_t(i)] = x[uint32_t(offset + i)];
    switch (mJointType) {
    case IKJointType::Hinge:
        mRelativeTransform.q = MatrixToQuaternion(AxisAngleToMatrix(mParameters[0], mJointAxis));
        break;
    case IKJointType::Ball:
        mRelativeTransform.q = MatrixToQuaternion(EulerZYZToMatrix(mParameters[0], mParameters[1], mParameters[2]));
        break;
    }
}

IKBone* IKBoneTree::CreateBone() {
    // A deque does not move its elements when it grows at the end, so the pointers kept in
    // mBoneArray, mpParent and the chains stay good.
    IKBone& bone = mBones.emplace_back();
    bone.mIndex = int32_t(mBones.size()) - 1;
    mBoneArray.push_back(&bone);
    // Unnamed bones share the default name, and its entry points to the newest of them.
    mNameMap[bone.mName] = bone.mIndex;
    if (!mpRootBone)
        mpRootBone = &bone;
    return &bone;
}

IKBone* IKBoneTree::CreateChildBone(IKBone* parent) {
    IKBone* const bone = CreateBone();
    bone->mpParent = parent;
    // CreateBone gives an empty root slot to the new bone; a bone with a parent hands it back,
    // while one with a null parent keeps it.
    if (mpRootBone == bone && parent)
        mpRootBone = nullptr;
    return bone;
}

void IKBoneTree::SetBoneName(IKBone* bone, const Symbol& name) {
    // Only this bone's own entry goes: another bone of the same name keeps its.
    const auto it = mNameMap.find(bone->mName);
    // If bones 0 and 1 are both still called "bone", the entry holds 1, so renaming bone 0 must
    // not erase it.
    if (it != mNameMap.end() && it->second == bone->mIndex)
        mNameMap.erase(it);
    bone->mName = name;
    // A name already in use now leads to this bone; the earlier holder can still be reached by
    // index.
    mNameMap[name] = bone->mIndex;
}

IKBone* IKBoneTree::FindBone(const Symbol& name) const {
    const auto it = mNameMap.find(name);
    if (it == mNameMap.end() || it->second < 0 || it->second >= GetBoneCount())
        return nullptr;
    return mBoneArray[size_t(it->second)];
}

void IKBoneTree::Clear() {
    mpRootBone = nullptr;
    // Every IKBone pointer handed out dangles from here on, including those held by chains, which
    // need a new Build.
    mBones.clear();
    mNameMap.clear();
    mBoneArray.clear();
}

void IKBoneTree::UpdateWorldTransforms() {
    // One pass is enough because creation order puts a parent's new world transform in place
    // before its children read it.
    for (IKBone& bone : mBones)
        bone.mWorldTransform = bone.mpParent ? IKTransform::Compose(bone.mpParent->mWorldTransform, bone.mRelativeTransform)
                                             : bone.mRelativeTransform;
}

int32_t IKBoneTree::GetParameterCount() const {
    int32_t count = 0;
    // A hinge and two balls add up to 1 + 3 + 3 = 7.
    for (const IKBone& bone : mBones)
        count += bone.GetDof();
    return count;
}

void IKSolverChain::Build(IKBone* startBone, IKBone* endBone) {
    mBones.clear();
    // Bones know only their parent, so the run is collected from the end upwards and then
    // reversed. Equal start and end give a single bone; a null end gives an empty chain.
    for (IKBone* bone = endBone; bone; bone = bone->mpParent) {
        mBones.push_back(bone);
        if (bone == startBone)
            break;
    }
    std::reverse(mBones.begin(), mBones.end());
    mEndEffectorPoint = Vector3{};
    // The goal starts at the end bone's own position, so the chain pulls nowhere until the goal is
    // moved. It uses the stored world transform, so UpdateWorldTransforms must have run for the
    // current pose.
    mGoalPosition = endBone ? endBone->mWorldTransform.t : Vector3{};
}
