/*
 * Moves the joint parameters of a bone tree downhill until the chains' end bones come near their
 * goals. Solve gathers the parameters, RunSteepestDescent alternates Gradient and LineSearch, and
 * the final parameters are applied to the bones. The bones themselves are the shared working
 * state: Objective and Gradient first pose the tree at the x they are given, because residual and
 * Jacobian are read from the world transforms. ComputeResidual and ComputeJacobian therefore
 * describe whatever pose was applied last.
 */
#include "GameEngine/animation/mixing/IKSolver.h"

#include <algorithm>
#include <cmath>

namespace {

// v / |v|, zero when the length is not above 0.
Vector3 UnitOrZero(const Vector3& v) {
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vector3{};
}

// The end effector in world space.
Vector3 EndEffectorPosition(const IKSolverChain& chain) {
    const IKBone* const end = chain.GetEndBone();
    // A chain without an end bone counts as reaching the origin, so its residual is the goal
    // itself.
    return end ? IKTransform::TransformPoint(end->mWorldTransform, chain.mEndEffectorPoint) : Vector3{};
}

// x = clamp(x0 + step·d).
void TakeStep(const IKBoneTree& tree, const IKVector& x0, const IKVector& d, float step, IKVector& x) {
    x.Resize(x0.Size());
    for (uint32_t i = 0; i < x0.Size(); ++i)
        x[i] = x0[i] + step * d[i];
    // Clamping happens before anything evaluates x, so the objective is measured only at poses
    // inside the limits.
    IKSolver::ClampToLimits(tree, x);
}

// g·(x − x0).
float StepSlope(const IKVector& g, const IKVector& x, const IKVector& x0) {
    // Measured on the move that was really made after clamping, not on step·d: a parameter held at
    // its limit adds 0.
    float sum = 0.0f;
    for (uint32_t i = 0; i < g.Size(); ++i)
        sum += g[i] * (x[i] - x0[i]);
    return sum;
}

} // namespace

void IKSolver::Attach(IKBoneTree* tree) {
    mpTree = tree;
    mChains.clear();
    // Resize keeps existing entries, so the vector is emptied first to make every parameter start
    // at 0.
    mParameters.Resize(0);
    mParameters.Resize(tree ? uint32_t(6 * tree->GetBoneCount()) : 0u);
}

IKSolverChain* IKSolver::AppendChain(const IKSolverChain& chain) {
    // List nodes stay where they are when more chains are appended, which is what keeps the
    // returned pointers valid; a vector would move them.
    return &mChains.emplace_back(chain);
}

void IKSolver::GatherParameters(IKBoneTree& tree, IKVector& x, bool bDecompose) {
    x.Resize(uint32_t(tree.GetParameterCount()));
    if (bDecompose)
        for (IKBone& bone : tree.GetBones())
            bone.SetFromTransform();
    uint32_t offset = 0;
    // Bones in tree order, each taking as many entries as it has degrees of freedom.
    // ApplyParameters, ClampToLimits and the Jacobian's columns count offsets the same way, so a
    // change of order has to be made in all of them.
    for (const IKBone& bone : tree.GetBones())
        for (int32_t i = 0; i < bone.GetDof(); ++i)
            x[offset++] = bone.mParameters[size_t(i)];
}

void IKSolver::ApplyParameters(IKBoneTree& tree, const IKVector& x) {
    int32_t offset = 0;
    for (IKBone& bone : tree.GetBones()) {
        const int32_t dof = bone.GetDof();
        // A vector of another tree's size poses only the bones it covers.
        if (uint32_t(offset + dof) > x.Size())
            break;
        bone.ApplyParameters(x, offset);
        offset += dof;
    }
    // The bones' parameters alone are not enough: the residual and the Jacobian read
    // mWorldTransform.
    tree.UpdateWorldTransforms();
}

void IKSolver::ClampToLimits(const IKBoneTree& tree, IKVector& x) {
    uint32_t offset = 0;
    for (const IKBone& bone : tree.GetBones()) {
        for (int32_t i = 0; i < bone.GetDof() && offset < x.Size(); ++i, ++offset) {
            const float upper = bone.mUpperLimits[size_t(i)];
            const float lower = bone.mLowerLimits[size_t(i)];
            // With upper 1, lower 2 and x = 0, the first line keeps 0 and the second lifts it to
            // 2, so the lower limit wins.
            const float value = upper > x[offset] ? x[offset] : upper;
            x[offset] = value > lower ? value : lower;
        }
    }
}

void IKSolver::ComputeResidual(const std::list<IKSolverChain>& chains, IKVector& residual) {
    residual.Resize(uint32_t(chains.size()) * IKSolverChain::kRowCount);
    uint32_t row = 0;
    for (const IKSolverChain& chain : chains) {
        const Vector3 error = chain.mGoalPosition - EndEffectorPosition(chain);
        residual[row] = error.x;
        residual[row + 1] = error.y;
        residual[row + 2] = error.z;
        row += IKSolverChain::kRowCount;
    }
}

bool IKSolver::IsStagnant(const IKVector& a, const IKVector& b, float tolerance) {
    float largest = 0.0f;
    for (uint32_t i = 0; i < a.Size() && i < b.Size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return !(largest > tolerance);
}

float IKSolver::Objective(const IKVector& x) {
    if (mpTree)
        ApplyParameters(*mpTree, x);
    ComputeResidual(mChains, mObjectiveResidual);
    return mObjectiveResidual.NormSquared();
}

const IKVector& IKSolver::Gradient(const IKVector& x) {
    return GradientWith(mJacobian, x);
}

template <class Matrix>
const IKVector& IKSolver::GradientWith(Matrix& jacobian, const IKVector& x) {
    if (mpTree)
        ApplyParameters(*mpTree, x);
    ComputeResidual(mChains, mGradientResidual);
    ComputeJacobian(mChains, jacobian);
    jacobian.TransposeMultiply(mGradientResidual, mGradient);
    // J holds the derivative of the reached point, while the residual is goal minus that point;
    // this turns the sign and brings in the 2 of the squared error.
    mGradient.Scale(-2.0f);
    return mGradient;
}

template <class Matrix>
void IKSolver::ComputeJacobian(const std::list<IKSolverChain>& chains, Matrix& jacobian) {
    const uint32_t rows = uint32_t(chains.size()) * IKSolverChain::kRowCount;
    uint32_t columns = 0;
    mOffsets.clear();
    if (mpTree) {
        for (const IKBone& bone : mpTree->GetBones()) {
            mOffsets.push_back(columns);
            columns += uint32_t(bone.GetDof());
        }
    }
    // Either way the matrix starts empty. Bones on no chain get no Insert below, so old entries
    // would otherwise remain in their columns.
    if (jacobian.GetRowCount() != rows || jacobian.GetColumnCount() != columns)
        jacobian.Resize(rows, columns);
    else
        jacobian.Clear();

    uint32_t rowOffset = 0;
    for (const IKSolverChain& chain : chains) {
        const Vector3 endEffector = EndEffectorPosition(chain);
        mBlock.clear();
        for (const IKBone* bone : chain.mBones) {
            // A bone of another tree has no column here.
            if (size_t(bone->mIndex) >= mOffsets.size() || mpTree->GetBone(bone->mIndex) != bone)
                continue;
            const uint32_t column = mOffsets[size_t(bone->mIndex)];
            const Vector3 arm = endEffector - bone->mWorldTransform.t;
            const IKBone* const parent = bone->mpParent;
            switch (bone->mJointType) {
            case IKJointType::Hinge: {
                const Vector3 axis =
                    parent ? IKTransform::RotateVector(parent->mWorldTransform, bone->mJointAxis) : bone->mJointAxis;
                // Turning about an axis through the joint moves the end point by axis × arm: axis
                // (0, 0, 1) and arm (1, 0, 0) give (0, 1, 0).
                mBlock.push_back({column, axis.Cross(arm)});
                break;
            }
            case IKJointType::Ball: {
                const float p0 = bone->mParameters[0], p1 = bone->mParameters[1];
                const float sin0 = std::sin(p0), cos0 = std::cos(p0), sin1 = std::sin(p1);
                // The axes of three successive turns: z, then y turned by p0, then z turned by
                // both. The third angle moves none of them, so it is not read. At p0 = p1 = 0 they
                // are z, y, z, and the first and third columns are equal.
                const Vector3 axes[3] = {
                    {0.0f, 0.0f, 1.0f}, {-sin0, cos0, 0.0f}, {cos0 * sin1, sin0 * sin1, std::cos(p1)}};
                for (uint32_t i = 0; i < 3; ++i) {
                    const Vector3 axis =
                        parent ? UnitOrZero(IKTransform::RotateVector(parent->mWorldTransform, axes[i])) : axes[i];
                    mBlock.push_back({column + i, axis.Cross(arm)});
                }
                break;
            }
            }
        }
        // Row by row, so each entry lands at the end of the matrix.
        for (const BlockColumn& entry : mBlock)
            jacobian.Insert(rowOffset, entry.column, entry.value.x);
        for (const BlockColumn& entry : mBlock)
            jacobian.Insert(rowOffset + 1, entry.column, entry.value.y);
        for (const BlockColumn& entry : mBlock)
            jacobian.Insert(rowOffset + 2, entry.column, entry.value.z);
        rowOffset += IKSolverChain::kRowCount;
    }
}

// The template bodies are only in this file, so each matrix type needs its instantiation here,
// matching the extern declarations in the header.
template void IKSolver::ComputeJacobian(const std::list<IKSolverChain>&, IKSparseMatrix&);
template void IKSolver::ComputeJacobian(const std::list<IKSolverChain>&, IKDenseMatrix&);
template const IKVector& IKSolver::GradientWith(IKSparseMatrix&, const IKVector&);
template const IKVector& IKSolver::GradientWith(IKDenseMatrix&, const IKVector&);

float IKSolver::LineSearch(const IKVector& x0, const IKVector& g, const IKVector& d, IKVector& x, float& f,
                           float relativeTolerance, float stagnationTolerance, float alpha, float beta,
                           IKSolverStatus& status) {
    status = IKSolverStatus::OK;
    if (x0.IsEmpty() || !mpTree)
        return 0.0f;
    const float f0 = f;
    // Along d = −g the product is −alpha·|g|², below 0 for a positive alpha and a non-zero
    // gradient. An alpha of 0 also ends here.
    if (alpha * g.Dot(d) >= 0.0f) {
        status = IKSolverStatus::NonDescentDirection;
        x = x0;
        return 0.0f;
    }
    float step = 1.0f;
    TakeStep(*mpTree, x0, d, step, x);
    float f1 = f = Objective(x);
    // The full step was clamped back to where it began, so the limits block every parameter that d
    // would move; a shorter step could not move them either.
    if (IsStagnant(x0, x, 0.0f)) {
        status = IKSolverStatus::DescentInNormalCone;
        f = f0;
        x = x0;
        return 0.0f;
    }
    // A factor outside (0, 1) cannot shrink the step: one try only.
    const bool bCanShrink = beta > 0.0f && beta < 1.0f;
    // With beta 0.5 the step is halved at most 17 times: 0.5^16 is about 0.000015, still above the
    // smallest step, and 0.5^17 is about 0.0000076.
    const auto outOfSteps = [&step, bCanShrink] { return step <= kSmallestStep || !bCanShrink; };
    while (f1 > f0 + step * (alpha * StepSlope(g, x, x0)) && !outOfSteps()) {
        step *= beta;
        TakeStep(*mpTree, x0, d, step, x);
        f = f1 = Objective(x);
    }
    if (outOfSteps() && f1 > f0)
        status = IKSolverStatus::BacktrackingFailure;
    if (IsStagnant(x0, x, stagnationTolerance))
        status = IKSolverStatus::Stagnation;
    // Tested last, so it replaces a status set by the two checks above. f falling from 4 to
    // 3.99999 is a relative change of 0.0000025 and passes a tolerance of 0.00001. From f0 = 0
    // there is no ratio, and only f1 = 0 counts.
    if (f0 != 0.0f ? relativeTolerance >= std::fabs(f1 - f0) / std::fabs(f0) : f1 == 0.0f)
        status = IKSolverStatus::RelativeConvergence;
    return step;
}

void IKSolver::RunSteepestDescent(IKVector& x, const IKSolverSettings& settings, IKSolverStatus& status,
                                  uint32_t& iterations, float& gradientNorm) {
    // Stays at this value when no gradient is looked at, as with an empty x or an iteration limit
    // of 0.
    gradientNorm = FLT_MAX;
    iterations = 0;
    status = IKSolverStatus::OK;
    if (x.IsEmpty() || !mpTree)
        return;
    status = IKSolverStatus::Iterating;
    ClampToLimits(*mpTree, x);
    float f = Objective(x);
    const IKVector* g = &Gradient(x);
    while (iterations < settings.mMaxIterations) {
        gradientNorm = std::sqrt(g->NormSquared());
        if (gradientNorm <= settings.mAbsoluteTolerance) {
            status = IKSolverStatus::AbsoluteConvergence;
            return;
        }
        mDirection = *g;
        mDirection.Scale(-1.0f);
        // The search writes each try to x and starts again from x0, so the start must be a
        // separate copy.
        mStepStart = x;
        IKSolverStatus searchStatus = IKSolverStatus::OK;
        LineSearch(mStepStart, *g, mDirection, x, f, settings.mRelativeTolerance, settings.mStagnationTolerance,
                   settings.mAlpha, settings.mBeta, searchStatus);
        // An accepted step keeps the run iterating.
        if (searchStatus != IKSolverStatus::OK) {
            status = searchStatus;
            return;
        }
        // g points at a result that this call replaces, so the direction for the next round is
        // copied from it afresh. Reaching the iteration limit leaves the status at Iterating.
        g = &Gradient(x);
        ++iterations;
    }
}

void IKSolver::Solve(const IKSolverSettings& settings) {
    mStatus = IKSolverStatus::OK;
    mIterations = 0;
    mGradientNorm = 0.0f;
    if (!mpTree) {
        mParameters.Resize(0);
        RunSteepestDescent(mParameters, settings, mStatus, mIterations, mGradientNorm);
        return;
    }
    GatherParameters(*mpTree, mParameters, settings.mbDecompose);
    RunSteepestDescent(mParameters, settings, mStatus, mIterations, mGradientNorm);
    // The evaluations move the bones as they go; this poses them at the returned x whichever rule
    // ended the run.
    ApplyParameters(*mpTree, mParameters);
}
