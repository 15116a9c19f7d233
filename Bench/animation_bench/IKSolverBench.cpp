// One inverse-kinematics solve of a 20-bone tree with two 9- and 10-bone
// chains (hinges and balls in turn) at the skeleton layer's fixed settings,
// with the row-compressed Jacobian the solver uses against the same solve
// with a dense Jacobian. Each solve starts from the same pose. The argument
// hangs that many more bones on no chain under the root: they cost an apply
// each, and only the dense Jacobian carries their empty columns.

#include "GameEngine/animation/mixing/IKSolver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

class DenseJacobianSolver final : public IKSolver {
public:
    const IKVector& Gradient(const IKVector& x) override { return GradientWith(mDenseJacobian, x); }

private:
    IKDenseMatrix mDenseJacobian;
};

IKQuaternion Turn(float angle, const Vector3& unitAxis) {
    const float s = std::sin(angle * 0.5f);
    return {std::cos(angle * 0.5f), unitAxis.x * s, unitAxis.y * s, unitAxis.z * s};
}

struct Body {
    Body(IKSolver& solver, int32_t idleBones) {
        IKBone* const root = tree.CreateBone();
        IKBone* ends[2] = {};
        IKBone* starts[2] = {};
        for (int32_t limb = 0; limb < 2; ++limb) {
            IKBone* parent = root;
            for (int32_t i = 0; i < 9 + limb; ++i) {
                IKBone* const bone = tree.CreateChildBone(parent);
                bone->mJointType = i % 2 ? IKJointType::Hinge : IKJointType::Ball;
                bone->mRelativeTransform.t = {limb ? -0.3f : 0.3f, 0.5f, 0.0f};
                bone->mRelativeTransform.q = Turn(0.1f * float(i + 1), {limb ? 1.0f : 0.0f, 0.0f, limb ? 0.0f : 1.0f});
                if (!starts[limb])
                    starts[limb] = bone;
                ends[limb] = bone;
                parent = bone;
            }
        }
        for (int32_t i = 0; i < idleBones; ++i)
            tree.CreateChildBone(root)->mRelativeTransform.t = {0.0f, -0.2f, 0.0f};
        tree.UpdateWorldTransforms();
        solver.Attach(&tree);
        const Vector3 goals[2] = {{2.0f, 2.5f, 1.0f}, {-1.5f, 3.0f, -1.0f}};
        for (int32_t limb = 0; limb < 2; ++limb) {
            IKSolverChain chain;
            chain.Build(starts[limb], ends[limb]);
            chain.mGoalPosition = goals[limb];
            solver.AppendChain(chain);
        }
        for (const IKBone& bone : tree.GetBones())
            pose.push_back(bone.mRelativeTransform);
    }

    void Reset() {
        size_t i = 0;
        for (IKBone& bone : tree.GetBones())
            bone.mRelativeTransform = pose[i++];
    }

    IKBoneTree tree;
    std::vector<IKTransform> pose;
};

template <class Solver>
void BM_IKSolve(benchmark::State& state) {
    Solver solver;
    Body body(solver, int32_t(state.range(0)));
    const IKSolverSettings settings;
    for (auto _ : state) {
        body.Reset();
        solver.Solve(settings);
        benchmark::DoNotOptimize(solver.GetParameters().Data());
    }
    state.counters["status"] = double(int32_t(solver.GetStatus()));
    state.counters["iterations"] = double(solver.GetIterations());
}

BENCHMARK(BM_IKSolve<IKSolver>)->Name("BM_IKSolveSparseJacobian")->Arg(0)->Arg(100);
BENCHMARK(BM_IKSolve<DenseJacobianSolver>)->Name("BM_IKSolveDenseJacobian")->Arg(0)->Arg(100);

} // namespace
