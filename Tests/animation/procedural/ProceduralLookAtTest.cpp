// The look-at solve: angles and weights against the reference script on
// random hosts, targets and constraints, the cases at its edges, and the
// mended faults of the solve and its rotation value.

#include "LookAtTestSupport.h"

#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

using namespace LookAtTest;

namespace {

// Places a host and a target agent, sets up the look-at that LookAt() hands out, runs the solve
// and compares the angles, in degrees, and weights it gives back. A test's settings reach the
// solve by two ways: target, constraints, pin and last angles sit on the look-at, while the buffer
// angle sits on the instance passed in. The solve also writes its results back to the look-at as
// the last angles, so solves in one test can affect one another and their order matters. Later
// tests check the module defaults and the fade of the rotation value.
class LookAtSolve : public LookAtFixture {
protected:
    // The zeros are what a reader sees when the solve writes nothing, so bSolved has to be checked
    // before the numbers mean anything.
    struct Result {
        bool bSolved = false;
        float lr = 0, ud = 0, wLR = 0, wUD = 0;
    };

    // The solve hands its four outputs back through references, and this gathers them with the
    // return value. The Result starts at zero on each call, so a test that needs other starting
    // values has to call ComputeLookAngles itself.
    Result Solve(Procedural_LookAt_InstanceData& inst) {
        Result r;
        r.bSolved = LookAt().ComputeLookAngles(&inst, r.lr, r.ud, r.wLR, r.wUD);
        return r;
    }

    // Takes the bounds as minimum then maximum, but Constraint lists the maximum first.
    // Window(-30, 30, -20, 35) becomes {30, -30, 35, -20, 0, 0}; a plain braced list in the order
    // of these parameters would swap the bounds.
    static Procedural_LookAt::Constraint Window(float minLR, float maxLR, float minUD, float maxUD, float offsetLR = 0,
                                                float offsetUD = 0) {
        return {maxLR, minLR, maxUD, minUD, offsetLR, offsetUD};
    }

    void SetConstraints(std::initializer_list<Procedural_LookAt::Constraint> constraints) {
        DCArray<Procedural_LookAt::Constraint> array;
        for (const auto& c : constraints)
            *array.AddElement() = c;
        LookAt().SetConstraints(array);
    }
};

// The order is fixed by the script's output: position first, then the rotation as x, y, z, w. The
// stream moves on by seven numbers, so the host's place must be read in its own statement before
// the target's.
Transform ReadTransform(std::istringstream& in) {
    Transform t;
    in >> t.mTrans.x >> t.mTrans.y >> t.mTrans.z >> t.mRot.x >> t.mRot.y >> t.mRot.z >> t.mRot.w;
    return t;
}

// Random hosts (turned or not), targets with offsets, last angles, rate
// limits, pinned constraints and windows, basic and enhanced.
TEST_F(LookAtSolve, MatchesTheReferenceOnRandomCases) {
    Agent& host = MakePlacedAgent("host", Transform());
    Agent& target = MakePlacedAgent("target", Transform());
    Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
    LookAt().SetTargetAgent("target");
    // The script gets the same frame time as the solve, since the largest step of a rate-limited
    // case is the buffer angle times this time.
    const float dt = FrameTimer::GetFrameTime();
    ASSERT_GT(dt, 0.0f);

    // The macro is a string literal joined to its neighbours, and the single quotes keep a path
    // with spaces as one shell argument. The 300 must agree with the count checked at the end.
    const std::string command =
        "python3 '" PROCEDURAL_FIXTURES "/lookat_reference.py' " + std::to_string(dt) + " 300 20261217";
    FILE* const pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    int cases = 0;
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        int enhanced = 0, rotate = 0, pinned = 0, count = 0;
        in >> enhanced >> rotate;
        const Transform hostPlace = ReadTransform(in);
        const Transform targetPlace = ReadTransform(in);
        Vector3 offset;
        float lastLR = 0, lastUD = 0;
        in >> offset.x >> offset.y >> offset.z >> lastLR >> lastUD >> inst.mBufferAngle >> pinned >> count;
        DCArray<Procedural_LookAt::Constraint> constraints;
        for (int i = 0; i < count; ++i) {
            Procedural_LookAt::Constraint& c = *constraints.AddElement();
            in >> c.mMaxLeftRight >> c.mMinLeftRight >> c.mMaxUp >> c.mMinUp >> c.mLeftRightFixedOffsset >>
                c.mUpDownFixedOffsset;
        }
        // The bar separates inputs from expected outputs. If the count and the constraint numbers
        // disagree, the word read here is not the bar, and the test stops before it compares
        // misplaced numbers.
        std::string bar;
        float expected[4];
        in >> bar >> expected[0] >> expected[1] >> expected[2] >> expected[3];
        ASSERT_EQ(bar, "|") << line;

        SetEnhanced(enhanced != 0);
        host.GetNode()->SetWorldTransform(hostPlace);
        target.GetNode()->SetWorldTransform(targetPlace);
        LookAt().SetRotateHostNode(rotate != 0);
        LookAt().SetTargetOffset(offset);
        LookAt().SetConstraints(constraints);
        LookAt().mPinnedConstraint = pinned;
        // A solve leaves its own angles here, and a rate-limited solve starts from them. Setting
        // both for each case keeps the result of one line out of the next and gives the script and
        // the solve the same start.
        LookAt().mLastLRAngle = lastLR;
        LookAt().mLastUDAngle = lastUD;

        const Result r = Solve(inst);
        ASSERT_TRUE(r.bSolved) << line;
        const float got[4] = {r.lr, r.ud, r.wLR, r.wUD};
        // One tolerance serves both the angles and the weights, which come in the order left-right
        // angle, up-down angle, left-right weight, up-down weight.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], expected[k], 5e-3f) << "output " << k << " of " << line;
        // The host's own turn is put back after a turned solve.
        EXPECT_NEAR(host.GetNode()->GetLocalTransform().mRot.w, hostPlace.mRot.w, 1e-6f);
        ++cases;
    }
    // popen succeeds once a shell starts, even if the script then cannot run. In that event the
    // loop sees no lines and compares nothing, so the exit status and the count are what make the
    // test fail.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(cases, 300);
}

// The solve's edges, basic and enhanced alike unless a row says.
TEST_F(LookAtSolve, EdgeCases) {
    Agent& host = MakePlacedAgent("host", Transform());
    Agent& target = MakePlacedAgent("target", Transform());
    LookAt().SetTargetAgent("target");
    // The rows that use this rest on its default bounds, -30 to 30 across and -20 to 35 up and
    // down. Changing those defaults changes the expected numbers below.
    const auto defaultWindow = Procedural_LookAt::Constraint();
    const auto wide = Window(-90, 90, -90, 90);
    // Expected values are the two angles, then their weights. An angle is clamped first, then
    // divided by the size of the bound on its side: 15 of 30 gives 0.5, and -10 against -20 gives
    // -0.5. Fixed offsets are added before the weight is taken, so 10 + 4 = 14 gives 14/30. A
    // bound of 0 leaves nothing to divide by, so those rows fix the weight at 1 for the upper
    // bound and 0 for the lower.
    const struct {
        const char* name;
        Vector3 target;
        std::vector<Procedural_LookAt::Constraint> constraints;
        float expected[4];
    } cases[] = {
        {"left edge of the default window", Toward(-30, 0), {defaultWindow}, {-30, 0, -1, 0}},
        {"half right, half down", Toward(15, -10), {defaultWindow}, {15, -10, 0.5f, -0.5f}},
        {"far left clamps into the window", Toward(-70, 50), {defaultWindow}, {-30, 35, -1, 1}},
        {"straight above", {0, 5, 0}, {wide}, {0, 90, 0, 1}},
        {"straight below", {0, -5, 0}, {wide}, {0, -90, 0, -1}},
        {"no constraints keep zero", Toward(40, 20), {}, {0, 0, 0, 0}},
        {"upper bound 0 gives weight 1", Toward(0, 10), {Window(-30, 0, -20, 35)}, {0, 10, 1, 10.0f / 35}},
        {"lower bound 0 gives weight 0", Toward(-20, -10), {Window(0, 30, 0, 35)}, {0, 0, 0, 0}},
        {"inside the second window", Toward(50, 0), {defaultWindow, Window(40, 60, -20, 20)}, {50, 0, 50.0f / 60, 0}},
        {"fixed offsets of the chosen window", Toward(10, 5), {Window(-30, 30, -20, 35, 4, -2)}, {14, 3, 14.0f / 30, 3.0f / 35}},
    };
    for (const bool bEnhanced : {false, true}) {
        SetEnhanced(bEnhanced);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (bEnhanced ? " (enhanced)" : " (basic)"));
            // The loop does not set the last angles back between rows, yet expects the full angle
            // after one solve. The enhanced pass therefore relies on a new instance not limiting
            // the step.
            Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
            target.GetNode()->SetWorldPosition(c.target);
            DCArray<Procedural_LookAt::Constraint> constraints;
            for (const auto& k : c.constraints)
                *constraints.AddElement() = k;
            LookAt().SetConstraints(constraints);
            const Result r = Solve(inst);
            // The row without constraints must pass here too: having a target makes the solve
            // succeed, even when no window lets the angles leave zero.
            ASSERT_TRUE(r.bSolved);
            EXPECT_NEAR(r.lr, c.expected[0], 1e-3f);
            EXPECT_NEAR(r.ud, c.expected[1], 1e-3f);
            EXPECT_NEAR(r.wLR, c.expected[2], 1e-4f);
            EXPECT_NEAR(r.wUD, c.expected[3], 1e-4f);
            // Compared exactly, because the look-at must remember the very weight it returned, not
            // one worked out again.
            EXPECT_EQ(LookAt().mLastLRWeight, r.wLR);
        }
    }
}

// The constraint override weight of the look-at's value pins the solve to
// the constraint of that index: a target inside the second window is
// clamped into the first when the first is pinned; a negative or
// non-finite weight lets both count again, and an index past the windows
// leaves the solve with none.
TEST_F(LookAtSolve, ConstraintOverrideWeightPinsTheSolve) {
    Agent& host = MakePlacedAgent("host", Transform());
    MakePlacedAgent("target", Transform(Quaternion::Identity, Toward(50, 0)));
    LookAt().SetTargetAgent("target");
    SetConstraints({Window(-30, 30, -20, 35), Window(40, 60, -20, 20)});
    Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
    // The weight is set on this value, while Solve goes to the look-at directly. The rows can only
    // pass if the setter hands the pin on to the look-at that both share.
    Procedural_LookAt_Value value;
    value.mpLookAt = &LookAt();
    // The weight's whole part is the index, so 1.9 picks window 1, and 2.0 lies past the indices 0
    // and 1. With window 0 pinned, 50 is clamped to 30 and weighs 30/30 = 1. The -1 row follows
    // pinned ones, which shows that a pin can be released. The last two weights have no int value,
    // so a bare cast could not handle them.
    const struct {
        const char* name;
        float weight;
        float lr;
        float wLR;
    } cases[] = {
        {"the first window", 0.0f, 30.0f, 1.0f},
        {"the second window, by its whole part", 1.9f, 50.0f, 50.0f / 60.0f},
        {"none pinned: inside the second", -1.0f, 50.0f, 50.0f / 60.0f},
        {"past the windows: none chosen", 2.0f, 0.0f, 0.0f},
        {"not a number pins nothing", std::nanf(""), 50.0f, 50.0f / 60.0f},
        {"huge: past the windows", 1e30f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        value.SetConstraintOverrideWeight(c.weight);
        const Result r = Solve(inst);
        ASSERT_TRUE(r.bSolved);
        EXPECT_NEAR(r.lr, c.lr, 1e-3f);
        EXPECT_NEAR(r.wLR, c.wLR, 1e-4f);
    }
}

// With a buffer angle of 90 degrees a second and a 0.1 s frame, each solve
// moves at most 9 degrees from the last.
TEST_F(LookAtSolve, BufferAngleLimitsEachStep) {
    SetEnhanced(true);
    Agent& host = MakePlacedAgent("host", Transform());
    MakePlacedAgent("target", Transform(Quaternion::Identity, Toward(40, -25)));
    LookAt().SetTargetAgent("target");
    SetConstraints({Window(-90, 90, -90, 90)});
    Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
    inst.mBufferAngle = 90.0f;
    // The steps below are worked out for this frame time, so another one should stop the test here
    // instead of failing row by row.
    ASSERT_NEAR(FrameTimer::GetFrameTime(), 0.1f, 1e-6f);
    // The axes are limited separately. In the third step up-down needs only 7 more degrees, from
    // -18 to -25, and arrives, while left-right still moves its full 9 to 27. The last step is 4
    // degrees, from 36 to 40.
    const float expected[][2] = {{9, -9}, {18, -18}, {27, -25}, {36, -25}, {40, -25}};
    for (const auto& step : expected) {
        const Result r = Solve(inst);
        ASSERT_TRUE(r.bSolved);
        EXPECT_NEAR(r.lr, step[0], 1e-3f);
        EXPECT_NEAR(r.ud, step[1], 1e-3f);
    }
    // The basic form has no rate limit.
    SetEnhanced(false);
    // The loop ended at 40 already, so without this reset the check would pass even if the basic
    // form were limited. From 0, a limited solve would give 9.
    LookAt().mLastLRAngle = 0;
    EXPECT_NEAR(Solve(inst).lr, 40.0f, 1e-3f);
}

// Only "cam" exactly means the camera's agent; any other text names an
// agent (names fold case). No target: false, outputs and memory untouched.
TEST_F(LookAtSolve, OnlyCamMeansTheCamera) {
    Agent& host = MakePlacedAgent("host", Transform());
    MakePlacedAgent("cam", Transform(Quaternion::Identity, Toward(20, 0)));
    Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
    SetConstraints({Window(-90, 90, -90, 90)});
    // The agent "cam" exists, so the first row fails only because that exact text is not looked up
    // as an agent. The next two fold to its name and find it; the last two match no agent.
    const struct {
        const char* name;
        bool bSolved;
    } cases[] = {{"cam", false}, {"Cam", true}, {"CAM", true}, {"cam ", false}, {"ca", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LookAt().SetTargetAgent(c.name);
        // -7 and the 123 below are marks no solve here produces, so finding them afterwards proves
        // that a failed solve wrote neither the memory nor the output.
        LookAt().mLastLRAngle = -7.0f;
        Result r;
        r.lr = 123.0f;
        r.bSolved = LookAt().ComputeLookAngles(&inst, r.lr, r.ud, r.wLR, r.wUD);
        EXPECT_EQ(r.bSolved, c.bSolved);
        EXPECT_NEAR(r.lr, c.bSolved ? 20.0f : 123.0f, 1e-3f);
        EXPECT_EQ(LookAt().mLastLRAngle, c.bSolved ? r.lr : -7.0f);
    }
}

} // namespace

namespace {

// The module's default keys; the host node comes from the preferences.
TEST_F(LookAtSolve, ModuleDefaults) {
    // The order matters: the second pass sets the preference and nothing in the loop takes it
    // back, so the pass without it has to come first.
    for (const char* hostNode : {"", "Head"}) {
        SCOPED_TRACE(hostNode);
        if (*hostNode)
            GetPreferences()->SetKeyValue(Symbol("Default LookAt Host Node"), String(hostNode));
        PropertySet set;
        Procedural_LookAt::BuildModuleProperties(set);
        String text;
        ASSERT_TRUE(set.GetKeyValue(Symbol("Host Agent Node"), text));
        EXPECT_STREQ(text.c_str(), hostNode);
        ASSERT_TRUE(set.GetKeyValue(Symbol("Target Agent Node"), text));
        EXPECT_STREQ(text.c_str(), "LookHere");
        // The flag, the increment and the stage start at values other than the expected ones, so a
        // read that reports success without writing is still caught.
        bool flag = false;
        ASSERT_TRUE(set.GetKeyValue(Symbol("Use Private Node"), flag));
        EXPECT_TRUE(flag);
        float increment = 0.0f;
        ASSERT_TRUE(set.GetKeyValue(Symbol("Maximum Per Second Angle Increment"), increment));
        EXPECT_EQ(increment, 300.0f);
        Procedural_LookAt::EnumLookAtComputeStage stage;
        stage.mVal = -1;
        ASSERT_TRUE(set.GetKeyValue(Symbol("Compute Stage"), stage));
        EXPECT_EQ(stage.mVal, Procedural_LookAt::EnumLookAtComputeStage::eDialogChoreLookAt);
        DCArray<Procedural_LookAt::Constraint> constraints;
        ASSERT_TRUE(set.GetKeyValue(Symbol("Constraints"), constraints));
        ASSERT_EQ(constraints.GetSize(), 1);
        EXPECT_EQ(constraints[0], (Procedural_LookAt::Constraint{30, -30, 35, -20, 0, 0}));
    }
}

} // namespace

namespace {

// "Look-at Active" off with a fade of one second: the rotation value's
// contribution falls by a tenth per 0.1 s frame, then it counts for
// nothing; back on, it rises the same way.
TEST_F(LookAtSolve, FadeIsLinearInSceneTime) {
    Procedural_LookAt_Value value;
    Procedural_LookAt_InstanceData& inst = FaceTarget(value);
    ASSERT_NEAR(FrameTimer::GetFrameTime(), 0.1f, 1e-6f);
    const float full = 1.0f;
    // Nothing else in the test moves the fade on, so each call stands for one frame. A fresh
    // record per call keeps earlier contributions out of the reading.
    const auto contribution = [&] {
        ComputedValue<Transform> record;
        value.ComputeValue(&record, inst.mpController, 0.0f, &full);
        return record.mRotContribution;
    };
    EXPECT_EQ(contribution(), 1.0f);
    inst.SetActive(false);
    // The first reading after the switch is still 1, the tenth is about 0.1, and the eleventh,
    // below the loop, is 0. The steps allow rounding error, but the end must be exactly 0.
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_NEAR(contribution(), 1.0f - 0.1f * float(frame), 1e-4f) << frame;
    EXPECT_EQ(contribution(), 0.0f);
    EXPECT_TRUE(inst.IsFadedOut());
    // Switched on only after the fade has run out, so the rise starts from 0 and takes another ten
    // readings before the eleventh gives exactly 1.
    inst.SetActive(true);
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_NEAR(contribution(), 0.1f * float(frame), 1e-4f) << frame;
    EXPECT_EQ(contribution(), 1.0f);
}

} // namespace
