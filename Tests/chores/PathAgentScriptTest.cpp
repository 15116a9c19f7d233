// The PathAgent functions from Lua (lua/path_agent.lua) on agents that walk
// a strip of three unit cells: "walker" (with its path settings and the
// strip as its walk boxes) starts at (0.4, 0, 0.5); "post" stands at
// (2, 0, 3) with no path settings; "door" at (1, 0, 3), turned to face +X,
// is used from +X at radius 0.25; "stray" has no walk boxes. The frames in
// between run the controllers, the animation managers (which place the
// walkers) and the periodic objects (the path movers among them) as the game
// frame does.

#include "../scene/WalkBoxesTestSupport.h"
#include "ChoresScriptFixture.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/PathMover.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/scene/SceneScriptLibrary.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace PathAgentScriptTest {

using WalkBoxesTestSupport::ExpectNear;

class PathAgentScripts : public ChoresScriptFixture {
protected:
    void SetUp() override {
        ChoresScriptFixture::SetUp();

        // Cells x = 0, 1, 2 of z in [0, 1]: triangles 2x and 2x + 1 each.
        std::vector<Vector3> verts;
        std::vector<WalkBoxesTestSupport::Corners> tris;
        for (int z = 0; z <= 1; ++z) {
            for (int x = 0; x <= 3; ++x)
                verts.push_back(Vector3(float(x), 0, float(z)));
        }
        for (int32_t x = 0; x < 3; ++x)
            tris.push_back({x, x + 4, x + 1}), tris.push_back({x + 5, x + 1, x + 4});
        WalkBoxesTestSupport::BuildMesh(mFloor, verts, tris);
        mhFloor = mHeld.Hold("strip.wbox", &mFloor);

        Agent& walker = MakeAgent("walker", Vector3(0.4f, 0, 0.5f));
        walker.GetAgentProperties()->SetKeyValue<Handle<WalkBoxes>>(Symbol("Walk Animator - Walk Boxes"), mhFloor);
        walker.GetNode()->GetOrCreateObjData<PathTo>()->mRadius = 0.5f;
        MakeAgent("post", Vector3(2, 0, 3));
        Agent& door = MakeAgent("door", Vector3(1, 0, 3));
        door.GetNode()->LookAt(Vector3(2, 0, 3));
        PathTo* const doorUse = door.GetNode()->GetOrCreateObjData<PathTo>();
        doorUse->mRadius = 0.25f;
        doorUse->mUseDir = Vector3(0, 0, 1);   // its own +Z, world +X
        MakeAgent("stray", Vector3(5, 0, 5));
    }

    void TearDown() override {
        DestroyAgents();
        Periodic::UpdateAll(kStep);   // ends the walks of the movers that went
        FrameTimer::Reset();
        ChoresScriptFixture::TearDown();
    }

    static constexpr float kStep = 0.1f;

    // Game frames of kStep for `seconds`: controllers, mixing, periodic
    // objects; then the mixing of the frame after, which places the walkers
    // where the last step took them.
    static void Frames(float seconds) {
        for (int frame = 0; frame < int(std::lround(seconds / kStep)); ++frame) {
            FrameTimer::UpdateWithElapsed(kStep);
            PlaybackController::UpdateAll(kStep, kStep);
            AnimationManager::UpdateAll(AnimationManager::kPartsAllButSkeleton);
            Mover::UpdateAll();
            Periodic::UpdateAll(kStep);
        }
        AnimationManager::UpdateAll(AnimationManager::kPartsAllButSkeleton);
        Mover::UpdateAll();
    }

    static Agent* Named(const char* name) { return Agent::FindAgent(Symbol(name)).Get(); }

    WalkBoxes mFloor;
    // Outlives the agents that walk with it.
    Animation mWalkAnimation;
    HandleBase mhFloor;
};

TEST_F(PathAgentScripts, EveryFunctionFromLua) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("path_agent.lua"));
    // The case file leaves the walker on a path from (0.4, 0, 0.5) to (2.6, 0, 0.5).
    mFloor.SetTriEnabled(3, false);
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(PathAgentIsBlocked('walker'), true)"));
    mFloor.SetTriEnabled(3, true);
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(PathAgentIsBlocked('walker'), false)"));
    // Walk boxes that can no longer be had block nothing.
    mFloor.SetTriEnabled(3, false);
    mHeld.Release();
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(PathAgentIsBlocked('walker'), false)"));
    ASSERT_TRUE(ScriptTest::RunLua("PathAgentSetMaxPathLength('walker', 7)"));
    float length = 0.0f;
    ASSERT_TRUE(Named("walker")->GetAgentProperties()->GetKeyValue<float>(PathTo::MaxPathLengthKey(), length));
    EXPECT_EQ(length, 7.0f);
}

// Without a forward animation the speed is 1: a second at scale 0.5 then a
// second at scale 1 take the walker 1.5 along; it is stopped there, and the
// 1.5 walked join "Distance Traveled".
TEST_F(PathAgentScripts, WalksAtTheScaledSpeedAndStopsWhereItIs) {
    ASSERT_TRUE(ScriptTest::RunLua(R"lua(
        PathAgentSetSpeedScale("walker", 0.5)
        expect_eq(type(PathAgentTo("walker", Vector(2.9, 0, 0.5))), "table")
    )lua"));
    Frames(1.0f);   // 0.5 along
    ExpectNear(Named("walker")->GetWorldPosition(), Vector3(0.9f, 0, 0.5f));
    ASSERT_TRUE(ScriptTest::RunLua(R"lua(
        PathAgentSetSpeedScale("walker", 1)
        expect_near(PathAgentGetPathDistanceRemaining("walker"), 2.0, 1e-4)
    )lua"));
    Frames(1.0f);   // 1.0 more
    ExpectNear(Named("walker")->GetWorldPosition(), Vector3(1.9f, 0, 0.5f));
    ASSERT_TRUE(ScriptTest::RunLua(R"lua(
        PathAgentStop("walker")
        expect_eq(PathAgentIsPathing("walker"), false)
        expect_eq(PathAgentGetPathDistanceRemaining("walker"), 0)
    )lua"));
    Frames(1.0f);
    ExpectNear(Named("walker")->GetWorldPosition(), Vector3(1.9f, 0, 0.5f));
    float traveled = 0.0f;
    ASSERT_TRUE(Named("walker")->GetAgentProperties()->GetKeyValue<float>(PathTo::DistanceTraveledKey(), traveled));
    EXPECT_NEAR(traveled, 1.5f, 1e-4f);
}

// A script thread that walks and waits resumes when the walker arrives; one
// that waits on a walker that is not walking goes on at once.
TEST_F(PathAgentScripts, WaitingThreadsResumeOnArrival) {
    ASSERT_TRUE(ScriptTest::RunLua(R"lua(
        arrived = false
        idleWaitDone = false
        ThreadStart(function()
            PathAgentToAndWait("walker", Vector(2.4, 0, 0.5))
            arrived = true
            arrivedAt = AgentGetWorldPos("walker")
        end)
        ThreadStart(function() PathAgentWait("post") idleWaitDone = true end)
        ThreadStart(function() PathAgentToAndWait("stray", Vector(1, 0, 1)) strayDone = true end)
    )lua"));
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(arrived, false) expect_eq(idleWaitDone, true) expect_eq(strayDone, true)"));
    Frames(1.5f);   // 1.5 of 2.0 at speed 1
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(arrived, false) expect_eq(PathAgentIsPathing('walker'), true)"));
    Frames(1.5f);
    // The waiting thread goes on at the next pass over the threads.
    ScriptManager::UpdateThreads(ScriptManager::GetLuaState());
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(arrived, true) expect_eq(PathAgentIsPathing('walker'), false)"));
    // The thread found the walker already at the end.
    ASSERT_TRUE(ScriptTest::RunLua("expect_near(arrivedAt.x, 2.4, 1e-4) expect_near(arrivedAt.z, 0.5, 1e-4)"));
    ExpectNear(Named("walker")->GetWorldPosition(), Vector3(2.4f, 0, 0.5f));

    // A walk stopped from another thread ends the wait too.
    ASSERT_TRUE(ScriptTest::RunLua(R"lua(
        stopped = false
        ThreadStart(function() PathAgentToAndWait("walker", Vector(0.5, 0, 0.5)) stopped = true end)
        PathAgentStop("walker")
        expect_eq(stopped, false)
    )lua"));
    ScriptManager::UpdateThreads(ScriptManager::GetLuaState());
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(stopped, true)"));

    // A walker destroyed mid-walk: its waiting thread goes on at the next
    // pass, not while the agent is torn down.
    ASSERT_TRUE(ScriptTest::RunLua(R"lua(
        gone = false
        ThreadStart(function() PathAgentToAndWait("walker", Vector(0.5, 0, 0.5)) gone = true end)
    )lua"));
    Agent::DestroyAgent(mAgents.front());
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(gone, false)"));
    ScriptManager::UpdateThreads(ScriptManager::GetLuaState());
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(gone, true)"));
}

// The distance a frame takes the walker along is the frame's step times
// the speed scale times the speed: the forward animation's "relativeNode" z
// velocity when the walker's walk animator has one, else 1. The rows with a
// walk animator come last: it stays.
TEST_F(PathAgentScripts, WalkersTravelAtTheForwardAnimationsSpeed) {
    Agent* const walker = Named("walker");
    const struct {
        float forwardZ;   // 0: no walk animator
        float scale;
        float seconds;
        float along;
    } cases[] = {
        {0.0f, 1.0f, 0.5f, 0.5f},
        {0.0f, 2.0f, 0.5f, 1.0f},
        {1.8f, 1.0f, 0.5f, 0.9f},
        {1.8f, 0.5f, 0.5f, 0.45f},
        {2.0f, 1.0f, 1.0f, 2.0f},
        {-1.0f, 1.0f, 0.5f, 0.0f},   // backwards: the walker stays
    };
    Animation& walk = mWalkAnimation;
    walk.mLength = 1.0f;
    auto* const velocity = static_cast<SingleValue<Transform>*>(
        walk.AddAnimatedValue(std::make_unique<SingleValue<Transform>>(Symbol("relativeNode"), Transform())));
    AnimOrChore forward;
    forward.mhAnim = Handle<Animation>(mHeld.Hold("walk.anm", &walk));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forwardZ << " " << c.scale << " " << c.seconds);
        if (c.forwardZ != 0.0f) {
            velocity->SetValue(Transform(Quaternion(), Vector3(0, 0, c.forwardZ)));
            ASSERT_NE(WalkAnimator::AttachToAgent(walker), nullptr);
            walker->GetAgentProperties()->SetKeyValue(Symbol("Walk Animation - Forward"), forward);
            walker->GetAgentProperties()->CallModifiedKeyCallbacks(true);
        }
        walker->GetNode()->SetWorldPosition(Vector3(0.4f, 0, 0.5f));
        ASSERT_TRUE(ScriptTest::RunLua("PathAgentTo('walker', Vector(2.9, 0, 0.5))"));
        ASSERT_TRUE(ScriptTest::RunLua("PathAgentSetSpeedScale('walker', " + std::to_string(c.scale) + ")"));
        Frames(c.seconds);
        ExpectNear(walker->GetWorldPosition(), Vector3(0.4f + c.along, 0, 0.5f));
        EXPECT_FLOAT_EQ(PathMover::Find(walker)->mSpeed, c.forwardZ != 0.0f ? c.forwardZ : 1.0f);
        ASSERT_TRUE(ScriptTest::RunLua("PathAgentStop('walker')"));
    }
}

// The forward animation's velocity is read at a clock the walk moves by each
// frame's step, and by nothing else: a walk going 1 a second until 0.45 s
// and 3 after takes the walker 4 x 0.1 + 0.3 in five frames of 0.1 s.
TEST_F(PathAgentScripts, TheForwardVelocityFollowsTheWalksClock) {
    Agent* const walker = Named("walker");
    Animation& walk = mWalkAnimation;
    walk.mLength = 1.0f;
    auto track = std::make_unique<KeyframedValue<Transform>>(Symbol("relativeNode"));
    track->AddSample(0.0f, Transform(Quaternion(), Vector3(0, 0, 1)), eTangentStepped);
    track->AddSample(0.45f, Transform(Quaternion(), Vector3(0, 0, 3)), eTangentStepped);
    walk.AddAnimatedValue(std::move(track));
    AnimOrChore forward;
    forward.mhAnim = Handle<Animation>(mHeld.Hold("walk.anm", &walk));
    ASSERT_NE(WalkAnimator::AttachToAgent(walker), nullptr);
    walker->GetAgentProperties()->SetKeyValue(Symbol("Walk Animation - Forward"), forward);
    walker->GetAgentProperties()->CallModifiedKeyCallbacks(true);
    ASSERT_TRUE(ScriptTest::RunLua("PathAgentTo('walker', Vector(2.9, 0, 0.5))"));
    Frames(0.5f);
    ExpectNear(walker->GetWorldPosition(), Vector3(1.1f, 0, 0.5f));
    ASSERT_TRUE(ScriptTest::RunLua("PathAgentStop('walker')"));
}

// A walk ends at the path's end or after the walker's "Max Path Length",
// whichever comes first; the distance walked joins what "Distance Traveled"
// held; with pathing off no walk starts and the walker stays.
TEST_F(PathAgentScripts, WalksEndAtTheirLimitAndCountTheDistance) {
    Agent* const walker = Named("walker");
    PropertySet* const properties = walker->GetAgentProperties();
    const struct {
        const char* name;
        bool bPathing;
        float maxPathLength;
        float traveledBefore;
        float endX;
        float traveledAfter;
    } cases[] = {
        {"the path's end", true, 1000.0f, 0.0f, 2.9f, 2.5f},
        {"the max path length", true, 1.0f, 10.0f, 1.4f, 11.0f},
        {"pathing off", false, 1000.0f, 3.0f, 0.4f, 3.0f},
    };
    PathTo* const settings = PathTo::FindForAgent(walker);
    ASSERT_NE(settings, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        walker->GetNode()->SetWorldPosition(Vector3(0.4f, 0, 0.5f));
        settings->mEnablePathing = c.bPathing;
        settings->mMaxPathLength = c.maxPathLength;
        settings->mDistanceTraveled = c.traveledBefore;
        properties->SetKeyValue<float>(PathTo::DistanceTraveledKey(), c.traveledBefore);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_eq(PathAgentTo('walker', Vector(2.9, 0, 0.5)) ~= nil, ") +
                                       (c.bPathing ? "true" : "false") + ")"));
        Frames(3.0f);
        ASSERT_TRUE(ScriptTest::RunLua("expect_eq(PathAgentIsPathing('walker'), false)"));
        ExpectNear(walker->GetWorldPosition(), Vector3(c.endX, 0, 0.5f));
        float traveled = 0.0f;
        ASSERT_TRUE(properties->GetKeyValue<float>(PathTo::DistanceTraveledKey(), traveled));
        EXPECT_NEAR(traveled, c.traveledAfter, 1e-4f);
    }
}

// Facing turns about the vertical only; a point straight above leaves the
// agent as it is; matching takes the other agent's whole transform.
TEST_F(PathAgentScripts, FacingAndMatching) {
    Agent* const walker = Named("walker");
    const struct {
        const char* call;
        Vector3 forward;
    } cases[] = {
        {"PathAgentFacePos('walker', Vector(0.4, 7, 3))", {0, 0, 1}},
        {"PathAgentFacePos('walker', Vector(1.4, -2, 0.5))", {1, 0, 0}},
        {"PathAgentFacePos('walker', Vector(0.4, 9, 0.5))", {1, 0, 0}},   // straight above
        {"PathAgentFaceAgent('walker', 'post')", Vector3(1.6f, 0, 2.5f).Normalized()},
        {"PathAgentFaceCamera('walker')", Vector3(1.6f, 0, 2.5f).Normalized()},   // no camera
        {"PathAgentFaceAgent('walker', 'nobody')", Vector3(1.6f, 0, 2.5f).Normalized()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_no_report('ScriptError', function() ") + c.call + " end)"));
        ExpectNear(walker->GetWorldRotation().Rotate(Vector3(0, 0, 1)), c.forward);
        ExpectNear(walker->GetWorldPosition(), Vector3(0.4f, 0, 0.5f));
    }
    ASSERT_TRUE(ScriptTest::RunLua("PathAgentMatchAgent('walker', 'door')"));
    ExpectNear(walker->GetWorldPosition(), Vector3(1, 0, 3));
    ExpectNear(walker->GetWorldRotation().Rotate(Vector3(0, 0, 1)), Vector3(1, 0, 0));
}

// A walking agent turns toward the path's direction (+X here) by a frame's
// share: the frame's step times the walk animator's "Turn Dampen" (12.5
// without a walk animator), at most all the way; from facing +Z, half the
// way is 45 degrees. The walk's start places the walker at once. The rows
// with a walk animator come last: it stays.
TEST_F(PathAgentScripts, WalkersTurnTowardThePathByTheFramesShare) {
    Agent* const walker = Named("walker");
    const float half = std::sqrt(0.5f);
    const struct {
        float frameStep;
        float turnDampen;   // 0: no walk animator
        Vector3 forward;
    } cases[] = {
        {0.0f, 0.0f, {0, 0, 1}},
        {0.04f, 0.0f, {half, 0, half}},
        {0.08f, 0.0f, {1, 0, 0}},
        {0.1f, 0.0f, {1, 0, 0}},
        {0.04f, 25.0f, {1, 0, 0}},
        {0.02f, 25.0f, {half, 0, half}},
        {0.04f, 6.25f, Vector3(std::sin(0.25f * 1.5707964f), 0, std::cos(0.25f * 1.5707964f))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameStep << " " << c.turnDampen);
        if (c.turnDampen > 0.0f) {
            ASSERT_NE(WalkAnimator::AttachToAgent(walker), nullptr);
            walker->GetAgentProperties()->SetKeyValue<float>(Symbol("Turn Dampen"), c.turnDampen);
            walker->GetAgentProperties()->CallModifiedKeyCallbacks(true);
            ASSERT_EQ(WalkAnimator::Find(walker)->GetTurnDampen(), c.turnDampen);
        }
        walker->GetNode()->SetLocalRotation(Quaternion());
        FrameTimer::UpdateWithElapsed(c.frameStep);
        ASSERT_TRUE(ScriptTest::RunLua("PathAgentTo('walker', Vector(2.9, 0, 0.5))"));
        AnimationManager::UpdateAll(AnimationManager::kPartsAllButSkeleton);
        Mover::UpdateAll();
        ExpectNear(walker->GetWorldRotation().Rotate(Vector3(0, 0, 1)), c.forward);
        ExpectNear(walker->GetWorldPosition(), Vector3(0.4f, 0, 0.5f));
        ASSERT_TRUE(ScriptTest::RunLua("PathAgentStop('walker')"));
    }
}

} // namespace
