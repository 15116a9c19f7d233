// Ballistic movements: the ground impact, paths worked out by hand, bounces,
// the finish and its callbacks, stop and stop-all, refusals, callbacks that
// destroy or stop what the periodic pass is stepping, and the Physics script
// functions from Lua.
//
// Frames here are 100 ms. The field holds Ball, Rock and Stone at the origin
// of their scene, so local positions are world positions.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/core/Periodic.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PhysicsMovement.h"
#include "GameEngine/script/ScriptManager.h"
#include "../support/JoinedText.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using MathExpect::ExpectNear;
using Physics::Course;

constexpr uint32_t kFrameMs = 100;

TEST(PhysicsGround, ImpactTimesWorkedOutByHand) {
    const struct {
        const char* what;
        float height, velocity, acceleration;
        float impact;
    } cases[] = {
        {"dropped from 4.9 under gravity", 4.9f, 0, -9.8f, 1.0f},
        {"thrown up at 9.8 from the ground", 0, 9.8f, -9.8f, 2.0f},
        {"thrown up at 4.9 from 1.225", 1.225f, 4.9f, -9.8f, 1.20710678f},
        {"falling at 1 from 2 without acceleration: -y / v", 2, -1, 0, 2.0f},
        {"rising without acceleration never lands", 2, 1, 0, -1},
        {"at rest on the ground", 0, 0, 0, -1},
        {"on the ground moving down: only the present impact", 0, -1, -9.8f, -1},
        {"below the ground, no real root", -1, 0, -9.8f, -1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Physics::GroundImpactTime(c.height, c.velocity, c.acceleration), c.impact, 1e-5f) << c.what;
}

class PhysicsMovement : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "thing.prop"));
        ASSERT_TRUE(WriteField("field"));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(Lua(R"lua(
            done_log = {}
            function note(text) done_log[#done_log + 1] = text end
            function TakeDone()
                local text = table.concat(done_log, " ")
                done_log = {}
                return text
            end
            PhysicsSetDoneMovingCallback(function(name) note(name) end)
            SceneOpen('field', nil)
        )lua"));
        RunFrames(2);
        mpBall = Agent::FindAgent(Symbol("Ball"));
        mpRock = Agent::FindAgent(Symbol("Rock"));
        mpStone = Agent::FindAgent(Symbol("Stone"));
        ASSERT_TRUE(mpBall && mpRock && mpStone);
    }

    // A scene of Ball, Rock and Stone at its origin.
    bool WriteField(const std::string& name) const {
        SceneTest::SceneLayout field;
        field.mName = name + ".scene";
        field.mAgents = {{"Ball", {"thing.prop"}, {}, {}, {}},
                         {"Rock", {"thing.prop"}, {}, {}, {}},
                         {"Stone", {"thing.prop"}, {}, {}, {}}};
        return SceneTest::WriteSceneFile(GameFolder(), field);
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "physics_test.lua"); }
    static void Frames(int count) { RunFrames(count, kFrameMs); }

    static std::string TakeDone() {
        const std::vector<String> log = ScriptManager::ExecuteText(String("return TakeDone()"));
        return log.size() == 1 ? std::string(log[0].c_str()) : std::string("?");
    }

    static Vector3 PositionOf(const Ptr<Agent>& agent) { return agent->GetNode()->GetLocalTransform().mTrans; }
    static void Place(const Ptr<Agent>& agent, const Vector3& position) {
        agent->GetNode()->SetLocalPosition(position);
    }

    static Course Thrown(bool bGravity) {
        Course course;
        course.mbUseGravity = bGravity;
        return course;
    }
    static Course Bouncing(Physics::StopMode mode, float factor) {
        Course course;
        course.mStopMode = mode;
        course.mbBounce = true;
        course.mBounceFactor = factor;
        return course;
    }

    Ptr<Agent> mpBall;
    Ptr<Agent> mpRock;
    Ptr<Agent> mpStone;
};

// Each row starts the ball from its start point and checks it after some
// frames of 100 ms; rows that finish run a frame past their time, as the
// clock's sum of tenths may fall just short of it.
TEST_F(PhysicsMovement, PathsWorkedOutByHand) {
    const struct {
        const char* what;
        Vector3 start;
        std::function<bool(const Ptr<Agent>&)> launch;
        int frames;
        Vector3 expected;
        bool bMoving;
    } cases[] = {
        {"to (4, 0, 0) by time 2 with gravity: (2, 9.8, 0) at first, the peak 4.9 after a second", {0, 0, 0},
         [](const Ptr<Agent>& a) { return Physics::StartByTime(a, {4, 0, 0}, 2, Thrown(true)); }, 10, {2, 4.9f, 0},
         true},
        {"straight by time 1, half way after half a second", {1, 2, 3},
         [](const Ptr<Agent>& a) { return Physics::StartByTime(a, {3, 2, -1}, 1, Thrown(false)); }, 5, {2, 2, 1},
         true},
        {"the scene at half speed: a quarter of the way after half a second", {1, 2, 3},
         [](const Ptr<Agent>& a) {
             a->GetScene()->SetTimeScale(0.5f);
             return Physics::StartByTime(a, {3, 2, -1}, 1, Thrown(false));
         },
         5, {1.5f, 2, 2}, true},
        {"by speed 5 over a distance of 5", {0, 0, 0},
         [](const Ptr<Agent>& a) { return Physics::StartBySpeed(a, {3, 4, 0}, 5, Thrown(false)); }, 5, {1.5f, 2, 0},
         true},
        {"free: velocity (1, 0, 0), acceleration (0, 2, 0), 0.3 s into 0.5", {0, 0, 0},
         [](const Ptr<Agent>& a) { return Physics::Start(a, {1, 0, 0}, {0, 2, 0}, 0.5f, Course()); }, 3,
         {0.3f, 0.09f, 0}, true},
        {"free: finished at its time, the last step cut to it", {0, 0, 0},
         [](const Ptr<Agent>& a) { return Physics::Start(a, {1, 0, 0}, {0, 2, 0}, 0.5f, Course()); }, 6,
         {0.5f, 0.25f, 0}, false},
        {"dropped from 4.9 bouncing at 0.5: lands at 1 s, up at 4.9, 1.225 high at 1.5 s", {0, 4.9f, 0},
         [](const Ptr<Agent>& a) {
             return Physics::Start(a, {0, 0, 0}, {0, Physics::kGravity, 0}, 0, Bouncing(Physics::eStopAtRest, 0.5f));
         },
         15, {0, 1.225f, 0}, true},
        {"impacts less than 0.1 s apart keep their height: from 0.0245, landing after 0.0707 s and every "
         "0.1414 s, 0.0808 s into its seventh hop at 1 s",
         {0, 0.0245f, 0},
         [](const Ptr<Agent>& a) {
             return Physics::Start(a, {0, 0, 0}, {0, Physics::kGravity, 0}, 2, Bouncing(Physics::eStopAfterTime, 0.5f));
         },
         10, {0, 0.024005f, 0}, true},
        {"no vertical acceleration: lands at -y / v = 2 s, back up to 1 at 3 s", {0, 2, 0},
         [](const Ptr<Agent>& a) {
             return Physics::Start(a, {0, -1, 0}, {0, 0, 0}, 3, Bouncing(Physics::eStopAfterTime, 1));
         },
         31, {0, 1, 0}, false},
        {"a bounce factor of 0 leaves it on the ground, sliding", {0, 0.49f, 0},
         [](const Ptr<Agent>& a) {
             return Physics::Start(a, {1, 0, 0}, {0, Physics::kGravity, 0}, 1, Bouncing(Physics::eStopAfterTime, 0));
         },
         11, {1, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Physics::StopAll(false);
        mpBall->GetScene()->SetTimeScale(1.0f);
        Place(mpBall, c.start);
        ASSERT_TRUE(c.launch(mpBall));
        Frames(c.frames);
        ExpectNear(PositionOf(mpBall), c.expected, 1e-4f);
        if (c.bMoving)
            ExpectNear(Physics::GetPosition(mpBall.Get()), c.expected, 1e-4f);
        EXPECT_EQ(Physics::IsMoving(mpBall.Get()), c.bMoving);
        EXPECT_EQ(TakeDone(), c.bMoving ? "" : "Ball");
    }
}

// The arrival frame: not before the time, then exactly on the target, with
// one callback naming the agent.
TEST_F(PhysicsMovement, AThrowToAPointByTimeArrivesExactly) {
    ASSERT_TRUE(Physics::StartByTime(mpBall, {4, 0, 0}, 2, Thrown(true)));
    int frames = 0;
    while (Physics::IsMoving(mpBall.Get()) && frames < 30) {
        EXPECT_NE(PositionOf(mpBall), Vector3(4, 0, 0)) << "frame " << frames;
        Frames(1);
        ++frames;
    }
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 21) << "the frame where the elapsed time reaches 2";
    EXPECT_EQ(PositionOf(mpBall), Vector3(4, 0, 0));
    EXPECT_EQ(TakeDone(), "Ball");
    Frames(3);
    EXPECT_EQ(TakeDone(), "");
    EXPECT_EQ(Physics::GetPosition(mpBall.Get()), Vector3(0, 0, 0)) << "no movement, no position";
}

TEST_F(PhysicsMovement, RefusedAndEmptyStarts) {
    EXPECT_FALSE(Physics::StartByTime(mpBall, {1, 0, 0}, 0, Course()));
    EXPECT_FALSE(Physics::StartByTime(mpBall, {1, 0, 0}, -1, Course()));
    EXPECT_FALSE(Physics::StartBySpeed(mpBall, {1, 0, 0}, 0, Course()));
    EXPECT_FALSE(Physics::StartByTime(Ptr<Agent>(), {1, 0, 0}, 1, Course()));
    EXPECT_FALSE(Physics::IsMoving(mpBall.Get()));

    // The same spot: by speed leaves a running movement alone; by time stops
    // it, silently.
    ASSERT_TRUE(Physics::StartByTime(mpBall, {1, 0, 0}, 1, Course()));
    EXPECT_FALSE(Physics::StartBySpeed(mpBall, {0, 0, 0}, 1, Course()));
    EXPECT_TRUE(Physics::IsMoving(mpBall.Get()));
    EXPECT_FALSE(Physics::StartByTime(mpBall, {0, 0, 0}, 1, Course()));
    EXPECT_FALSE(Physics::IsMoving(mpBall.Get()));
    Frames(1);
    EXPECT_EQ(TakeDone(), "");
}

// A step with no time never counts as rest: a movement started in the
// frame (before the periodic pass) would otherwise end at once.
TEST_F(PhysicsMovement, TheRestTestSkipsAStepWithoutTime) {
    Course atRest;
    atRest.mStopMode = Physics::eStopAtRest;
    ASSERT_TRUE(Physics::Start(mpBall, {1, 0, 0}, {0, 0, 0}, 0, atRest));
    Periodic::UpdateAll(0.016f);
    EXPECT_TRUE(Physics::IsMoving(mpBall.Get()));
    Frames(1);
    EXPECT_TRUE(Physics::IsMoving(mpBall.Get())) << "0.1 per step is not rest";
    ASSERT_TRUE(Physics::Start(mpRock, {0.05f, 0, 0}, {0, 0, 0}, 0, atRest));
    Frames(1);
    EXPECT_FALSE(Physics::IsMoving(mpRock.Get())) << "0.005 per step is";
    EXPECT_EQ(TakeDone(), "Rock");
}

TEST_F(PhysicsMovement, StopAndStopAll) {
    for (const Ptr<Agent>* agent : {&mpBall, &mpRock, &mpStone})
        ASSERT_TRUE(Physics::StartByTime(*agent, {10, 0, 0}, 5, Course()));
    // A new movement replaces the old one silently.
    ASSERT_TRUE(Physics::StartByTime(mpStone, {0, 10, 0}, 5, Course()));
    EXPECT_EQ(TakeDone(), "");

    Physics::Stop(mpRock.Get(), false);
    const std::vector<Ptr<Agent>>& moving = Physics::GetMovingAgents();
    ASSERT_EQ(moving.size(), 2u);
    EXPECT_EQ(moving[0], mpBall) << "the others keep their order";
    EXPECT_EQ(moving[1], mpStone);
    EXPECT_EQ(TakeDone(), "");
    Physics::Stop(mpRock.Get(), true);
    EXPECT_EQ(TakeDone(), "") << "not moving: nothing to finish";

    Physics::StopAll(true);
    EXPECT_EQ(TakeDone(), "Stone Ball") << "each once, the last started first";
    EXPECT_TRUE(Physics::GetMovingAgents().empty());
    ASSERT_TRUE(Physics::StartByTime(mpBall, {10, 0, 0}, 5, Course()));
    Physics::Stop(mpBall.Get(), true);
    EXPECT_EQ(TakeDone(), "Ball");
    EXPECT_FALSE(Physics::IsMoving(mpBall.Get()));
}

// Done callbacks that destroy agents, stop movements, start new ones or
// close every scene while the periodic pass steps the states. Ball, Rock and
// Stone finish in one frame; the newest state steps first.
TEST_F(PhysicsMovement, CallbacksMayChangeWhatThePassSteps) {
    const struct {
        const char* what;
        const char* onDone;
        const char* log;
        bool bBallMovesAgain;
    } cases[] = {
        {"the first done destroys the next", "if name == 'Stone' then SceneDeleteAgent(AgentGetScene('Rock'), 'Rock') end",
         "Stone Ball", false},
        {"the first done stops every movement with callbacks",
         "if name == 'Stone' then PhysicsStopAllMovingAgents(true) end", "Stone Rock Ball", false},
        {"every done stops every movement with callbacks", "PhysicsStopAllMovingAgents(true)", "Stone Rock Ball",
         false},
        {"a done starts a new movement for its own agent",
         "if name == 'Ball' then PhysicsMoveAgentToByTime('Ball', Vector(0, 9, 0), 1, true, false) end",
         "Stone Rock Ball", true},
        {"the first done closes every scene", "if name == 'Stone' then SceneRemoveAll() end", "Stone", false},
    };
    ASSERT_TRUE(Lua("function on_done() end PhysicsSetDoneMovingCallback(function(name) on_done(name) end)"));
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A scene of its own each time: deleting an agent takes its record.
        const std::string field = "field" + std::to_string(++number);
        ASSERT_TRUE(WriteField(field));
        ASSERT_TRUE(Lua("SceneRemoveAll() SceneOpen('" + field + "', nil)"));
        Frames(2);
        ASSERT_TRUE(Lua(std::string("function on_done(name) ") + c.onDone + " end"));
        TakeDone();
        for (const char* name : {"Ball", "Rock", "Stone"})
            ASSERT_TRUE(Physics::StartByTime(Agent::FindAgent(Symbol(name)), {1, 0, 0}, 0.1f, Course()));
        // All three finish in the same frame: the first, or the second when
        // the clock's difference rounds below a tenth.
        Frames(2);
        // Every registered callback runs: the noting one, then this case's.
        EXPECT_EQ(TakeDone(), c.log);
        EXPECT_EQ(Physics::IsMoving(Agent::FindAgent(Symbol("Ball")).Get()), c.bBallMovesAgain);
        ASSERT_TRUE(Lua("function on_done() end"));
        Physics::StopAll(false);
    }
}

// The Physics script functions as a game calls them (lua/physics_functions.lua):
// argument forms, reports and refusals, stops and their callbacks at once,
// then movements over frames as a table of cases, 15 frames each.
TEST_F(PhysicsMovement, ScriptFunctionsFromLua) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("frame_cases.lua"));
    ASSERT_TRUE(ScriptTest::RunLuaFile("physics_functions.lua"));
    const std::vector<String> count = ScriptManager::ExecuteText(String("return physics_frame_cases.count"));
    ASSERT_EQ(count.size(), 1u);
    const int rows = std::stoi(count[0].c_str());
    for (int i = 1; i <= rows; ++i) {
        const std::string row = TestText::Joined("(", std::to_string(i), ")");
        ASSERT_TRUE(Lua("physics_frame_cases.request" + row));
        Frames(15);
        EXPECT_TRUE(Lua("physics_frame_cases.check" + row)) << "row " << i;
    }
}

}  // namespace
