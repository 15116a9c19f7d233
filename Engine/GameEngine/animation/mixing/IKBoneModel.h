#pragma once

// The bone model the inverse-kinematics solver works on. An IKBoneTree owns
// bones with parameterised joints (a hinge turns about its axis by one
// angle, a ball by three ZYZ Euler angles), each with limits; an
// IKSolverChain ties the end of a run of bones to a goal position.
//
// Use: CreateBone for the root, CreateChildBone for the rest (parents always
// come before their children), SetBoneName, set each bone's joint type,
// limits and relative transform (IKTransform::FromTransform of the engine's
// transform), then Build the chains from a start bone to an end bone and
// hand them to the IKSolver. The solver reads the parameters out of the
// relative transforms (SetFromTransform), moves them, and writes them back
// (ApplyParameters, UpdateWorldTransforms); read the result with
// IKTransform::ToTransform.
//
// Inside the model quaternions are stored scalar first and transforms
// translation first. All arithmetic is float; only the arc-tangents are
// taken in double and rounded back. One thread at a time.

#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class IKVector;
struct Transform;

// Scalar first: (s, x, y, z).
struct IKQuaternion {
    float s = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

// Row-major 3×3.
using IKMatrix3 = std::array<float, 9>;

struct IKTransform {
    Vector3 t;
    IKQuaternion q;

    static IKTransform FromTransform(const Transform& transform);
    Transform ToTransform() const;

    // a applied after b: translation a.t + a.q·b.t·a.q*, rotation a.q ⊗ b.q.
    static IKTransform Compose(const IKTransform& a, const IKTransform& b);
    // a.q·p·a.q* + a.t.
    static Vector3 TransformPoint(const IKTransform& a, const Vector3& p);
    // a.q·v·a.q*.
    static Vector3 RotateVector(const IKTransform& a, const Vector3& v);
};

// Hamilton product and q·v·q*.
IKQuaternion MultiplyQuaternions(const IKQuaternion& a, const IKQuaternion& b);
Vector3 RotateByQuaternion(const IKQuaternion& q, const Vector3& v);

enum class IKJointType : int32_t {
    Hinge = 0,
    Ball = 2,
};

// Parameters a joint type uses; 0 for any code other than Hinge and Ball.
int32_t GetJointDof(IKJointType type);

// Euler angles with rotation = Rz(p0)·Ry(p1)·Rz(p2); p1 in [0, π], p2 in (−π, π].
std::array<float, 3> DecomposeZYZ(const IKQuaternion& rotation);
// R = cos θ·I + (1 − cos θ)·u·uᵀ + sin θ·[u]× with u the unit axis; a zero
// axis gives cos θ·I.
IKMatrix3 AxisAngleToMatrix(float angle, const Vector3& axis);
IKQuaternion MatrixToQuaternion(const IKMatrix3& matrix);
// Rz(p0)·Ry(p1)·Rz(p2) as a matrix.
IKMatrix3 EulerZYZToMatrix(float p0, float p1, float p2);

struct IKBone {
    static constexpr int32_t kMaxParameters = 6;
    // π in single precision.
    static constexpr float kLimit = 3.14159265358979f;

    IKBone();

    int32_t GetDof() const { return GetJointDof(mJointType); }
    // Parameters from the relative transform: a hinge takes its axis and
    // angle (in [0, 2π]) from the rotation, a ball its ZYZ angles.
    void SetFromTransform();
    // The first dof entries of x from offset become the parameters and the
    // relative rotation; the relative translation stays.
    void ApplyParameters(const IKVector& x, int32_t offset);

    IKJointType mJointType = IKJointType::Ball;
    std::array<float, kMaxParameters> mParameters{};
    Vector3 mJointAxis{0.0f, 0.0f, 1.0f};
    std::array<float, kMaxParameters> mLowerLimits;
    std::array<float, kMaxParameters> mUpperLimits;
    Symbol mName;
    int32_t mIndex = 0;
    IKBone* mpParent = nullptr;
    IKTransform mWorldTransform;
    IKTransform mRelativeTransform;
};

class IKBoneTree {
public:
    IKBoneTree() = default;
    IKBoneTree(const IKBoneTree&) = delete;
    IKBoneTree& operator=(const IKBoneTree&) = delete;

    // A default bone named "bone" at index count − 1; the first one made
    // becomes the root.
    IKBone* CreateBone();
    IKBone* CreateChildBone(IKBone* parent);
    void SetBoneName(IKBone* bone, const Symbol& name);
    // Null when the name is not mapped to a bone of this tree.
    IKBone* FindBone(const Symbol& name) const;
    void Clear();
    // Parents before children: world = parent world ∘ relative, the root's is its relative.
    void UpdateWorldTransforms();

    IKBone* GetRootBone() const { return mpRootBone; }
    void SetRootBone(IKBone* bone) { mpRootBone = bone; }
    int32_t GetBoneCount() const { return int32_t(mBones.size()); }
    IKBone* GetBone(int32_t index) const { return mBoneArray[size_t(index)]; }
    // In creation order; addresses stay valid until Clear.
    std::deque<IKBone>& GetBones() { return mBones; }
    const std::deque<IKBone>& GetBones() const { return mBones; }
    // The total dof of all bones: the size of the parameter vector.
    int32_t GetParameterCount() const;

private:
    IKBone* mpRootBone = nullptr;
    std::deque<IKBone> mBones;
    std::map<Symbol, int32_t> mNameMap;
    std::vector<IKBone*> mBoneArray;
};

struct IKSolverChain {
    static constexpr int32_t kRowCount = 3;

    // The bones from start down to end (start first). A start bone that is
    // not above end stops the walk at the root.
    void Build(IKBone* startBone, IKBone* endBone);
    IKBone* GetEndBone() const { return mBones.empty() ? nullptr : mBones.back(); }

    std::vector<IKBone*> mBones;
    // In the end bone's frame.
    Vector3 mEndEffectorPoint;
    // World.
    Vector3 mGoalPosition;
};
