/*
 * Tests the IK solver from the inside out: Jacobian and gradient, limits, single line searches,
 * then whole solves. All of them work on one parameter vector x that holds the joints' angles in
 * bone order, three for a ball and one for a hinge. GatherParameters reads x from the bones and
 * ApplyParameters poses them by it, while the chains supply the goals that the objective measures.
 * Attach has to come before AppendChain, because it drops the chains the solver had. Solve leaves
 * its result in the solver's status, iteration count and parameters, and in the pose of the bones.
 */
#include "GameEngine/animation/mixing/IKSolver.h"
#include "IKTestTurns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>

namespace {

// A ball root, a hinge and a ball end bone, each one unit along its parent's
// y, and a side hinge on no chain. Chain "arm" runs root to end, chain
// "elbow" root to hinge; both reach for goals off to the side.
struct Arm {
    Arm() {
        root = tree.CreateBone();
        hinge = tree.CreateChildBone(root);
        end = tree.CreateChildBone(hinge);
        side = tree.CreateChildBone(root);
        // Only the hinges need a type, since a new bone is a ball joint. That gives 3 + 1 + 3 + 1
        // = 8 parameters, with the side hinge last at index 7.
        hinge->mJointType = IKJointType::Hinge;
        side->mJointType = IKJointType::Hinge;
        root->mRelativeTransform.q = Turn(0.3f, {1, 0, 1});
        hinge->mRelativeTransform.t = {0, 1, 0};
        // A hinge takes its axis from its rotation, so it has to be turned here to be able to move
        // at all.
        hinge->mRelativeTransform.q = Turn(0.6f, {1, 0, 0});
        end->mRelativeTransform.t = {0, 1, 0};
        end->mRelativeTransform.q = Turn(0.8f, {0, 1, 1});
        side->mRelativeTransform.t = {1, 0, 0};
        side->mRelativeTransform.q = Turn(0.2f, {0, 0, 1});
        // Build reads the end bone's world position, so this has to run before the chains are
        // made.
        tree.UpdateWorldTransforms();

        solver.Attach(&tree);
        IKSolverChain built;
        built.Build(root, end);
        arm = solver.AppendChain(built);
        // Goal and point are set on the chain that AppendChain returns. The solver keeps that one,
        // while built is filled again for the elbow, and Build would reset both values.
        arm->mEndEffectorPoint = {0, 0.5f, 0};
        arm->mGoalPosition = {0.9f, 1.3f, 0.6f};
        built.Build(root, hinge);
        elbow = solver.AppendChain(built);
        elbow->mEndEffectorPoint = {0, 0.3f, 0.2f};
        elbow->mGoalPosition = {-0.4f, 0.8f, 0.3f};
    }

    // Declared before the solver, which keeps a pointer to it, so the tree is destroyed last. An
    // Arm must not be copied, because its pointers lead into its own tree and solver.
    IKBoneTree tree;
    IKBone* root;
    IKBone* hinge;
    IKBone* end;
    IKBone* side;
    IKSolver solver;
    IKSolverChain* arm;
    IKSolverChain* elbow;
};

TEST(IKSolver, GradientMatchesCentralDifferencesOfTheObjective) {
    Arm a;
    IKVector x;
    // With true the parameters are worked out from the bones' current rotations, which also gives
    // each hinge its axis.
    IKSolver::GatherParameters(a.tree, x, true);
    ASSERT_EQ(x.Size(), 8u);
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<float> angle(-1.2f, 1.2f);
    for (int32_t trial = 0; trial < 20; ++trial) {
        for (uint32_t i = 0; i < x.Size(); ++i)
            x[i] = angle(rng);
        const IKVector g = a.solver.Gradient(x);
        ASSERT_EQ(g.Size(), x.Size());
        // The allowed error is 1% of the gradient's length, so that length must not be close to 0,
        // or the comparison would mean nothing.
        const float scale = std::sqrt(g.NormSquared());
        ASSERT_GT(scale, 0.01f);
        for (uint32_t i = 0; i < x.Size(); ++i) {
            constexpr float h = 1e-3f;
            // Starts from x again each time, so only one parameter is shifted. The slope (f(x + h)
            // − f(x − h)) / 2h has an error that shrinks with the square of h, but a much smaller
            // h would drown in float rounding.
            IKVector probe = x;
            probe[i] = x[i] + h;
            const float above = a.solver.Objective(probe);
            probe[i] = x[i] - h;
            const float below = a.solver.Objective(probe);
            EXPECT_NEAR(g[i], (above - below) / (2.0f * h), 1e-2f * scale) << "trial " << trial << " parameter " << i;
        }
        // The side hinge is on no chain.
        EXPECT_EQ(g[7], 0.0f);
    }
}

TEST(IKSolver, SharedBonesGetBlocksInEveryChainsRows) {
    Arm a;
    IKVector x;
    IKSolver::GatherParameters(a.tree, x, true);
    IKSolver::ApplyParameters(a.tree, x);
    IKSparseMatrix sparse;
    IKDenseMatrix dense;
    a.solver.ComputeJacobian(a.solver.GetChains(), sparse);
    a.solver.ComputeJacobian(a.solver.GetChains(), dense);
    ASSERT_EQ(sparse.GetRowCount(), 6u);
    ASSERT_EQ(sparse.GetColumnCount(), 8u);

    // Columns: root 0–2, hinge 3, end 4–6, side 7. Rows: arm 0–2, elbow 3–5.
    const auto onArm = [](uint32_t column) { return column < 7; };
    // The arm fills 3 rows of 7 columns and the elbow 3 rows of 4, so 33 of the 48 positions are
    // stored. The root and the hinge appear in both chains' rows.
    const auto onElbow = [](uint32_t column) { return column < 4; };
    for (uint32_t row = 0; row < 6; ++row) {
        for (uint32_t column = 0; column < 8; ++column) {
            const bool expected = row < 3 ? onArm(column) : onElbow(column);
            EXPECT_EQ(sparse.IsStored(row, column), expected) << row << ", " << column;
            // This also covers positions that are not stored, where Find must give the same as the
            // dense matrix.
            EXPECT_EQ(sparse.Find(row, column), dense.Find(row, column)) << row << ", " << column;
        }
    }
    // The same entries again after a refill.
    const uint32_t entries = sparse.GetEntryCount();
    // Filling a matrix that was used before must replace its entries and not add to them.
    a.solver.ComputeJacobian(a.solver.GetChains(), sparse);
    EXPECT_EQ(sparse.GetEntryCount(), entries);
}

TEST(IKSolver, NoChainsGiveNoRowsAndAZeroGradient) {
    IKBoneTree tree;
    tree.CreateChildBone(tree.CreateBone())->mJointType = IKJointType::Hinge;
    IKSolver solver;
    solver.Attach(&tree);
    // Attach reserves 6 slots per bone whatever its joint, here 2 × 6 = 12. The gathered x is
    // shorter: 3 for the ball and 1 for the hinge.
    EXPECT_EQ(solver.GetParameters().Size(), 12u);
    IKVector x;
    IKSolver::GatherParameters(tree, x, true);
    x[0] = 0.5f;
    EXPECT_EQ(solver.Objective(x), 0.0f);
    const IKVector& g = solver.Gradient(x);
    ASSERT_EQ(g.Size(), 4u);
    for (uint32_t i = 0; i < g.Size(); ++i)
        EXPECT_EQ(g[i], 0.0f);
    // Starts with 3 elements to show that the residual is resized to the number of chains, here
    // down to 0.
    IKVector residual(3);
    IKSolver::ComputeResidual(solver.GetChains(), residual);
    EXPECT_EQ(residual.Size(), 0u);
}

TEST(IKSolver, ClampToLimitsLetsTheLowerLimitWin) {
    struct Case {
        const char* name;
        float lower, upper, value, expected;
    };
    // The upper limit is applied first and the lower one last. With limits 0.5 and −0.5 the value
    // 2 drops to −0.5 and is then raised to 0.5. The other order would end at −0.5.
    const Case cases[] = {
        {"inside", -1.0f, 1.0f, 0.5f, 0.5f},
        {"below", -1.0f, 1.0f, -3.0f, -1.0f},
        {"above", -1.0f, 1.0f, 2.0f, 1.0f},
        {"lower above upper", 0.5f, -0.5f, 0.0f, 0.5f},
        {"lower above upper, value above both", 0.5f, -0.5f, 2.0f, 0.5f},
        {"default limits", -3.1415927f, 3.1415927f, 4.0f, 3.1415927f},
    };
    for (const Case& c : cases) {
        IKBoneTree tree;
        IKBone* const hinge = tree.CreateBone();
        hinge->mJointType = IKJointType::Hinge;
        hinge->mLowerLimits[0] = c.lower;
        hinge->mUpperLimits[0] = c.upper;
        IKVector x(1);
        x[0] = c.value;
        IKSolver::ClampToLimits(tree, x);
        EXPECT_EQ(x[0], c.expected) << c.name;
    }
}

TEST(IKSolver, AHingeReadTheLongWayRoundClampsToItsUpperLimit) {
    IKBoneTree tree;
    IKBone* const hinge = tree.CreateBone();
    hinge->mJointType = IKJointType::Hinge;
    // This is a turn of 1 about z written with a negative scalar, so the angle is read as 2π − 1,
    // about 5.28. Clamping does not wrap it round to −1 but cuts it to the default upper limit π.
    hinge->mRelativeTransform.q = {-std::cos(0.5f), 0, 0, -std::sin(0.5f)};
    IKVector x;
    IKSolver::GatherParameters(tree, x, true);
    EXPECT_GT(x[0], 3.1415927f);
    IKSolver::ClampToLimits(tree, x);
    EXPECT_EQ(x[0], 3.1415927f);
}

// An unturned hinge reads a zero axis: it can never move.
TEST(IKSolver, AnUnturnedHingeHasAZeroColumnAndStaysStill) {
    IKBoneTree tree;
    IKBone* const root = tree.CreateBone();
    IKBone* const hinge = tree.CreateChildBone(root);
    hinge->mJointType = IKJointType::Hinge;
    hinge->mRelativeTransform.t = {0, 1, 0};
    tree.UpdateWorldTransforms();
    IKSolver solver;
    solver.Attach(&tree);
    IKSolverChain chain;
    chain.Build(root, hinge);
    chain.mEndEffectorPoint = {0, 1, 0};
    // The goal is out of place on purpose. The root's gradient is then nonzero, which shows that
    // the hinge's 0 comes from its missing axis and not from a goal already met.
    chain.mGoalPosition = {1, 1, 1};
    solver.AppendChain(chain);

    IKVector x;
    IKSolver::GatherParameters(tree, x, true);
    EXPECT_EQ(hinge->mJointAxis, Vector3());
    // Index 3 is the hinge, after the root's three angles.
    EXPECT_EQ(x[3], 0.0f);
    EXPECT_EQ(solver.Gradient(x)[3], 0.0f);
    EXPECT_NE(solver.Gradient(x)[0], 0.0f);

    solver.Solve(IKSolverSettings());
    const IKQuaternion q = hinge->mRelativeTransform.q;
    EXPECT_EQ(q.s, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
}

struct StatusCase {
    const char* name;
    // Runs on a fresh Arm before the start parameters are gathered, so it may change the pose, the
    // goals, the settings or the whole tree.
    std::function<void(Arm&, IKSolverSettings&)> setUp;
    IKSolverStatus status;
    // Counts finished iterations, so a run that stops during its first one still reports 0.
    uint32_t iterations;
    // x as gathered is x as solved.
    bool bUnchanged;
};

// One hinge at its upper limit whose goal lies further on.
void PinAtUpperLimit(Arm& a, IKSolverSettings&) {
    // From here on the Arm's own bone pointers are no longer valid, and after Attach neither are
    // its two chains.
    a.tree.Clear();
    IKBone* const bone = a.tree.CreateBone();
    bone->mJointType = IKJointType::Hinge;
    bone->mRelativeTransform.q = Turn(0.5f, {1, 0, 0});
    bone->mLowerLimits[0] = 0.0f;
    bone->mUpperLimits[0] = 0.5f;
    a.tree.UpdateWorldTransforms();
    a.solver.Attach(&a.tree);
    IKSolverChain chain;
    chain.Build(bone, bone);
    chain.mEndEffectorPoint = {0, 1, 0};
    // The hinge's point stands at angle 0.5 and the goal at angle 1 on the same circle. Descent
    // would raise the angle, but 0.5 is the limit, so the whole step points out of the allowed
    // range.
    chain.mGoalPosition = {0, std::cos(1.0f), std::sin(1.0f)};
    a.solver.AppendChain(chain);
}

TEST(IKSolver, RunsStopWithTheReasonInTheirStatus) {
    const StatusCase cases[] = {
        {"empty tree",
         [](Arm& a, IKSolverSettings&) {
             a.tree.Clear();
             a.solver.Attach(&a.tree);
         },
         IKSolverStatus::OK, 0, true},
        {"goals already met",
         [](Arm& a, IKSolverSettings&) {
             // Each goal is moved onto the point that should reach it. The residual is then zero,
             // and the gradient is within tolerance before any step.
             a.arm->mGoalPosition = IKTransform::TransformPoint(a.end->mWorldTransform, a.arm->mEndEffectorPoint);
             a.elbow->mGoalPosition = IKTransform::TransformPoint(a.hinge->mWorldTransform, a.elbow->mEndEffectorPoint);
         },
         IKSolverStatus::AbsoluteConvergence, 0, false},
        {"alpha 0", [](Arm&, IKSolverSettings& s) { s.mAlpha = 0.0f; }, IKSolverStatus::NonDescentDirection, 0, true},
        {"pinned at a limit", PinAtUpperLimit, IKSolverStatus::DescentInNormalCone, 0, true},
        {"no convergence", [](Arm&, IKSolverSettings&) {}, IKSolverStatus::Iterating, 10, false},
        {"no iterations", [](Arm&, IKSolverSettings& s) { s.mMaxIterations = 0; }, IKSolverStatus::Iterating, 0, true},
        {"any change converges",
         [](Arm&, IKSolverSettings& s) { s.mRelativeTolerance = 1.0f; },
         IKSolverStatus::RelativeConvergence, 0, false},
        {"any move stagnates",
         [](Arm&, IKSolverSettings& s) { s.mStagnationTolerance = 10.0f; },
         IKSolverStatus::Stagnation, 0, false},
    };
    for (const StatusCase& c : cases) {
        Arm a;
        IKSolverSettings settings;
        c.setUp(a, settings);
        IKVector start;
        IKSolver::GatherParameters(a.tree, start, true);
        a.solver.Solve(settings);
        EXPECT_EQ(a.solver.GetStatus(), c.status) << c.name;
        EXPECT_EQ(a.solver.GetIterations(), c.iterations) << c.name;
        const IKVector& x = a.solver.GetParameters();
        ASSERT_EQ(x.Size(), start.Size()) << c.name;
        const float largestMove = [&] {
            float largest = 0.0f;
            for (uint32_t i = 0; i < x.Size(); ++i)
                largest = std::max(largest, std::fabs(x[i] - start[i]));
            return largest;
        }();
        // A false flag makes no demand; it does not claim that x moved.
        if (c.bUnchanged) {
            EXPECT_LE(largestMove, 1e-6f) << c.name;
        }
        // The run ends before a gradient is computed, so the norm keeps its starting value.
        if (c.status == IKSolverStatus::OK) {
            EXPECT_EQ(a.solver.GetGradientNorm(), FLT_MAX) << c.name;
        } else if (c.status == IKSolverStatus::AbsoluteConvergence) {
            EXPECT_LE(a.solver.GetGradientNorm(), 0.001f) << c.name;
        }
        // The bones stand at the solved x.
        IKVector posed;
        IKSolver::GatherParameters(a.tree, posed, false);
        // The comparison is exact, so the angles must come back as they were stored. Working them
        // out again from the rotations could shift them by rounding.
        for (uint32_t i = 0; i < x.Size(); ++i)
            EXPECT_EQ(posed[i], x[i]) << c.name << " parameter " << i;
    }
}

TEST(IKSolver, NoTreeSolvesNothing) {
    IKSolver solver;
    // Solve must cope with a solver that was never attached to a tree, and leave status, count and
    // norm at their starting values.
    solver.Solve(IKSolverSettings());
    EXPECT_EQ(solver.GetStatus(), IKSolverStatus::OK);
    EXPECT_EQ(solver.GetIterations(), 0u);
    EXPECT_EQ(solver.GetGradientNorm(), FLT_MAX);
}

// Line searches from random starts under tight limits: an accepted point
// never has a larger f than its start unless back-tracking ran out.
TEST(IKSolver, LineSearchesNeverRaiseTheObjectiveUnlessBacktrackingFails) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const IKSolverSettings settings;
    int32_t searches = 0;
    for (int32_t trial = 0; trial < 10; ++trial) {
        Arm a;
        for (IKBone& bone : a.tree.GetBones()) {
            // The lower limits fall between −0.6 and −0.2 and the upper ones between 0.2 and 0.6,
            // so they never cross.
            bone.mLowerLimits.fill(-0.4f + 0.2f * unit(rng));
            bone.mUpperLimits.fill(0.4f + 0.2f * unit(rng));
        }
        // The arm reaches at most 1 + 1 + 0.5 = 2.5 from the root, while a goal may lie up to
        // about 3.46 away. Some searches may therefore run against goals that can't be met.
        a.arm->mGoalPosition = {2 * unit(rng), 2 * unit(rng), 2 * unit(rng)};
        a.elbow->mGoalPosition = {unit(rng), unit(rng), unit(rng)};
        IKVector x;
        IKSolver::GatherParameters(a.tree, x, true);
        // The start has to lie within the limits before f is taken, since f0 is what each later
        // point is measured against.
        IKSolver::ClampToLimits(a.tree, x);
        float f = a.solver.Objective(x);
        for (int32_t step = 0; step < 30; ++step) {
            const IKVector g = a.solver.Gradient(x);
            IKVector d = g;
            d.Scale(-1.0f);
            // Start and result are kept apart, because the search writes the accepted point into x
            // and its objective into f.
            const IKVector x0 = x;
            const float f0 = f;
            IKSolverStatus status = IKSolverStatus::OK;
            a.solver.LineSearch(x0, g, d, x, f, settings.mRelativeTolerance, settings.mStagnationTolerance,
                                settings.mAlpha, settings.mBeta, status);
            ++searches;
            // The f handed back must belong to the x handed back. A value left over from another
            // trial point would mislead the next search.
            EXPECT_EQ(f, a.solver.Objective(x)) << "trial " << trial << " step " << step;
            if (status != IKSolverStatus::BacktrackingFailure) {
                EXPECT_LE(f, f0) << "trial " << trial << " step " << step;
            }
            if (status != IKSolverStatus::OK)
                break;
        }
    }
    // Makes sure the checks above really ran: at most 10 × 30 = 300 searches are possible, and
    // runs that all stopped at once would give only 10.
    EXPECT_GT(searches, 50);
}

TEST(IKSolver, LongRunsBringTheEndToAReachableGoal) {
    Arm a;
    // Removes the elbow chain, whose goal would pull the root and the hinge away from the arm's.
    // The elbow pointer must not be used after this.
    a.solver.GetChains().pop_back();
    // This goal is about 1.82 from the root, well within the arm's reach of 2.5.
    a.arm->mGoalPosition = {0.5f, 1.5f, 0.9f};
    IKSolverSettings settings;
    // The default stops after 10 iterations, as the "no convergence" case shows, which is too few
    // to count on here.
    settings.mMaxIterations = 500;
    a.solver.Solve(settings);
    const Vector3 reached = IKTransform::TransformPoint(a.end->mWorldTransform, a.arm->mEndEffectorPoint);
    EXPECT_LT((reached - a.arm->mGoalPosition).Length(), 0.01f) << int32_t(a.solver.GetStatus());
}

TEST(IKSolver, AttachDropsChainsAndAppendedChainsStayPut) {
    Arm a;
    IKSolverChain* const first = a.arm;
    IKSolverChain built;
    built.Build(a.root, a.end);
    for (int32_t i = 0; i < 50; ++i)
        a.solver.AppendChain(built);
    // Callers keep the pointer from AppendChain, so the first chain must stay where it is while 50
    // more are added.
    EXPECT_EQ(&a.solver.GetChains().front(), first);
    EXPECT_EQ(first->mGoalPosition, Vector3(0.9f, 1.3f, 0.6f));

    // Attaching the same tree again still drops every chain, so first must not be used after this.
    // The parameters are back at 0, with 6 slots for each of the 4 bones.
    a.solver.Attach(&a.tree);
    EXPECT_TRUE(a.solver.GetChains().empty());
    ASSERT_EQ(a.solver.GetParameters().Size(), 24u);
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(a.solver.GetParameters()[i], 0.0f);
}

} // namespace
