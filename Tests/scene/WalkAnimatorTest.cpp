// The walk animator on an agent of an open scene: made by the module's
// attach step, settings from the agent's keys, the frame's walk (rate,
// fades, teleports, frozen scenes), the idles' starts, the priorities and the
// walk boxes' lock.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the walk animator on a live agent, by changing the agent's keys or calling the animator
// directly and reading back its controllers, child agents or lock counts. The walker's set
// inherits the module's set, so opening the scene makes its animator, and SetKeys then changes
// keys and runs their callbacks, which is how settings arrive. Table tests run their rows in order
// on one agent, so a row can start from what the row before it left. The last test uses no engine
// and works on an animator without an agent.
constexpr float kStep = 0.05f;
// The motion rows start at 1 second and end at 1.1 at most, so with this length none of them
// wraps.
constexpr float kWalkLength = 10.0f;
// The walk animation covers 2 units a second along its +Z.
const Vector3 kAnimVelocity(0.0f, 0.0f, 2.0f);
// A quarter turn about +Y: the agent's forward (+Z) points along world +X.
const Quaternion kFacingX(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));

class WalkAnimatorFrames : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        // Turn Dampen is set here and not in walker.prop, so reading 12.5 from the animator proves
        // that the value was inherited.
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "module_walk_animator.prop",
                                             [](PropertySet& set) { set.SetKeyValue(Symbol("Turn Dampen"), 12.5f); }));
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "walker.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol("module_walk_animator.prop")));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "post.prop"));
        SceneTest::SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mAgents = {{"walker", {"walker.prop"}, {}, {}, {}}, {"post", {"post.prop"}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), yard));
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('yard', nil)", "walk_animator_frames.lua"));
        RunFrames(2);
        mpWalker = Agent::FindAgent(Symbol("walker"));
        ASSERT_NE(mpWalker, nullptr);
        // Find rather than AttachToAgent: the animator must already exist once the scene is open,
        // so a missing attach step stops every test here.
        mpAnimator = WalkAnimator::Find(mpWalker.Get());
        ASSERT_NE(mpAnimator, nullptr);
    }
    void TearDown() override {
        // The agent is let go before the engine goes down, so the fixture's reference does not
        // keep it alive past that point.
        mpWalker = nullptr;
        WalkAnimator::ResetGlobals();
        EngineFixture::TearDown();
    }

    // Sets keys of the walker and lets their callbacks run.
    void SetKeys(const std::function<void(PropertySet&)>& fill) {
        PropertySet* const properties = mpWalker->GetAgentProperties();
        ASSERT_NE(properties, nullptr);
        fill(*properties);
        // Tests read the animator right after this returns, with no frame in between, so the
        // callbacks of the changed keys have to run here.
        properties->CallModifiedKeyCallbacks(true);
    }

    Ptr<Agent> mpWalker;
    // A plain pointer that holds nothing: it is valid only while the walker and its animator
    // exist, so a test that removes the scene must not use it afterwards.
    WalkAnimator* mpAnimator = nullptr;
};

TEST_F(WalkAnimatorFrames, OnlyAgentsOfTheModuleGetOne) {
    EXPECT_EQ(mpAnimator->GetAgent(), mpWalker.Get());
    EXPECT_EQ(WalkAnimator::Find(Agent::FindAgent(Symbol("post")).Get()), nullptr);
    EXPECT_FLOAT_EQ(mpAnimator->GetTurnDampen(), 12.5f) << "from the module's set";
    // The walker's own value now hides the inherited 12.5.
    SetKeys([](PropertySet& set) { set.SetKeyValue(Symbol("Turn Dampen"), 4.0f); });
    EXPECT_FLOAT_EQ(mpAnimator->GetTurnDampen(), 4.0f) << "the key's callback follows a change";
    SetKeys([](PropertySet& set) { set.SetKeyValue(Symbol("Walk Speed Scale"), 1.5f); });
    mpAnimator->SetForwardAnimVelocity(kAnimVelocity);
    // The animation's speed of 2 times the scale 1.5 gives 3.
    EXPECT_EQ(mpAnimator->GetForwardVelocity(), Vector3(0.0f, 0.0f, 3.0f)) << "scaled by Walk Speed Scale";
}

// One frame of kStep seconds per row: the agent starts at the origin (the
// previous position) and ends at `moved`; the walk animation's speed is 2.
// Worked by hand: v = forward distance / dt, rate = v / 2, time += rate * dt
// (dt when the rate is 0, unusable or there is no speed), contribution
// +dt/0.1 walking, -dt/0.1 standing.
TEST_F(WalkAnimatorFrames, ForwardControllerFollowsMotion) {
    // Everything up to animVelocity is input for one frame; the last three fields are the state
    // expected after it.
    struct Row {
        const char* name;
        Vector3 moved;
        Quaternion rotation;
        // A full step moves the contribution by 0.05 / 0.1 = 0.5, held within 0 and 1. Starting at
        // 0.3 and standing therefore ends at 0, not at -0.2.
        float startContribution;
        // Scales the step before anything is measured. At 0.5 the step is 0.025, so 0.1 units are
        // 4 a second and the rate is 2; the time still moves by 2 * 0.025 = 0.05, but the fade
        // only by 0.25.
        float sceneTimeScale;
        bool bBlend;
        // 1e9 keeps the limit out of play. With a limit of 10, a move of 5 units in 0.05 seconds
        // is 100 a second and counts as a teleport.
        float maxWalkSpeed;
        // The clamp only raises slow rates: 0.5 becomes 0.8 and moves the time by 0.04, while a
        // rate of 2 stays as it is and moves it by 0.1.
        float minClamp; // 0: no clamp
        bool bEnabled;
        bool bReset;
        Vector3 animVelocity;
        // Each row starts at time 1, so an unchanged 1 means that the walk did not advance and 0
        // means that it was rewound.
        float time;
        float contribution;
        // Standing stops the walk only when it was already faded out at the start of the frame.
        // The row that fades from 0.3 to 0 keeps its time and is not stopped yet. A position reset
        // stops it at once and leaves the contribution alone.
        bool bStopped;
    };
    const Vector3 none;
    const Quaternion ident;
    // Motion is signed and measured along the agent's own +Z. Moving by -0.1 in 0.05 seconds is -2
    // a second, so the rate is -1 and the time goes from 1 to 0.95. A sidestep has no forward part
    // but still counts as walking, so it fades in at normal speed. The creeping row covers 0.00002
    // units a second, which is under the threshold and counts as standing.
    const Row rows[] = {
        {"own speed: rate 1", {0, 0, 0.1f}, ident, 0.0f, 1.0f, true, 1e9f, 0.0f, true, false, kAnimVelocity,
         1.05f, 0.5f, false},
        {"half speed: rate 0.5", {0, 0, 0.05f}, ident, 0.0f, 1.0f, true, 1e9f, 0.0f, true, false, kAnimVelocity,
         1.025f, 0.5f, false},
        {"half speed raised to the clamp 0.8", {0, 0, 0.05f}, ident, 0.0f, 1.0f, true, 1e9f, 0.8f, true, false,
         kAnimVelocity, 1.04f, 0.5f, false},
        {"double speed above the clamp", {0, 0, 0.2f}, ident, 0.5f, 1.0f, true, 1e9f, 0.8f, true, false,
         kAnimVelocity, 1.1f, 1.0f, false},
        {"backwards: rate -1", {0, 0, -0.1f}, ident, 1.0f, 1.0f, true, 1e9f, 0.0f, true, false, kAnimVelocity,
         0.95f, 1.0f, false},
        {"turned agent walks along its own +Z", {0.1f, 0, 0}, kFacingX, 0.0f, 1.0f, true, 1e9f, 0.0f, true, false,
         kAnimVelocity, 1.05f, 0.5f, false},
        {"sidestep: rate 0 plays at normal speed", {0.1f, 0, 0}, ident, 0.0f, 1.0f, true, 1e9f, 0.0f, true, false,
         kAnimVelocity, 1.05f, 0.5f, false},
        {"no animation speed: normal speed", {0, 0, 0.05f}, ident, 0.0f, 1.0f, true, 1e9f, 0.0f, true, false, none,
         1.05f, 0.5f, false},
        {"no blending: fully on at once", {0, 0, 0.1f}, ident, 0.0f, 1.0f, false, 1e9f, 0.0f, true, false,
         kAnimVelocity, 1.05f, 1.0f, false},
        {"scene at half speed: dt 0.025, rate 2", {0, 0, 0.1f}, ident, 0.0f, 0.5f, true, 1e9f, 0.0f, true, false,
         kAnimVelocity, 1.05f, 0.25f, false},
        {"teleport beyond the max speed fades out", {0, 0, 5.0f}, ident, 1.0f, 1.0f, true, 10.0f, 0.0f, true, false,
         kAnimVelocity, 1.0f, 0.5f, false},
        {"teleport without blending: off at once", {0, 0, 5.0f}, ident, 1.0f, 1.0f, false, 10.0f, 0.0f, true,
         false, kAnimVelocity, 1.0f, 0.0f, false},
        {"standing fades out, not below 0", none, ident, 0.3f, 1.0f, true, 1e9f, 0.0f, true, false, kAnimVelocity,
         1.0f, 0.0f, false},
        {"standing and faded: rewound and stopped", none, ident, 0.0f, 1.0f, true, 1e9f, 0.0f, true, false,
         kAnimVelocity, 0.0f, 0.0f, true},
        {"creeping below 0.0001 a second stands", {0, 0, 0.000001f}, ident, 1.0f, 1.0f, true, 1e9f, 0.0f, true,
         false, kAnimVelocity, 1.0f, 0.5f, false},
        {"disabled stands", {0, 0, 0.1f}, ident, 1.0f, 1.0f, true, 1e9f, 0.0f, false, false, kAnimVelocity, 1.0f,
         0.5f, false},
        {"reset position: rewound and stopped at once", {0, 0, 0.1f}, ident, 1.0f, 1.0f, true, 1e9f, 0.0f, true,
         true, kAnimVelocity, 0.0f, 1.0f, true},
        {"scene time scale 0 freezes", {0, 0, 0.1f}, ident, 0.5f, 0.0f, true, 1e9f, 0.0f, true, false,
         kAnimVelocity, 1.0f, 0.5f, false},
    };
    Node* const node = mpWalker->GetNode();
    Scene* const scene = mpWalker->GetScene();
    ASSERT_TRUE(node && scene);
    // One controller serves all the rows, so its time, contribution and activity have to be set
    // again before each frame.
    PlaybackController* const forward =
        mpAnimator->TakeUpAnimation(WalkAnimator::eForward, kWalkLength, Symbol("walk"));
    ASSERT_NE(forward, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All five settings are written for each row, because a key left out would keep the value
        // of the row before.
        SetKeys([&row](PropertySet& set) {
            set.SetKeyValue(Symbol("Walk Animation - Blend Animations"), row.bBlend);
            set.SetKeyValue(Symbol("Walk Animator - Max Walk Speed"), row.maxWalkSpeed);
            set.SetKeyValue(Symbol("Use Forward Scale Min Clamp"), row.minClamp > 0.0f);
            set.SetKeyValue(Symbol("Forward Scale Min Clamp"), row.minClamp);
            set.SetKeyValue(Symbol("Walk Animator - Enabled"), row.bEnabled);
        });
        scene->SetTimeScale(row.sceneTimeScale);
        mpAnimator->SetForwardAnimVelocity(row.animVelocity);
        node->SetWorldRotation(row.rotation);
        node->SetWorldPosition(row.moved);
        // Puts the start of the measured step back at the origin. An unfrozen frame leaves the
        // previous position where the agent ended, so the next row would otherwise measure from
        // there.
        mpAnimator->SetPrevPos(Vector3());
        // Done after the move is set up: the row expects the rewind and stop even though the agent
        // is 0.1 units from where it was.
        if (row.bReset)
            mpAnimator->ResetPosition();
        // Paused, as the frame's pass leaves it, without a stopped mark.
        forward->Play();
        forward->Pause();
        forward->SetTime(1.0f);
        forward->SetContribution(row.startContribution);

        mpAnimator->Update(kStep);

        EXPECT_NEAR(forward->GetTime(), row.time, 1e-5f);
        EXPECT_NEAR(forward->GetContribution(), row.contribution, 1e-5f);
        // Update sets the time from the agent's motion. If the controller also played by itself,
        // the two advances would add up.
        EXPECT_TRUE(forward->IsPaused() || !forward->IsEffectivelyActive()) << "its own clock never runs";
        EXPECT_EQ(!forward->IsEffectivelyActive(), row.bStopped);
        const bool bFrozen = row.sceneTimeScale == 0.0f;
        // A frozen frame does not take over the new position, so the step is still measured from
        // the old one once time runs again.
        EXPECT_EQ(mpAnimator->GetPrevPos(), bFrozen ? Vector3() : row.moved);
    }
    scene->SetTimeScale(1.0f);
}

// The walk of a looping animation wraps at its length.
TEST_F(WalkAnimatorFrames, LoopingWalkWraps) {
    // The length of 0.25 is short enough for a single frame to pass the end.
    PlaybackController* const forward = mpAnimator->TakeUpAnimation(WalkAnimator::eForward, 0.25f, Symbol("walk"));
    ASSERT_NE(forward, nullptr);
    mpAnimator->SetForwardAnimVelocity(kAnimVelocity);
    EXPECT_FLOAT_EQ(forward->GetContribution(), 0.0f) << "a new walk starts faded out";
    Node* const node = mpWalker->GetNode();
    // Measuring starts where the agent stands now, so only the move made below counts as walking.
    mpAnimator->SetPrevPos(mpWalker->GetWorldPosition());
    forward->SetTime(0.2f);
    forward->SetContribution(1.0f);
    // 0.2 units in 0.05 seconds are 4 a second, twice the animation's speed. The rate is 2, the
    // time reaches 0.2 + 0.1 = 0.3, and taking off the length of 0.25 leaves 0.05.
    node->SetWorldPosition(mpWalker->GetWorldPosition() + Vector3(0.0f, 0.0f, 0.2f));
    mpAnimator->Update(kStep);
    EXPECT_NEAR(forward->GetTime(), 0.05f, 1e-5f) << "0.2 + 2 * 0.05 wraps at 0.25";
}

// An agent made away from the origin is where its walk animator measures
// from: its first frame is no walk from the origin to its place.
TEST_F(WalkAnimatorFrames, AnAgentMadeInItsPlaceStandsThere) {
    // Made by a script with a position, unlike the walker, which comes from the scene file without
    // one.
    ASSERT_TRUE(ScriptTest::RunLua("AgentCreate('porter', 'walker.prop', Vector(3, 0, 2))", "walk_animator_made.lua"));
    const Ptr<Agent> porter = Agent::FindAgent(Symbol("porter"));
    ASSERT_NE(porter, nullptr);
    WalkAnimator* const animator = WalkAnimator::Find(porter.Get());
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->GetPrevPos(), Vector3(3.0f, 0.0f, 2.0f));
    PlaybackController* const forward = animator->TakeUpAnimation(WalkAnimator::eForward, kWalkLength, Symbol("walk"));
    ASSERT_NE(forward, nullptr);
    animator->SetForwardAnimVelocity(kAnimVelocity);
    // Measured from the origin, this frame would see a move of (3, 0, 2) and could start a walk.
    // Measured from the agent's place the move is zero, so the new controller, already faded out,
    // is stopped at once.
    animator->Update(kStep);
    EXPECT_FLOAT_EQ(forward->GetContribution(), 0.0f);
    EXPECT_FALSE(forward->IsEffectivelyActive()) << "standing: rewound and stopped";
}

// A path mover's hold makes the walk active at full contribution and gives
// back its activity and contribution after.
TEST_F(WalkAnimatorFrames, ExternalForwardControlRestores) {
    struct Row {
        const char* name;
        bool bActive;
        float contribution;
    };
    // The two rows differ in activity as well as contribution, so a release that always stopped
    // the walk, or always left it running, would fail one of them.
    const Row rows[] = {
        {"stopped and faded out", false, 0.0f},
        {"paused, partly faded in", true, 0.4f},
    };
    PlaybackController* const forward =
        mpAnimator->TakeUpAnimation(WalkAnimator::eForward, kWalkLength, Symbol("walk"));
    ASSERT_NE(forward, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This is the state that the hold has to give back. It is set before the hold, which
        // overwrites both parts of it.
        if (row.bActive)
            forward->Pause();
        else
            forward->Stop();
        forward->SetContribution(row.contribution);
        mpAnimator->SetExternalForwardControl(true);
        EXPECT_TRUE(forward->IsEffectivelyActive());
        EXPECT_FLOAT_EQ(forward->GetContribution(), 1.0f);
        // In the second row the contribution drops from 1 back to 0.4 while the walk stays active.
        mpAnimator->SetExternalForwardControl(false);
        EXPECT_EQ(forward->IsEffectivelyActive(), row.bActive);
        EXPECT_FLOAT_EQ(forward->GetContribution(), row.contribution);
    }
}

// "Shadow Properties" in turn: nothing for an empty handle, a shadow for a
// set, none again while it exists; it hides and shows with its agent.
TEST_F(WalkAnimatorFrames, ShadowFollowsItsAgent) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "plain_shadow.prop"));
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "raised_shadow.prop", [](PropertySet& set) {
        set.SetKeyValue(Symbol("Shadow Offset"), Vector3(0.0f, 0.5f, 0.0f));
    }));
    struct Row {
        const char* name;
        const char* set; // null: an empty handle
        bool bShadow;
        Vector3 offset;
    };
    // The rows build on each other. The first expects no shadow, the second makes one with the
    // default lift of 0.001, and the third names a set with an offset of 0.5 but must still find
    // 0.001, because an existing shadow is kept as it is.
    const Row rows[] = {
        {"empty handle", nullptr, false, {}},
        {"no offset in the set", "plain_shadow.prop", true, {0.0f, 0.001f, 0.0f}},
        {"a shadow exists already", "raised_shadow.prop", true, {0.0f, 0.001f, 0.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetKeys([&row](PropertySet& set) {
            set.SetKeyValue(Symbol("Shadow Properties"),
                            row.set ? Handle<PropertySet>(Symbol(row.set)) : Handle<PropertySet>());
        });
        const Ptr<Agent> shadow = Agent::FindAgent(Symbol("walker_shadow"));
        ASSERT_EQ(shadow != nullptr, row.bShadow);
        if (!shadow)
            continue;
        // The shadow's node hangs under the walker's, so the offset compared next is local to the
        // walker and does not depend on where it stands.
        EXPECT_EQ(shadow->GetNode()->GetParent(), mpWalker->GetNode());
        EXPECT_EQ(shadow->GetNode()->GetLocalTransform().mTrans, row.offset);
    }
    const Ptr<Agent> shadow = Agent::FindAgent(Symbol("walker_shadow"));
    ASSERT_NE(shadow, nullptr);
    mpWalker->SetVisible(false);
    EXPECT_TRUE(shadow->IsHidden());
    mpWalker->SetVisible(true);
    EXPECT_FALSE(shadow->IsHidden());
}

// "Eye Look-At Properties" in turn. With the project's procedural targets
// the game's GenerateLookAtTargets makes them, when it has one; otherwise
// "obj_lookAtwalker" stands at the walker's "Eye Look-At Position", once.
TEST_F(WalkAnimatorFrames, LookAtTargets) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "eyes_target.prop"));
    ASSERT_TRUE(ScriptTest::RunLua("lookAtCalls = 0", "look_at_targets.lua"));
    struct Row {
        const char* name;
        bool bProcedural;
        bool bGameFunction;
        // The running total after the row, not the calls made in it: the counter is set to 0 once,
        // before the loop.
        int calls;
        bool bTarget;
    };
    // Order matters here. The second row makes the target that the third still finds, and the
    // third has the game's function in place but must not call it, so the total stays at 1.
    const Row rows[] = {
        {"the game makes them", true, true, 1, false},
        {"the game has no function", true, false, 1, true},
        {"not procedural: a target exists already", false, true, 1, true},
    };
    const Vector3 eyes(0.0f, 1.6f, 0.2f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The preference belongs to the engine and not to the agent, so it is set for each row and
        // switched off again at the end of the test.
        GetPreferences()->SetKeyValue(Symbol("Project Generates Procedural Look At Targets"), row.bProcedural);
        ASSERT_TRUE(ScriptTest::RunLua(row.bGameFunction ? "function GenerateLookAtTargets(agent, set) "
                                                           "lookAtCalls = lookAtCalls + 1 end"
                                                         : "GenerateLookAtTargets = nil",
                                       "look_at_targets.lua"));
        SetKeys([&eyes](PropertySet& set) {
            // The position goes in ahead of the set, so that it is there when the target is made.
            set.SetKeyValue(Symbol("Eye Look-At Position"), eyes);
            // The rows all name the same set. Emptying the handle first makes naming it again a
            // change of value.
            set.SetKeyValue(Symbol("Eye Look-At Properties"), Handle<PropertySet>());
            set.SetKeyValue(Symbol("Eye Look-At Properties"), Handle<PropertySet>(Symbol("eyes_target.prop")));
        });
        EXPECT_TRUE(ScriptTest::RunLua("assert(lookAtCalls == " + std::to_string(row.calls) + ", lookAtCalls)",
                                       "look_at_targets.lua"));
        const Ptr<Agent> target = Agent::FindAgent(Symbol("obj_lookAtwalker"));
        ASSERT_EQ(target != nullptr, row.bTarget);
        if (!target)
            continue;
        EXPECT_EQ(target->GetNode()->GetParent(), mpWalker->GetNode());
        EXPECT_EQ(target->GetNode()->GetLocalTransform().mTrans, eyes);
    }
    GetPreferences()->SetKeyValue(Symbol("Project Generates Procedural Look At Targets"), false);
}

TEST_F(WalkAnimatorFrames, IdleAgentRemapMapsDefaultToTheAgent) {
    using Remap = Map<String, String>;
    struct Row {
        const char* name;
        Remap remap;
        Remap expected;
    };
    // The entry for "default" becomes the agent's own name whether the key holds one or not, so
    // "other" is replaced by "walker". Other entries, such as "hero", are kept.
    const Row rows[] = {
        {"empty", {}, {{"default", "walker"}}},
        {"one more agent", {{"hero", "walker2"}}, {{"default", "walker"}, {"hero", "walker2"}}},
        {"default given", {{"default", "other"}}, {{"default", "walker"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetKeys([&row](PropertySet& set) { set.SetKeyValue(Symbol("Idle Agent Remap"), row.remap); });
        EXPECT_EQ(mpAnimator->GetIdleAgentRemap(), row.expected);
    }
}

// The description's members, in order, read the animator's own fields.
TEST_F(WalkAnimatorFrames, DescriptionReadsTheAnimator) {
    SetKeys([](PropertySet& set) { set.SetKeyValue(Symbol("Idle Force Start"), 2.5f); });
    mpAnimator->SetPrevPos(Vector3(1.0f, 2.0f, 3.0f));
    PlaybackController* const eyes = mpAnimator->TakeUpAnimation(WalkAnimator::eEyes, 1.0f, Symbol("blink"));
    PlaybackController* const forward = mpAnimator->TakeUpAnimation(WalkAnimator::eForward, 1.0f, Symbol("walk"));
    // Members are read as bytes at their described offsets from the object, so an entry with the
    // right name but the wrong offset fails.
    const auto* const base = reinterpret_cast<const char*>(mpAnimator);
    const struct Row {
        const char* name;
        // Address of a value that must match the member byte for byte. For a controller this is
        // the address of the local pointer variable, not the pointer itself. Null means that only
        // the name and its place in the order are checked.
        const void* expected; // compared by the member's bytes
        size_t size;
    } rows[] = {
        {"mpAgent", &mpWalker, sizeof(Agent*)},
        {"mpIdleController", nullptr, 0},
        {"mpFaceIdleController", nullptr, 0},
        {"mpEyeController", &eyes, sizeof(eyes)},
        {"mpTalkController", nullptr, 0},
        {"mpForwardController", &forward, sizeof(forward)},
        {"mPrevPos", &mpAnimator->GetPrevPos(), sizeof(Vector3)},
        {"mPrevQuat", nullptr, 0},
        {"mIdleScaleRange", nullptr, 0},
        {"mIdleForceStart", nullptr, 0},
    };
    // The description is a linked list, walked in step with the rows, so a member that is missing,
    // extra or out of order shows up as a wrong name or a wrong end.
    const MetaMemberDescription* member = GetMetaClassDescription<WalkAnimator>()->mpFirstMember;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, row.name);
        if (row.expected) {
            EXPECT_EQ(std::memcmp(base + member->mOffset, row.expected, row.size), 0);
        }
        member = member->mpNextMember;
    }
    // The list must end with the last row, so a member added to the description needs a row here.
    EXPECT_EQ(member, nullptr);
    const MetaMemberDescription* const force = GetMetaClassDescription<WalkAnimator>()->FindMember("mIdleForceStart");
    ASSERT_NE(force, nullptr);
    // Checked by value, because this field was set through its key at the start of the test.
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(base + force->mOffset), 2.5f);
}

TEST_F(WalkAnimatorFrames, IdleStarts) {
    struct Row {
        const char* name;
        float forceStart;
        TRange<float> range;
        // A negative value here asks for the range check instead of an exact one; the length
        // passed in below is 4.
        float time; // < 0: random in [0, length)
        float scale; // < 0: random in the range
    };
    // A forced start of 0 still counts as forced; only a negative one asks for a random start.
    // Forcing also fixes the scale at 1, whatever the range. A range whose ends are equal switches
    // off the random time along with the random scale.
    const Row rows[] = {
        {"forced start at 2", 2.0f, {0.85f, 1.15f}, 2.0f, 1.0f},
        {"forced start 0", 0.0f, {0.85f, 1.15f}, 0.0f, 1.0f},
        {"random start and scale", -1.0f, {0.85f, 1.15f}, -1.0f, -1.0f},
        {"empty range: time 0, scale 1", -1.0f, {1.0f, 1.0f}, 0.0f, 1.0f},
    };
    Random random;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One draw could land inside the bounds by luck, so each row is drawn 20 times.
        for (int draw = 0; draw < 20; ++draw) {
            const WalkAnimator::Start start = WalkAnimator::ChooseIdleStart(row.forceStart, row.range, 4.0f, random);
            if (row.time < 0.0f) {
                EXPECT_GE(start.mTime, 0.0f);
                EXPECT_LT(start.mTime, 4.0f);
            } else {
                EXPECT_FLOAT_EQ(start.mTime, row.time);
            }
            if (row.scale < 0.0f) {
                EXPECT_GE(start.mTimeScale, row.range.min);
                EXPECT_LT(start.mTimeScale, row.range.max);
            } else {
                EXPECT_FLOAT_EQ(start.mTimeScale, row.scale);
            }
        }
    }
    for (int draw = 0; draw < 20; ++draw) {
        // The face idle takes neither a forced start nor a range; its scale is drawn between 0.85
        // and 1.15.
        const WalkAnimator::Start face = WalkAnimator::ChooseFaceStart(4.0f, random);
        EXPECT_GE(face.mTimeScale, 0.85f);
        EXPECT_LT(face.mTimeScale, 1.15f);
        EXPECT_GE(face.mTime, 0.0f);
        EXPECT_LT(face.mTime, 4.0f);
    }

    // The key "Idle Force Start" reaches a new body idle controller.
    SetKeys([](PropertySet& set) { set.SetKeyValue(Symbol("Idle Force Start"), 2.0f); });
    PlaybackController* const idle = mpAnimator->TakeUpAnimation(WalkAnimator::eIdle, 5.0f, Symbol("stand"));
    ASSERT_NE(idle, nullptr);
    // With a length of 5, a random start could be anywhere in the animation, so exactly 2 shows
    // that the key was used.
    EXPECT_FLOAT_EQ(idle->GetTime(), 2.0f);
    EXPECT_TRUE(idle->IsPlaying());
    EXPECT_EQ(idle->GetName(), Symbol("stand"));
}

// Controller and chore-instance priorities of each slot, before and after a
// script's choice of priorities.
TEST_F(WalkAnimatorFrames, PrioritiesFollowTheScriptsChoice) {
    using W = WalkAnimator;
    struct Row {
        const char* name;
        // A plain function pointer, which a lambda converts to only without captures; it can be
        // one because the choice is static state of the class.
        void (*choose)();
        int32_t controller[W::eSlotCount];
        // Kept apart from the controller priorities because the two differ until a script chooses:
        // the face idle has -1001 against -1000 and the eyes -1000 against -598. After either
        // choice they agree in every slot.
        int32_t chore[W::eSlotCount];
    };
    // Slots: forward, idle, face idle, eyes, talking idle.
    const Row rows[] = {
        {"no choice", [] {}, {-599, -1000, -1001, -1000, 10000}, {-599, -1000, -1000, -598, 10000}},
        {"current priorities",
         [] { W::SetGlobalFlags(W::kFlagUseCurrentPriorities | W::kFlagUsePrioritiesVer2); },
         {-599, -1000, -1001, -598, 10000},
         {-599, -1000, -1001, -598, 10000}},
        {"second version",
         [] {
             // The flags alone give the walk -599 and the eyes -598, as in the row above. The
             // priorities set next change just those two slots, to -549 and -548.
             W::SetGlobalFlags(W::kFlagUseCurrentPriorities | W::kFlagUsePrioritiesVer2);
             W::SetPriorities(W::kVer2WalkPriority, W::kVer2EyesPriority);
         },
         {-549, -1000, -1001, -548, 10000},
         {-549, -1000, -1001, -548, 10000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The choice is static and would otherwise last into the next row, so each row starts from
        // no choice.
        W::ResetGlobals();
        row.choose();
        for (int32_t slot = 0; slot < W::eSlotCount; ++slot) {
            EXPECT_EQ(W::GetControllerPriority(W::Slot(slot)), row.controller[slot]) << slot;
            EXPECT_EQ(W::GetChoreInstancePriority(W::Slot(slot)), row.chore[slot]) << slot;
            // A fresh controller is taken up for each slot in each row, so the priority is checked
            // as it is given to new controllers, not as a change to running ones.
            PlaybackController* const controller = mpAnimator->TakeUpAnimation(W::Slot(slot), 1.0f, Symbol("anim"));
            ASSERT_NE(controller, nullptr);
            EXPECT_EQ(controller->GetPriority(), row.controller[slot]) << "new controllers take it";
        }
    }
}

// Hiding stops the idles; a new idle waits while hidden; showing plays them.
TEST_F(WalkAnimatorFrames, HiddenAgentsPauseTheirIdles) {
    PlaybackController* const idle = mpAnimator->TakeUpAnimation(WalkAnimator::eIdle, 5.0f, Symbol("stand"));
    PlaybackController* const eyes = mpAnimator->TakeUpAnimation(WalkAnimator::eEyes, 5.0f, Symbol("blink"));
    ASSERT_TRUE(idle && eyes);
    // Keeps the old idle alive after the animator lets go of it, so that it can still be asked
    // whether it was killed.
    const Ptr<PlaybackController> heldIdle(idle);
    mpWalker->SetVisible(false);
    EXPECT_FALSE(idle->IsPlaying());
    EXPECT_FALSE(eyes->IsPlaying());
    // Null is the expected answer while the agent is hidden, so a caller must check the result
    // before using it.
    EXPECT_EQ(mpAnimator->TakeUpAnimation(WalkAnimator::eIdle, 5.0f, Symbol("sit")), nullptr) << "waits to be shown";
    EXPECT_TRUE(heldIdle->IsKilled()) << "the old idle goes at once";
    // The slot is already empty at this point: the old idle is gone and the new one is not made
    // yet.
    EXPECT_EQ(mpAnimator->GetIdleController(), nullptr);
    mpWalker->SetVisible(true);
    // The same eye controller goes on, since hiding stopped it without killing it.
    EXPECT_TRUE(eyes->IsPlaying());
}

} // namespace

// "Walk Animator - Walk Boxes" holds one lock on the walk boxes it names:
// the lock moves with the key and goes with the animator.
TEST_F(WalkAnimatorFrames, WalkBoxesKeyLocksItsResource) {
    const Handle<WalkBoxes> yard(Symbol("yard.wbox"));
    const Handle<WalkBoxes> dock(Symbol("dock.wbox"));
    // The locks are counted on the handle's info object, so both handles need one before any count
    // can be read.
    ASSERT_NE(yard.GetHandleObjectInfo(), nullptr);
    ASSERT_NE(dock.GetHandleObjectInfo(), nullptr);
    const auto locks = [&] {
        return std::pair(yard.GetHandleObjectInfo()->GetLockCount(), dock.GetHandleObjectInfo()->GetLockCount());
    };
    // Later counts are compared with this starting point and not with 0, so locks held by others
    // do not matter.
    const auto unlocked = locks();
    struct Row {
        const char* name;
        Handle<WalkBoxes> value;
        int32_t yardLocks;
        int32_t dockLocks;
    };
    // Naming the yard twice must not add a second lock, and moving to the dock must release the
    // yard. The last row names the dock again after the clear, so that a lock is still held when
    // the scene is removed below.
    const Row rows[] = {
        {"yard named", yard, 1, 0},
        {"yard again", yard, 1, 0},
        {"moved to the dock", dock, 0, 1},
        {"cleared", Handle<WalkBoxes>(), 0, 0},
        {"dock named", dock, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetKeys([&row](PropertySet& set) { set.SetKeyValue(Symbol("Walk Animator - Walk Boxes"), row.value); });
        EXPECT_EQ(locks(), std::pair(unlocked.first + row.yardLocks, unlocked.second + row.dockLocks));
    }
    // The fixture's own reference would keep the agent, and with it the animator's lock, alive
    // after the scene is removed. From here on mpAnimator must not be used.
    mpWalker = nullptr;
    ASSERT_TRUE(ScriptTest::RunLua("SceneRemove('yard')", "walk_boxes_lock.lua"));
    RunFrames(2);
    // Makes sure that the agent is really gone before the locks are compared.
    ASSERT_EQ(Agent::FindAgent(Symbol("walker")), nullptr);
    EXPECT_EQ(locks(), unlocked) << "the animator's lock goes with it";
}

namespace {

// The look-at pose a walk animator holds is a copy: the source may go.
TEST(WalkAnimatorLookAtPose, HoldingCopiesBothHalvesAndReleasingHidesThem) {
    Skeleton skeleton;
    // The bones form a chain: bone 0 has the parent index -1 and is the root, and each later bone
    // hangs under the one before it.
    for (int32_t i = 0; i < 5; ++i)
        skeleton.mBones.emplace_back(Symbol("bone"), i - 1, Transform());
    Skeleton smaller;
    smaller.mBones.emplace_back(Symbol("bone"), -1, Transform());
    // The rotation already has unit length (0.36 + 0.64 = 1), and the held copy is compared with
    // it exactly.
    const Transform turned(Quaternion(0.0f, 0.6f, 0.0f, 0.8f), Vector3(1.0f, 2.0f, 3.0f));
    const Transform nudged(Quaternion::Identity, Vector3(0.0f, 0.5f, 0.0f));

    WalkAnimator animator;
    EXPECT_EQ(animator.GetHeldLookAtPose(), nullptr) << "nothing held at first";
    // One animator holds the three poses in turn. The second case follows one with an additive
    // half, so remains of that half would show, and the third goes from five bones to one.
    const struct Case {
        const char* name;
        Skeleton* skeleton;
        bool bAdditive;
    } cases[] = {
        {"both halves", &skeleton, true},
        {"absolute half only: the held additive half is the identity", &skeleton, false},
        {"another skeleton", &smaller, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last bone of each skeleton, so a copy that stops short is noticed.
        const int32_t bone = c.skeleton == &skeleton ? 4 : 0;
        {
            // The source pose and its storage end with this block, before the held pose is read,
            // so anything the animator had not copied would be left dangling.
            SkeletonPose source(*c.skeleton);
            // Sized with room for the additive half in every case. The 4 extra floats are 16
            // bytes, enough for rounding the start up by at most 15.
            std::vector<float> storage(SkeletonPose::GetBlockBytes(source.GetSlotCount(), true) / sizeof(float) + 4);
            // Rounds the address up to a multiple of 16: one ending in hex 4 moves on to the next
            // that ends in 0, and one already on a multiple stays.
            float* const block = reinterpret_cast<float*>(
                (reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
            source.AllocateIn(block, c.bAdditive);
            source.SetBoneTransform(bone, turned);
            source.GetCoverage()[bone] = 0.75f;
            source.SetCoverageState(SkeletonPose::eStatePartial);
            source.SetAdditiveTransform(bone, nudged);
            animator.HoldLookAtPose(source);
            // Changes the source after the hold. A held pose that shared the block would now
            // return the identity instead of the turned bone.
            source.SetBoneTransform(bone, Transform());
        }
        const SkeletonPose* const held = animator.GetHeldLookAtPose();
        ASSERT_NE(held, nullptr);
        // The skeleton is not copied but referred to by address, which is why both skeletons are
        // declared outside the loop; one must outlive the pose held on it.
        EXPECT_EQ(&held->GetSkeleton(), c.skeleton);
        EXPECT_EQ(held->GetBoneTransform(bone).mRot, turned.mRot);
        EXPECT_EQ(held->GetBoneTransform(bone).mTrans, turned.mTrans);
        EXPECT_EQ(held->GetCoverage()[bone], 0.75f);
        EXPECT_EQ(held->GetCoverageState(), SkeletonPose::eStatePartial);
        // Without an additive half in the source, the held pose still has one that can be read,
        // with a zero offset.
        EXPECT_EQ(held->GetAdditiveTransform(bone).mTrans, c.bAdditive ? nudged.mTrans : Vector3());
        EXPECT_EQ(held->GetPassThroughState(), SkeletonPose::eStateFull);
        animator.ReleaseLookAtPose();
        // The pose is released at the end of each case, so the next one starts with nothing held,
        // as the first did.
        EXPECT_EQ(animator.GetHeldLookAtPose(), nullptr);
    }
}

}  // namespace
