#pragma once

// The inverse-kinematics optimiser: projected steepest descent with a
// back-tracking line search on f(x) = Σ e², e being each chain's goal minus
// the point its end bone reaches, x all joint parameters of a bone tree in
// creation order. Every step is clamped to the joint limits before it is
// evaluated.
//
// Use: Attach the tree (this drops the chains), AppendChain each built
// IKSolverChain and keep the returned pointer to set its goal, then Solve
// with the settings. The run's status says why it stopped; the bones are
// left posed at the final x either way. The solver points at the tree but
// does not own it. One thread at a time.

#include "GameEngine/animation/mixing/IKBoneModel.h"
#include "GameEngine/animation/mixing/IKLinearAlgebra.h"

#include <cfloat>
#include <cstdint>
#include <list>
#include <vector>

struct IKSolverSettings {
    uint32_t mMaxIterations = 10;
    // Stop when the gradient's 2-norm is not above it.
    float mAbsoluteTolerance = 0.001f;
    // Stop when f changed relatively by no more than it.
    float mRelativeTolerance = 0.00001f;
    // Stop when no parameter moved by more than it.
    float mStagnationTolerance = 0.00001f;
    // Sufficient-decrease factor of the line search.
    float mAlpha = 0.0001f;
    // Back-tracking factor of the line search.
    float mBeta = 0.5f;
    // Read the parameters from the bones' relative transforms first.
    bool mbDecompose = true;
};

enum class IKSolverStatus : int32_t {
    OK = 0,
    NonDescentDirection = 1,
    BacktrackingFailure = 2,
    Stagnation = 3,
    RelativeConvergence = 4,
    AbsoluteConvergence = 5,
    Iterating = 6,
    DescentInNormalCone = 7,
};

class IKSolver {
public:
    // The smallest step the line search tries before giving up.
    static constexpr float kSmallestStep = 0.00001f;

    IKSolver() = default;
    virtual ~IKSolver() = default;
    IKSolver(const IKSolver&) = delete;
    IKSolver& operator=(const IKSolver&) = delete;

    // x becomes 6 × bone count zeros and the chains go.
    void Attach(IKBoneTree* tree);
    // A copy of chain at the end of the list; the pointer stays valid until
    // the next Attach.
    IKSolverChain* AppendChain(const IKSolverChain& chain);
    void Solve(const IKSolverSettings& settings);

    // x resized to the tree's dof (kept values stay, new ones are 0), then
    // filled from the bones' parameters, decomposed from their relative
    // transforms first when asked.
    static void GatherParameters(IKBoneTree& tree, IKVector& x, bool bDecompose);
    // Poses every bone at x and updates the world transforms.
    static void ApplyParameters(IKBoneTree& tree, const IKVector& x);
    // Holds each parameter between its limits; the lower limit wins when it
    // is above the upper one.
    static void ClampToLimits(const IKBoneTree& tree, IKVector& x);
    static void ComputeResidual(const std::list<IKSolverChain>& chains, IKVector& residual);
    // True when no |a_i − b_i| is above tolerance (and for empty vectors).
    static bool IsStagnant(const IKVector& a, const IKVector& b, float tolerance);

    // f at x; leaves the bones posed at x.
    float Objective(const IKVector& x);
    // −2·Jᵀ·e at x; leaves the bones posed at x. The result lives until the
    // next call.
    virtual const IKVector& Gradient(const IKVector& x);
    // Rows 3 per chain in list order, columns the bones' offsets in x;
    // entries of bones on no chain stay empty.
    template <class Matrix>
    void ComputeJacobian(const std::list<IKSolverChain>& chains, Matrix& jacobian);

    // One back-tracking search from x0 along d; returns the accepted step
    // (0 when none was tried) with x and f at the accepted point.
    float LineSearch(const IKVector& x0, const IKVector& g, const IKVector& d, IKVector& x, float& f,
                     float relativeTolerance, float stagnationTolerance, float alpha, float beta,
                     IKSolverStatus& status);
    void RunSteepestDescent(IKVector& x, const IKSolverSettings& settings, IKSolverStatus& status,
                            uint32_t& iterations, float& gradientNorm);

    IKBoneTree* GetTree() const { return mpTree; }
    const std::list<IKSolverChain>& GetChains() const { return mChains; }
    std::list<IKSolverChain>& GetChains() { return mChains; }
    const IKVector& GetParameters() const { return mParameters; }
    IKVector& GetParameters() { return mParameters; }
    IKSolverStatus GetStatus() const { return mStatus; }
    uint32_t GetIterations() const { return mIterations; }
    float GetGradientNorm() const { return mGradientNorm; }

protected:
    // −2·Jᵀ·e with J built in the given matrix type.
    template <class Matrix>
    const IKVector& GradientWith(Matrix& jacobian, const IKVector& x);

private:
    std::list<IKSolverChain> mChains;
    IKBoneTree* mpTree = nullptr;
    IKVector mParameters;
    IKVector mObjectiveResidual;
    IKVector mGradientResidual;
    IKVector mGradient;
    IKSparseMatrix mJacobian;
    struct BlockColumn {
        uint32_t column;
        Vector3 value;
    };
    // Each bone's offset in x, by index, and one chain's Jacobian columns.
    std::vector<uint32_t> mOffsets;
    std::vector<BlockColumn> mBlock;
    // Line-search work vectors, kept from run to run.
    IKVector mStepStart;
    IKVector mDirection;
    IKSolverStatus mStatus = IKSolverStatus::OK;
    uint32_t mIterations = 0;
    float mGradientNorm = 0.0f;
};

extern template void IKSolver::ComputeJacobian(const std::list<IKSolverChain>&, IKSparseMatrix&);
extern template void IKSolver::ComputeJacobian(const std::list<IKSolverChain>&, IKDenseMatrix&);
extern template const IKVector& IKSolver::GradientWith(IKSparseMatrix&, const IKVector&);
extern template const IKVector& IKSolver::GradientWith(IKDenseMatrix&, const IKVector&);
