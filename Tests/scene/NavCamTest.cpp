// Navigation cameras driven by the game's frames: the keys and their clamps,
// the held-back orbit offset, each mode's goal, the glide by a factor
// proportional to the frame time, the snap, the settle thresholds, the track
// search and its fallbacks, and the camera skipped while it is not current.
//
// The scene is seen through "cam" (field of view 60: 45 degrees up and down,
// 90 across in the 1000 x 500 window; clip planes 0.1 and 1000). Its record
// places it at (1, 2, 3) turned a quarter about +Y (looking along +X); the
// tests move its node where a case starts. Expected numbers are worked out by
// hand: the glide moves the camera by k = time scale x frame time x dampen of
// the way to its goal, and the target point is the target's node position
// plus its rotation applied to the target offset, (0, 0, 0.5) by default.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/window/Window.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace NavCamTest {

using MathExpect::kPi;
constexpr float kTolerance = 1e-4f;

using Mode = NavCam::EnumMode;

NavCam::EnumMode MakeMode(int32_t value) {
    NavCam::EnumMode mode;
    mode.mVal = value;
    return mode;
}

Quaternion TurnAboutY(float radians) {
    return Quaternion(0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f));
}

Vector3 Normalized(const Vector3& v) { return v * (1.0f / v.Length()); }

// A camera track given by a function of time, with an optional field of view
// that the camera's own is blended toward.
class FunctionTrack final : public NavCamTrack {
public:
    FunctionTrack(float length, std::function<Transform(float)> transform, float fieldOfView = -1)
        : mLength(length), mTransform(std::move(transform)), mFieldOfView(fieldOfView) {}

    float GetLength() const override { return mLength; }
    bool HasTransform() const override { return true; }
    Transform EvaluateTransform(float time, float) const override { return mTransform(time); }
    bool HasFieldOfView() const override { return mFieldOfView >= 0; }
    float EvaluateFieldOfView(float, const PlaybackController&) const override { return mFieldOfView; }

private:
    float mLength;
    std::function<Transform(float)> mTransform;
    float mFieldOfView;
};

// The camera at the origin turned by `t` radians about +Y.
std::unique_ptr<NavCamTrack> YawTrack(float length) {
    return std::make_unique<FunctionTrack>(length, [](float t) { return Transform(TurnAboutY(t), Vector3()); });
}

const Symbol kAnimationTimeKey("NavCam - Animation Time");

class NavCamTest : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ASSERT_NE(GameWindow::Get(), nullptr);
        GameWindow::Get()->GetHandle()->SetClientSize(1000, 500);
        Application::PumpMessages();
        RunFrames(1);
        ASSERT_EQ(GetViewportSize(), (ViewportExtent{1000, 500}));

        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
            Camera::BuildModuleProperties(set);
            set.SetKeyValue(Symbol("Camera Push"), true);
            set.SetKeyValue(Symbol("Field of View"), 60.0f);
            set.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
            set.SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
            set.SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, NavCam::kModuleSetName, &NavCam::BuildModuleProperties));
        SceneTest::SceneLayout layout;
        layout.mName = "navigation.scene";
        layout.mAgents = {
            {"cam", {Camera::kModuleSetName, NavCam::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 // Still while the scene opens; each test unlocks it.
                 p.SetKeyValue(Symbol("NavCam - Locked"), true);
                 p.SetKeyValue(Symbol("NavCam - Orbit Offset"), Polar{0, 5, 0});
                 p.SetKeyValue(SceneKeys::LocationInfo(),
                               LocationInfo(String(), Symbol(), Transform(TurnAboutY(kPi / 2), Vector3(1, 2, 3))));
             }},
            {"plain", {Camera::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Camera Push"), false);
             }},
            {"hero", {}, {}, {}, {}},
            {"cam_nav", {}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, layout));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('navigation', nil)"));
        RunFrames(2);
        mpCam = Agent::FindAgent(Symbol("cam"));
        mpHero = Agent::FindAgent(Symbol("hero"));
        mpReference = Agent::FindAgent(Symbol("cam_nav"));
        ASSERT_TRUE(mpCam && mpHero && mpReference);
        mpNav = NavCam::FindForAgent(mpCam.Get());
        ASSERT_NE(mpNav, nullptr);
        mpCamera = Camera::FindForAgent(mpCam.Get());
        ASSERT_NE(mpCamera, nullptr);
    }
    void TearDown() override {
        mpCam = mpHero = mpReference = nullptr;
        EngineFixture::TearDown();
    }

    static void Place(const Ptr<Agent>& agent, const Vector3& position, const Quaternion& rotation = Quaternion()) {
        agent->GetNode()->SetLocalTransform(Transform(rotation, position));
    }
    // Where the camera agent is.
    Vector3 CameraPosition() const { return mpCam->GetNode()->GetGlobalTransform().mTrans; }
    Vector3 CameraForward() const { return mpCam->GetNode()->GetGlobalTransform().mRot.Rotate(Vector3(0, 0, 1)); }
    // What the navigation camera contributes: the agent's animation manager
    // mixes it in at the next frame's animation step, or at once for a snap.
    Vector3 ValuePosition() const { return mpNav->GetTransformValue().mTrans; }
    Vector3 ValueForward() const { return mpNav->GetTransformValue().mRot.Rotate(Vector3(0, 0, 1)); }

    // Aiming at the hero; `reset` asks for a snap on the next update. The
    // camera's controller is stopped, so that the next frame's animation
    // step leaves the camera where the test placed it.
    void Unlock(bool bReset) {
        mpNav->SetTargetAgentName(String("hero"));
        mpNav->SetResetOnActivate(bReset);
        mpNav->SetLocked(false);
        mpNav->GetController()->Stop();
    }
    float AnimationTimeKey() const {
        float time = -1;
        mpCam->GetAgentProperties()->GetKeyValue(kAnimationTimeKey, time);
        return time;
    }

    Ptr<Agent> mpCam;
    Ptr<Agent> mpHero;
    Ptr<Agent> mpReference;
    NavCam* mpNav = nullptr;
    Camera* mpCamera = nullptr;
};

// A new camera agent takes the module's defaults: it looks at its target
// (mode 2) aiming half a unit in front of the target's node, its trigger
// margins are 0.4 (a target at x = 0.35 starts a move, one at the centre
// does not) and it glides at 5 per second.
TEST_F(NavCamTest, DefaultKeys) {
    EXPECT_EQ(mpNav->GetMode(), Mode::eLookAt);
    ASSERT_NE(mpNav->GetController(), nullptr);
    EXPECT_FLOAT_EQ(mpNav->GetController()->GetLength(), 1.0f);
    EXPECT_TRUE(mpNav->GetController()->GetFlags() & PlaybackController::kFlagLooping);

    // Focal length 250 / tan(22.5 degrees) = 603.55 pixels: x = 0.35 needs
    // 150 pixels left of centre, p.x / p.z = 0.24853.
    const struct {
        const char* label;
        Vector3 hero;
        bool bTurns;
    } cases[] = {
        {"centred target stays", {0, 0, 9.5f}, false},
        // 87.5 pixels left: x = 0.4125.
        {"target just inside the margin stays", {1.45f, 0, 9.5f}, false},
        {"target at x 0.35 starts a move", {2.4853f, 0, 9.5f}, true},
        // 75 pixels up: y = 0.35.
        {"target at y 0.35 starts a move", {0, 1.2426f, 9.5f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Place(mpCam, Vector3());
        Place(mpHero, c.hero);
        Unlock(false);
        const Transform before = mpNav->GetTransformValue();
        RunFrames(1, 20);
        const bool bTurned = !Quaternion::IsEquivalent(mpNav->GetTransformValue().mRot, before.mRot, 1e-6f);
        EXPECT_EQ(bTurned, c.bTurns);
        if (c.bTurns) {
            EXPECT_GT((ValueForward() - Vector3(0, 0, 1)).Length(), 1e-3f);
        }
        EXPECT_EQ(mpNav->IsMoving(), c.bTurns);
    }
}

// A move, once started, goes on while the camera has not settled, even with
// the target back in the centre; settled, it stays.
TEST_F(NavCamTest, MoveContinuesUntilSettled) {
    Place(mpCam, Vector3());
    Place(mpHero, Vector3(2.4853f, 0, 9.5f));
    Unlock(false);
    RunFrames(1, 20);
    ASSERT_TRUE(mpNav->IsMoving());
    const float firstTurn = ValueForward().x;
    ASSERT_GT(firstTurn, 0.01f);
    // Straight ahead of the start: inside the central zone of the turned
    // view (x about 0.485), and still the camera turns back toward it, a
    // tenth of the way.
    Place(mpHero, Vector3(0, 0, 9.5f));
    RunFrames(1, 20);
    const float secondTurn = ValueForward().x;
    EXPECT_NEAR(secondTurn, firstTurn * 0.9f, 1e-4f);
    // 1.25 degrees off now: settled, so the next frame leaves it there; the
    // agent shows the turn in the same frame (the movers step after the
    // cameras).
    EXPECT_FALSE(mpNav->IsMoving());
    EXPECT_NEAR(CameraForward().x, secondTurn, 1e-4f);
    RunFrames(1, 20);
    EXPECT_FLOAT_EQ(ValueForward().x, secondTurn);
    EXPECT_NEAR(CameraForward().x, secondTurn, 1e-4f);
}

// Key clamps: the animation time to the controller's length, the orbit
// offset to its bounds once both bounds have arrived.
TEST_F(NavCamTest, KeyClamps) {
    const struct {
        float length;
        float key;
        float stored;
    } times[] = {
        {5, 7, 5}, {5, -1, 0}, {5, 2.5f, 2.5f}, {1, 3, 1},
    };
    for (const auto& c : times) {
        SCOPED_TRACE(c.key);
        mpNav->GetController()->SetLength(c.length);
        mpNav->SetAnimationTime(c.key);
        EXPECT_FLOAT_EQ(mpNav->GetAnimationTime(), c.stored);
    }

    // Set while the scene opened: (0, 5, 0) waited for the bounds and the
    // first frame clamped it to the default minimum radius.
    EXPECT_FLOAT_EQ(mpNav->GetOrbitPos().mR, 0.0001f);
    EXPECT_FLOAT_EQ(mpNav->GetOrbitPos().mTheta, 5);
    const struct {
        Polar offset;
        Polar clamped;
    } orbits[] = {
        {{20000, -200000, 3}, {9999, -99999, 3}},
        {{2, 1, -1}, {2, 1, -1}},
        {{-4, 0, 123456}, {0.0001f, 0, 99999}},
    };
    for (const auto& c : orbits) {
        mpCam->GetAgentProperties()->SetKeyValue(Symbol("NavCam - Orbit Offset"), c.offset);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_TRUE(mpNav->GetOrbitPos().IsEquivalent(c.clamped)) << mpNav->GetOrbitPos().ToString().c_str();
    }

    // Rebinding clears the bounds: an offset is held back until the next
    // per-frame step, which clamps it.
    mpCam->GetAgentProperties()->SetKeyValue(Symbol("NavCam - Orbit Offset"), Polar{3, 0.5f, 0});
    mpNav->SetAgent(nullptr);
    mpNav->SetAgent(mpCam);
    EXPECT_TRUE(mpNav->GetOrbitPos().IsEquivalent(Polar{0.0001f, 0, 99999}));
    RunFrames(1);
    EXPECT_TRUE(mpNav->GetOrbitPos().IsEquivalent(Polar{3, 0.5f, 0}));

    // "Reset on Activate" also sets or clears the pending snap.
    for (const bool bReset : {false, true, false}) {
        mpCam->GetAgentProperties()->SetKeyValue(Symbol("NavCam - Reset on Activate"), bReset);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(mpNav->IsResetPending(), bReset);
    }
}

// Each mode's goal, snapped to (a reset is pending): the hero stands at
// (4, 0, 0), so the target point is (4, 0, 0.5); the camera starts at the
// origin looking along +Z unless the case places it.
TEST_F(NavCamTest, GoalOfEachMode) {
    const float quarter = kPi / 2;
    const struct {
        const char* label;
        int32_t mode;
        std::function<void(NavCam&)> setup;
        Vector3 camera;
        Quaternion heroRotation;
        Vector3 position;
        Vector3 forward;
    } cases[] = {
        {"look at: turns in place", Mode::eLookAt, {}, {}, {}, {0, 0, 0}, Normalized({4, 0, 0.5f})},
        {"orbit behind: (0, 0, 2) from the hero", Mode::eOrbit, [](NavCam& n) { n.SetOrbitPos({2, 0, 0}); }, {}, {},
         {4, 0, 2}, {0, 0, -1}},
        {"orbit turned a quarter: (2, 0, 0) from the hero", Mode::eOrbit,
         [=](NavCam& n) { n.SetOrbitPos({2, quarter, 0}); }, {}, {}, {6, 0, 0}, Normalized({-2, 0, 0.5f})},
        {"orbit pitched a quarter: above the hero", Mode::eOrbit,
         [=](NavCam& n) { n.SetOrbitPos({2, 0, quarter}); }, {}, {}, {4, 2, 0}, Normalized({0, -2, 0.5f})},
        // The hero looks along +X: (0, 0, 2 + 0.5) turned becomes (2.5, 0, 0)
        // and the target point (4.5, 0, 0).
        {"orbit relative to a turned hero", Mode::eOrbit,
         [](NavCam& n) {
             n.SetOrbitPos({2, 0, 0});
             n.SetOrbitRelative(true);
         },
         {}, TurnAboutY(quarter), {6.5f, 0, 0}, {-1, 0, 0}},
        {"scene position: the record's placement", Mode::eScenePosition, {}, {}, {}, {1, 2, 3}, {1, 0, 0}},
        // The reference agent stands 4 along +X from the target point.
        {"conversation: 2 from the target toward the reference", Mode::eDynamicConversationCamera,
         [](NavCam& n) { n.SetDynamicConversationDistance(2); }, {}, {}, {6, 0, 0.5f}, {-1, 0, 0}},
        {"conversation without its reference stays", Mode::eDynamicConversationCamera,
         [](NavCam& n) {
             n.SetDynamicConversationDistance(2);
             n.SetDynamicConversationReferenceAgent(String("nobody"));
         },
         {}, {}, {0, 0, 0}, Normalized({4, 0, 0.5f})},
        {"orbit without a target keeps the base and no turn", Mode::eOrbit,
         [](NavCam& n) { n.SetTargetAgentName(String("nobody")); }, {0, 0, 0}, {}, {0, 0, 0}, {0, 0, 1}},
        {"orbit without a target goes home", Mode::eOrbit,
         [](NavCam& n) {
             n.SetTargetAgentName(String());
             n.SetHomePosition({5, 5, 5});
         },
         {}, {}, {5, 5, 5}, {0, 0, 1}},
        {"look at without a target faces the origin", Mode::eLookAt,
         [](NavCam& n) { n.SetTargetAgentName(String()); }, {3, 0, 0}, {}, {3, 0, 0}, {-1, 0, 0}},
        {"none: nothing moves", Mode::eNone, {}, {0, 0, 0}, {}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Place(mpCam, c.camera);
        Place(mpHero, {4, 0, 0}, c.heroRotation);
        Place(mpReference, {8, 0, 0.5f});
        mpNav->SetOrbitRelative(false);
        mpNav->SetHomePosition({});
        mpNav->SetDynamicConversationReferenceAgent(String("cam_nav"));
        Unlock(true);
        mpNav->SetMode(MakeMode(c.mode));
        if (c.setup)
            c.setup(*mpNav);
        RunFrames(1, 20);
        MathExpect::ExpectNear(CameraPosition(), c.position, kTolerance);
        MathExpect::ExpectNear(CameraForward(), c.forward, kTolerance);
        EXPECT_FALSE(mpNav->IsMoving());
        if (c.mode == Mode::eNone)
            EXPECT_FALSE(mpNav->GetController()->IsPlaying());
        else
            EXPECT_TRUE(mpNav->GetController()->IsPlaying());
    }
}

// The target point: the named node below the target (else the target's own
// node), with the offset turned by that node's rotation. The hero at
// (4, 0, 0) carries "LookHere" 2 above it; the camera at the origin looks
// at the point.
TEST_F(NavCamTest, TargetNodeAndOffset) {
    const Ptr<Node> head = Node::Create();
    head->SetName(Symbol("LookHere"));
    ASSERT_TRUE(head->Attach(mpHero->GetNode(), false));
    head->SetLocalPosition({0, 2, 0});
    const struct {
        const char* label;
        const char* node;
        Vector3 offset;
        Quaternion heroRotation;
        Vector3 point;
    } cases[] = {
        {"the named node", "LookHere", {0, 0, 0.5f}, {}, {4, 2, 0.5f}},
        {"no name: the hero's node", "", {0, 0, 0.5f}, {}, {4, 0, 0.5f}},
        {"a missing name: the hero's node", "Hat", {0, 0, 0.5f}, {}, {4, 0, 0.5f}},
        {"the offset turns with the node", "LookHere", {0, 0, 1}, TurnAboutY(kPi / 2), {5, 2, 0}},
        {"no offset", "LookHere", {}, {}, {4, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Place(mpCam, {});
        Place(mpHero, {4, 0, 0}, c.heroRotation);
        mpNav->SetMode(MakeMode(Mode::eLookAt));
        Unlock(true);
        mpNav->SetTargetNodeName(String(c.node));
        mpNav->SetTargetOffset(c.offset);
        RunFrames(1, 20);
        MathExpect::ExpectNear(CameraForward(), Normalized(c.point), kTolerance);
    }
    head->Detach(false);
}

// The glide: the camera covers k = time scale x frame time x dampen of the
// way to its goal each update (k at most 1); a dampen of 0 snaps; a paused
// scene freezes it. Scene position mode: the goal (1, 2, 3) is 10 units
// along +Z from the start (1, 2, -7), already in the goal's rotation; the
// hero far to the side keeps asking for a move.
TEST_F(NavCamTest, GlideIsProportionalToFrameTime) {
    const struct {
        const char* label;
        float dampen;
        uint32_t milliseconds;
        float timeScale;
        int frames;
        float z;
        bool bMoving;
    } cases[] = {
        {"k 0.1 moves a tenth", 5, 20, 1, 1, -6, true},
        {"twice the frame time moves twice as far", 5, 40, 1, 1, -5, true},
        {"half the dampen, twice the time", 2.5f, 40, 1, 1, -6, true},
        {"half the scene's time scale", 5, 20, 0.5f, 1, -6.5f, true},
        {"two frames: a tenth, then a tenth of the rest", 5, 20, 1, 2, -5.1f, true},
        {"k above 1 arrives", 50, 40, 1, 1, 3, false},
        {"dampen 0 snaps", 0, 20, 1, 1, 3, false},
        {"a paused scene freezes the camera", 5, 20, 0, 1, -7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Place(mpCam, {1, 2, -7}, TurnAboutY(kPi / 2));
        Place(mpHero, {1, 2, 60});
        mpNav->SetMode(MakeMode(Mode::eScenePosition));
        mpNav->SetDampen(c.dampen);
        mpCam->GetScene()->SetTimeScale(c.timeScale);
        Unlock(false);
        RunFrames(c.frames, c.milliseconds);
        // A paused scene computes nothing new: the agent stays.
        MathExpect::ExpectNear(c.timeScale > 0 ? ValuePosition() : CameraPosition(), {1, 2, c.z}, kTolerance);
        EXPECT_EQ(mpNav->IsMoving(), c.bMoving);
        mpCam->GetScene()->SetTimeScale(1);
        mpNav->SetLocked(true);
        mpNav->SetMode(MakeMode(Mode::eNone));
        RunFrames(1);
    }
}

// Settling after one update with k = 0.1: the position once within 0.1 of
// its goal; the rotation once within 1.5 degrees, or within 1.5 of a full
// turn (the same rotation stored as the negated quaternion); the field of
// view of a track once the applied change is below 0.6.
TEST_F(NavCamTest, SettleThresholds) {
    const float degree = kPi / 180;
    const struct {
        const char* label;
        Vector3 start;
        float angleDegrees;
        bool bNegated;
        bool bMoving;
    } cases[] = {
        {"0.1 away: 0.09 left", {1, 2, 2.9f}, 0, false, false},
        {"0.12 away: 0.108 left", {1, 2, 2.88f}, 0, false, true},
        {"1.6 degrees: 1.44 left", {1, 2, 3}, 1.6f, false, false},
        {"1.7 degrees: 1.53 left", {1, 2, 3}, 1.7f, false, true},
        {"1.6 degrees negated: 358.56", {1, 2, 3}, 1.6f, true, false},
        {"1.7 degrees negated: 358.47", {1, 2, 3}, 1.7f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Quaternion rotation = TurnAboutY(kPi / 2 + c.angleDegrees * degree);
        if (c.bNegated)
            rotation = rotation * -1.0f;
        Place(mpCam, c.start, rotation);
        Place(mpHero, {1, 2, 60});
        mpNav->SetMode(MakeMode(Mode::eScenePosition));
        mpNav->SetDampen(5);
        Unlock(false);
        RunFrames(1, 20);
        EXPECT_EQ(mpNav->IsMoving(), c.bMoving);
    }

    // The track's field of view against the camera's 60: the value moves by
    // 0.9 x k of the difference.
    const struct {
        float goal;
        float value;
        bool bMoving;
    } views[] = {
        {66, 60.54f, false},
        {67.5f, 60.675f, true},
        {54, 59.46f, false},
    };
    for (const auto& c : views) {
        SCOPED_TRACE(c.goal);
        Place(mpCam, {}, {});
        mpNav->SetTrack(std::make_unique<FunctionTrack>(10, [](float) { return Transform(); }, c.goal));
        EXPECT_FLOAT_EQ(mpNav->GetFieldOfViewContribution(), 1);
        mpNav->SetMode(MakeMode(Mode::eAnimation_Time));
        Unlock(false);
        RunFrames(1, 20);
        EXPECT_NEAR(mpNav->GetFieldOfViewValue(), c.value, kTolerance);
        EXPECT_EQ(mpNav->IsMoving(), c.bMoving);
    }
    mpNav->SetTrack(nullptr);
    EXPECT_FLOAT_EQ(mpNav->GetFieldOfViewContribution(), 0);
}

// Played at a set time: the time is held to its bounds and written back to
// its key; the camera takes the track's placement there. Without a track
// nothing moves.
TEST_F(NavCamTest, AnimationTimeMode) {
    const struct {
        float time;
        float minTime;
        float maxTime;
        float played;
    } cases[] = {
        {7, 0, 5, 5},
        {2, 3, 5, 3},
        {4, 0, 1000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        Place(mpCam, {});
        mpNav->SetTrack(std::make_unique<FunctionTrack>(10, [](float t) { return Transform(Quaternion(), {t, 0, 0}); }));
        mpNav->SetAnimationTime(c.time);
        mpNav->SetAnimationMinTime(c.minTime);
        mpNav->SetAnimationMaxTime(c.maxTime);
        mpNav->SetMode(MakeMode(Mode::eAnimation_Time));
        Unlock(true);
        RunFrames(1, 20);
        MathExpect::ExpectNear(CameraPosition(), {c.played, 0, 0}, kTolerance);
        EXPECT_FLOAT_EQ(AnimationTimeKey(), c.played);
    }
    mpNav->SetTrack(nullptr);
    Place(mpCam, {2, 0, 0});
    Unlock(true);
    RunFrames(1, 20);
    MathExpect::ExpectNear(CameraPosition(), {2, 0, 0}, kTolerance);
}

// The track search over a camera at the origin turned t radians about +Y
// (t over the track's length): the target 5 away in direction a is on the
// view axis at t = a. Results go to "NavCam - Animation Time".
TEST_F(NavCamTest, TrackSearch) {
    const struct {
        const char* label;
        float length;
        float direction;   // radians about +Y; the hero stands 0.5 short of the target point
        float minTime;
        float maxTime;
        const char* target;
        float time;
        float tolerance;
    } cases[] = {
        {"refined to the time facing the target", 2, 1.2345f, 0, 1000, "hero", 1.2345f, 2e-4f},
        {"held to the maximum", 2, 1.2345f, 0, 1, "hero", 1, 0},
        {"raised to the minimum", 2, 1.2345f, 1.5f, 1000, "hero", 1.5f, 0},
        // Behind the camera for every t in [0, 2): nearest the axis at t = 1.
        {"always behind: the time nearest the view axis", 2, kPi + 1, 0, 1000, "hero", 1, 1e-4f},
        {"an empty track gives the marker, clamped", 0, 1, 0, 1000, "hero", 1000, 0},
        {"an empty track under a lower maximum", 0, 1, 0, 5, "hero", 5, 0},
        {"no target: time 0", 2, 1, 0, 1000, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Place(mpCam, {});
        const Vector3 point(5 * std::sin(c.direction), 0, 5 * std::cos(c.direction));
        Place(mpHero, point - Vector3(0, 0, 0.5f));
        mpNav->SetTrack(YawTrack(c.length));
        mpNav->SetAnimationMinTime(c.minTime);
        mpNav->SetAnimationMaxTime(c.maxTime);
        mpNav->SetMode(MakeMode(Mode::eAnimation_Track));
        Unlock(true);
        mpNav->SetTargetAgentName(String(c.target));
        RunFrames(1, 20);
        EXPECT_NEAR(AnimationTimeKey(), c.time, c.tolerance);
    }
    // The procedural look-at keeps the identity rotation at the track's place.
    Place(mpHero, Vector3(5 * std::sin(1.0f), 0, 5 * std::cos(1.0f) - 0.5f));
    mpNav->SetTrack(std::make_unique<FunctionTrack>(2, [](float t) { return Transform(TurnAboutY(t), {t, 1, 0}); }));
    mpNav->SetAnimationMinTime(0);
    mpNav->SetAnimationMaxTime(1000);
    mpNav->SetMode(MakeMode(Mode::eAnimation_Pos_ProceduralLookAt));
    Unlock(true);
    RunFrames(1, 20);
    const float found = AnimationTimeKey();
    MathExpect::ExpectNear(CameraPosition(), {found, 1, 0}, kTolerance);
    MathExpect::ExpectNear(CameraForward(), {0, 0, 1}, kTolerance);
    mpNav->SetTrack(nullptr);
}

// A camera that is not its scene's current one is skipped: its controller
// stops and, resetting on activation, it snaps when it is current again.
// "Always Active" keeps it updating.
TEST_F(NavCamTest, InactiveCameraWaitsAndSnaps) {
    Place(mpCam, {1, 2, -7}, TurnAboutY(kPi / 2));
    Place(mpHero, {1, 2, 60});
    mpNav->SetMode(MakeMode(Mode::eScenePosition));
    Unlock(false);
    mpCamera->SetCameraPush(false);
    ASSERT_NE(mpCam->GetScene()->GetCamera(), mpCamera);
    mpNav->SetResetOnActivate(true);
    mpNav->Settle(false);
    RunFrames(1, 20);
    MathExpect::ExpectNear(CameraPosition(), {1, 2, -7}, kTolerance);
    EXPECT_FALSE(mpNav->GetController()->IsPlaying());
    EXPECT_TRUE(mpNav->IsResetPending());

    mpNav->SetAlwaysActive(true);
    mpNav->SetResetOnActivate(false);
    RunFrames(1, 20);
    MathExpect::ExpectNear(ValuePosition(), {1, 2, -6}, kTolerance);
    mpNav->SetAlwaysActive(false);

    mpNav->SetResetOnActivate(true);
    mpCamera->SetCameraPush(true);
    ASSERT_EQ(mpCam->GetScene()->GetCamera(), mpCamera);
    RunFrames(1, 20);
    MathExpect::ExpectNear(CameraPosition(), {1, 2, 3}, kTolerance);
    EXPECT_FALSE(mpNav->IsResetPending());
}

// The camera drives its agent under its own controller at priority -1000:
// a pose applied under a higher-priority controller wins while it plays, and
// once that one stops the camera's contribution shows again.
TEST_F(NavCamTest, HigherPriorityControllerWins) {
    EXPECT_EQ(mpNav->GetController()->GetPriority(), NavCam::kControllerPriority);
    EXPECT_EQ(mpNav->GetController()->GetName(), Symbol("cam - Internal NavCam controller"));
    Place(mpCam, {1, 2, -7}, TurnAboutY(kPi / 2));
    Place(mpHero, {1, 2, 60});
    mpNav->SetMode(MakeMode(Mode::eScenePosition));
    Unlock(true);
    RunFrames(1, 20);
    MathExpect::ExpectNear(CameraPosition(), {1, 2, 3}, kTolerance);

    AgentAnimationService* const animation = Service<AgentAnimationService>::Get();
    ASSERT_NE(animation, nullptr);
    Ptr<PlaybackController> chore = PlaybackController::Create();
    chore->SetPriority(0);
    chore->SetLength(10.0f);   // a controller without length ends at its first step
    chore->Play();
    AgentPose* const pose = animation->CreatePose(*mpCam, chore);
    ASSERT_NE(pose, nullptr);
    animation->SetPoseTransform(*pose, Transform(Quaternion(), {9, 9, 9}));
    RunFrames(2, 20);
    MathExpect::ExpectNear(CameraPosition(), {9, 9, 9}, kTolerance);
    EXPECT_TRUE(mpNav->GetController()->IsPlaying());

    // The camera glides back from where the chore left the agent.
    chore->Stop();
    const Vector3 contributed = ValuePosition();
    EXPECT_GT((contributed - Vector3(9, 9, 9)).Length(), 0.5f);
    RunFrames(1, 20);
    MathExpect::ExpectNear(CameraPosition(), contributed, kTolerance);
    animation->DestroyPose(pose);
}

// Settling from outside: Settle(true) snaps at once and leaves the snap
// pending for the next frame; ResetAll asks every camera for a snap and
// leaves at least one frame undrawn.
TEST_F(NavCamTest, SettleAndResetAll) {
    Place(mpCam, {1, 2, -7}, TurnAboutY(kPi / 2));
    Place(mpHero, {1, 2, 60});
    mpNav->SetMode(MakeMode(Mode::eScenePosition));
    Unlock(true);
    mpNav->Settle(true);
    MathExpect::ExpectNear(CameraPosition(), {1, 2, 3}, kTolerance);
    EXPECT_TRUE(mpNav->IsResetPending());

    mpNav->Settle(false);
    EXPECT_FALSE(mpNav->IsResetPending());
    mpNav->SetResetOnActivate(true);
    mpNav->SetResetOnActivate(false);
    // Frames drawn down to no skip first; the count is raised to 1 only
    // when it is below that.
    for (int frame = 0; frame < 10 && GameEngine::GetRenderSkipCount() > 0; ++frame)
        RunFrames(1);
    ASSERT_EQ(GameEngine::GetRenderSkipCount(), 0);
    NavCam::ResetAll();
    EXPECT_TRUE(mpNav->IsResetPending());
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 1);
    GameEngine::RaiseRenderSkipCount(3);
    NavCam::ResetAll();
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 3);
}

// The mode wrapper reads and writes its names; the camera's description
// lists its settings in their stored order.
TEST(NavCamDescription, ModeNamesAndStoredMembers) {
    const struct {
        const char* name;
        int32_t value;
    } modes[] = {
        {"eNone", 1}, {"eLookAt", 2}, {"eOrbit", 3}, {"eAnimation_Track", 4}, {"eAnimation_Time", 5},
        {"eAnimation_Pos_ProceduralLookAt", 6}, {"eScenePosition", 7}, {"eDynamicConversationCamera", 8},
    };
    MetaClassDescription* const modeType = GetMetaClassDescription<NavCam::EnumMode>();
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        NavCam::EnumMode mode;
        String text(m.name);
        ASSERT_EQ(PerformMetaOperation(&mode, modeType, nullptr, eMetaOpFromString, MetaOperation_FromStringDefault,
                                       &text),
                  eMetaOp_Succeed);
        EXPECT_EQ(mode.mVal, m.value);
        String back;
        ASSERT_EQ(PerformMetaOperation(&mode, modeType, nullptr, eMetaOpToString, MetaOperation_ReturnFailure, &back),
                  eMetaOp_Succeed);
        EXPECT_EQ(back, text);
    }
    EXPECT_STREQ(modeType->mpFirstMember->mpName, "mVal");
    EXPECT_STREQ(modeType->mpFirstMember->mpNextMember->mpName, "Baseclass_EnumBase");

    const char* const stored[] = {
        "mMode", "mHomePos", "mTargetOffset", "mbMoving", "mAnimationTime", "mHorizontalTriggerPercentage",
        "mVerticalTriggerPercentage", "mDampenValue", "mOrbitPos", "mOrbitMax", "mOrbitMin", "mMinMoveAmount",
        "mMinRotateAmount", "mbOrbitRelative",
    };
    const MetaMemberDescription* member = GetMetaClassDescription<NavCam>()->mpFirstMember;
    for (const char* name : stored) {
        ASSERT_NE(member, nullptr) << name;
        EXPECT_STREQ(member->mpName, name);
        member = member->mpNextMember;
    }
    EXPECT_EQ(member, nullptr);
}

// Unbinding removes every callback the camera put on its agent's keys.
TEST_F(NavCamTest, UnbindingLeavesNoCallbacks) {
    PropertySet* const properties = mpCam->GetAgentProperties();
    mpNav->SetAgent(nullptr);
    EXPECT_FALSE(properties->RemoveCallbacksOf(mpNav, Symbol()));
    EXPECT_EQ(mpNav->GetController(), nullptr);
    mpNav->SetAgent(mpCam);
    EXPECT_TRUE(properties->RemoveCallbacksOf(mpNav, Symbol()));
}

// Only an agent that inherits both the camera module and the navigation
// module gets a navigation camera.
TEST_F(NavCamTest, OnlyNavigationCameraAgentsGetOne) {
    EXPECT_NE(NavCam::FindForAgent(mpCam.Get()), nullptr);
    EXPECT_EQ(NavCam::FindForAgent(Agent::FindAgent(Symbol("plain")).Get()), nullptr);
    EXPECT_EQ(NavCam::FindForAgent(mpHero.Get()), nullptr);
}

} // namespace NavCamTest
