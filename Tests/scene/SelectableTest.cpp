// The selection module: which agents get one, the box it takes from their
// keys, the pick order, picks through the scene's camera at logical and
// window positions, the screen outline and the occlusion test, and the
// script functions that read the selectables.
//
// The yard is seen by the camera "eye" at the origin, looking along +Z with
// a vertical field of view of 90 degrees, through an 800 x 400 viewport: the
// focal length is 200 pixels, so a point (x, y, z) in front of the camera
// lands at logical (0.5 - x / 4z, 0.5 - y / 2z), and a logical position
// (sx, sy) looks along ((0.5 - sx) 4, (0.5 - sy) 2, 1). Boxes span -1..1.
// Agents not placed by a case wait behind the camera.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/window/Window.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using SceneTest::SceneLayout;

const Symbol kExtentsMax("Extents Max");
const Symbol kGameSelectable("Game Selectable");
const Vector3 kBehindCamera(0, 0, -100);
constexpr float kTolerance = 1e-5f;

struct Placement {
    const char* mpName;
    Vector3 mPosition;
};

// A hit as a test expects it: the agent's name and the fraction.
using ExpectedHits = std::vector<std::pair<std::string, float>>;

class SelectableTest : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());

        const std::string& folder = GameFolder();
        // Every camera pushes itself on its scene's layer, so each scene is
        // seen through its camera.
        ASSERT_TRUE(SceneTest::WritePickingModuleSets(folder));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "crate.prop"));
        const auto notGameSelectable = [](PropertySet& p) { p.SetKeyBool(kGameSelectable, false); };
        SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mAgents = {
            {"eye", {Camera::kModuleSetName}, {}, {}, {}},
            {"blocker_1", {Selectable::kModuleSetName}, {}, {}, {}},
            {"crate", {Selectable::kModuleSetName}, {}, {}, {}},
            {"flat", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(kExtentsMax, Vector3(-1, 2, -1));
             }},
            {"shelf", {Selectable::kModuleSetName}, {}, {}, notGameSelectable},
            {"rope", {"crate.prop"}, {}, {}, {}},
            {"barrel", {Selectable::kModuleSetName}, {}, {}, {}},
            {"blocker_2", {Selectable::kModuleSetName}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, yard));
        // A second scene with its own camera, and one without a camera.
        SceneLayout attic;
        attic.mName = "attic.scene";
        attic.mAgents = {
            // Selectable too: a camera never picks its own agent.
            {"attic_eye", {Camera::kModuleSetName, Selectable::kModuleSetName}, {}, {}, {}},
            {"lamp", {Selectable::kModuleSetName}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, attic));
        SceneLayout cellar;
        cellar.mName = "cellar.scene";
        cellar.mAgents = {{"cask", {Selectable::kModuleSetName}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, cellar));

        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('yard', nil)"));
        RunFrames(2);
        for (const char* name : {"eye", "crate", "flat", "rope"})
            ASSERT_TRUE(Agent::FindAgent(Symbol(name))) << name;
        ParkAll();
    }

    void TearDown() override {
        SetViewportAspectRatio(0);
        EngineFixture::TearDown();
    }

    static void AddOtherScenes() {
        ASSERT_TRUE(ScriptTest::RunLua("SceneAdd('attic') SceneAdd('cellar')"));
        RunFrames(2);
        for (const char* name : {"attic_eye", "lamp", "cask"})
            ASSERT_TRUE(Agent::FindAgent(Symbol(name))) << name;
        ParkAll();
    }

    static Ptr<Agent> AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)); }
    static Selectable* Find(const char* name) { return Selectable::FindForAgent(AgentNamed(name).Get()); }

    static void Place(const char* name, const Vector3& position, const Quaternion& rotation = Quaternion()) {
        AgentNamed(name)->GetNode()->SetLocalTransform(Transform(rotation, position));
    }

    // Every selectable agent but the cameras shown and behind the camera, and
    // a new frame, so that screen outlines are built afresh.
    static void ParkAll() {
        for (Selectable* selectable : Selectable::GetList()) {
            Agent* const agent = selectable->GetAgent().Get();
            if (Camera::FindForAgent(agent))
                continue;
            agent->SetHidden(false);
            agent->GetNode()->SetLocalTransform(Transform(Quaternion(), kBehindCamera));
        }
        FrameTimer::AdvanceFrameCounter();
    }

    static void Arrange(const std::vector<Placement>& placed, const std::vector<const char*>& hidden) {
        ParkAll();
        for (const Placement& placement : placed)
            Place(placement.mpName, placement.mPosition);
        for (const char* name : hidden)
            AgentNamed(name)->SetHidden(true);
    }

    static void SetGameSelectable(const char* name, bool bGameSelectable) {
        AgentNamed(name)->GetAgentProperties()->SetKeyBool(kGameSelectable, bGameSelectable);
        PropertySet::ProcessPendingCallbacks();
    }

    static std::vector<std::string> ListNames() {
        std::vector<std::string> names;
        for (Selectable* selectable : Selectable::GetList())
            names.push_back(selectable->GetAgent()->GetName().c_str());
        return names;
    }

    static std::string NameOf(const Selectable* selectable) {
        return selectable ? selectable->GetAgent()->GetName().c_str() : "(none)";
    }

    static void ExpectHits(const Selectable::HitList& hits, const ExpectedHits& expected, const char* label) {
        ASSERT_EQ(hits.size(), expected.size()) << label;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(NameOf(hits[i].mpSelectable.Get()), expected[i].first) << label << " hit " << i;
            EXPECT_NEAR(hits[i].mFraction, expected[i].second, kTolerance) << label << " hit " << i;
        }
    }
};

// Only agents inheriting the module set get a box; a box taken inverted at
// attachment is widened to a thousandth beyond its smaller corner, and later
// key changes are stored as they come.
TEST_F(SelectableTest, AgentsInheritingTheModuleSetGetTheirBox) {
    EXPECT_EQ(Find("rope"), nullptr);
    const Selectable* const crate = Find("crate");
    ASSERT_NE(crate, nullptr);
    MathExpect::ExpectNear(crate->mBoundingBox.mMin, Vector3(-1, -1, -1), 1e-6f);
    MathExpect::ExpectNear(crate->mBoundingBox.mMax, Vector3(1, 1, 1), 1e-6f);
    EXPECT_TRUE(crate->mbGameSelectable);
    const Selectable* const flat = Find("flat");
    ASSERT_NE(flat, nullptr);
    MathExpect::ExpectNear(flat->mBoundingBox.mMax, Vector3(-0.999f, 2, -0.999f), 1e-6f);

    AgentNamed("crate")->GetAgentProperties()->SetKeyValue(kExtentsMax, Vector3(2, -3, 2));
    PropertySet::ProcessPendingCallbacks();
    MathExpect::ExpectNear(crate->mBoundingBox.mMax, Vector3(2, -3, 2), 1e-6f);
}

TEST_F(SelectableTest, RayAgentIntersectGivesTheFractionWhereTheSegmentEnters) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("ray_agent.lua"));
}

// Blockers lead in arrival order, other game-selectable agents follow newest
// first, the rest trail in arrival order; a change of "Game Selectable"
// moves the agent at once, and a destroyed agent leaves the list.
TEST_F(SelectableTest, ListOrderKeepsBlockersFirstAndNewcomersInFront) {
    const struct {
        const char* label;
        const char* changed;
        bool bGameSelectable;
        std::vector<std::string> order;
    } steps[] = {
        {"as the yard opened", nullptr, true, {"blocker_1", "blocker_2", "barrel", "flat", "crate", "shelf"}},
        {"a blocker no longer game-selectable trails", "blocker_1", false,
         {"blocker_2", "barrel", "flat", "crate", "shelf", "blocker_1"}},
        {"made game-selectable again, it lands behind the earlier blocker", "blocker_1", true,
         {"blocker_2", "blocker_1", "barrel", "flat", "crate", "shelf"}},
        {"a newly game-selectable agent goes in front of the others", "shelf", true,
         {"blocker_2", "blocker_1", "shelf", "barrel", "flat", "crate"}},
        {"one that stops being game-selectable goes last", "barrel", false,
         {"blocker_2", "blocker_1", "shelf", "flat", "crate", "barrel"}},
        {"setting the value it has changes nothing", "flat", true,
         {"blocker_2", "blocker_1", "shelf", "flat", "crate", "barrel"}},
    };
    for (const auto& step : steps) {
        if (step.changed)
            SetGameSelectable(step.changed, step.bGameSelectable);
        EXPECT_EQ(ListNames(), step.order) << step.label;
        EXPECT_EQ(Selectable::GetList().GetCount(), step.order.size()) << step.label;
    }

    ASSERT_TRUE(ScriptTest::RunLua("SceneDeleteAgent('yard', 'flat')"));
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"blocker_2", "blocker_1", "shelf", "crate", "barrel"}));
}

// Logical picks: the segment runs from the camera 500 deep. Entering a box
// at depth 9 is the fraction 9/500 = 0.018, at 19 it is 0.038.
TEST_F(SelectableTest, LogicalPicksFindTheNearestBoxUnderThePosition) {
    const struct {
        const char* label;
        std::vector<Placement> placed;
        std::vector<const char*> hidden;
        float x, y;
        bool bGameOnly;
        const char* first;
        ExpectedHits all;
    } cases[] = {
        {"the nearer of two", {{"crate", {0, 0, 10}}, {"barrel", {0, 0, 20}}}, {}, 0.5f, 0.5f, true, "crate",
         {{"crate", 0.018f}, {"barrel", 0.038f}}},
        // The segment ends at (200, 0, 500) and enters the box (3..5, -1..1, 9..11) through z = 9, at x = 3.6.
        {"local +x lies left of the centre", {{"crate", {4, 0, 10}}}, {}, 0.4f, 0.5f, true, "crate",
         {{"crate", 0.018f}}},
        {"the mirrored position misses", {{"crate", {4, 0, 10}}}, {}, 0.6f, 0.5f, true, "(none)", {}},
        // The segment ends at (0, -100, 500): at z = 9 it is at y = -1.8.
        {"local -y lies below the centre", {{"crate", {0, -2, 10}}}, {}, 0.5f, 0.6f, true, "crate",
         {{"crate", 0.018f}}},
        {"equal fractions keep the earlier entry", {{"crate", {0, 0, 10}}, {"barrel", {0, 0, 10}}}, {}, 0.5f, 0.5f,
         true, "barrel", {{"barrel", 0.018f}}},
        {"game-only never reaches the shelf in front", {{"shelf", {0, 0, 5}}, {"crate", {0, 0, 10}}}, {}, 0.5f,
         0.5f, true, "crate", {{"crate", 0.018f}}},
        {"every agent: the shelf in front", {{"shelf", {0, 0, 5}}, {"crate", {0, 0, 10}}}, {}, 0.5f, 0.5f, false,
         "shelf", {{"shelf", 0.008f}, {"crate", 0.018f}}},
        {"a hidden agent is never picked", {{"crate", {0, 0, 10}}, {"barrel", {0, 0, 20}}}, {"crate"}, 0.5f, 0.5f,
         true, "barrel", {{"barrel", 0.038f}}},
        {"a camera inside a box hits it at once", {{"crate", {0, 0, 0.5f}}, {"barrel", {0, 0, 20}}}, {}, 0.5f, 0.5f,
         true, "crate", {{"crate", 0.0f}, {"barrel", 0.038f}}},
    };
    for (const auto& c : cases) {
        Arrange(c.placed, c.hidden);
        EXPECT_EQ(NameOf(Selectable::PickAtLogical(c.x, c.y, c.bGameOnly, nullptr)), c.first) << c.label;
        Selectable::HitList hits;
        Selectable::PickAllAtLogical(hits, c.x, c.y, c.bGameOnly, nullptr);
        ExpectHits(hits, c.all, c.label);
    }

    // Hits follow their selectables weakly: a deleted agent's hit reads null.
    Arrange({{"crate", {0, 0, 10}}}, {});
    Selectable::HitList hits;
    Selectable::PickAllAtLogical(hits, 0.5f, 0.5f, true, nullptr);
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_TRUE(ScriptTest::RunLua("SceneDeleteAgent('yard', 'crate')"));
    EXPECT_EQ(hits[0].mpSelectable.Get(), nullptr);
    EXPECT_EQ(Selectable::PickAtLogical(0.5f, 0.5f, true, nullptr), nullptr);
}

// Pixel picks: the ray runs 10000 from the camera through the pixel,
// (400 - px, 200 - py, 200) before normalising. A camera inside a box does
// not pick it.
TEST_F(SelectableTest, PixelPicksSkipABoxHoldingTheCamera) {
    const struct {
        const char* label;
        std::vector<Placement> placed;
        float viewportAspect;
        int32_t px, py;
        const char* first;
        ExpectedHits all;
    } cases[] = {
        {"the centre pixel", {{"crate", {0, 0, 10}}}, 0, 400, 200, "crate", {{"crate", 0.0009f}}},
        // Direction (80, 0, 200) / 215.40659: z = 9 is reached at 9 / 9284.767.
        {"left of the centre", {{"crate", {4, 0, 10}}}, 0, 320, 200, "crate", {{"crate", 0.00096933f}}},
        {"a box holding the camera is skipped", {{"crate", {0, 0, 0.5f}}, {"barrel", {0, 0, 20}}}, 0, 400, 200,
         "barrel", {{"barrel", 0.0019f}}},
        // Letterboxed to 800 x 200 at y = 100: the pixel is (400, 50) of the
        // viewport, whose focal length is 100; direction (0, 50, 100) / 111.80340.
        {"a letterboxed viewport takes the pixel inside it", {{"crate", {0, 5, 10}}}, 4, 400, 150, "crate",
         {{"crate", 0.00100623f}}},
    };
    for (const auto& c : cases) {
        SetViewportAspectRatio(c.viewportAspect);
        Arrange(c.placed, {});
        EXPECT_EQ(NameOf(Selectable::PickAtPixel(c.px, c.py, true, nullptr)), c.first) << c.label;
        Selectable::HitList hits;
        Selectable::PickAllAtPixel(hits, c.px, c.py, true, nullptr, true);
        ExpectHits(hits, c.all, c.label);
    }
    SetViewportAspectRatio(0);

    // One agent's own tests: inside its box the logical test hits and the pixel test does not.
    Arrange({{"crate", {0, 0, 0.5f}}}, {});
    Selectable* const crate = Find("crate");
    EXPECT_TRUE(crate->HitTestLogical(0.5f, 0.5f));
    EXPECT_FALSE(crate->HitTestPixel(400, 200));
    Arrange({{"crate", {4, 0, 10}}}, {});
    EXPECT_TRUE(crate->HitTestLogical(0.4f, 0.5f));
    EXPECT_FALSE(crate->HitTestLogical(0.6f, 0.5f));
    EXPECT_TRUE(crate->HitTestPixel(320, 200));
    EXPECT_FALSE(crate->HitTestPixel(480, 200));
}

// With the attic open too (its own camera at the origin, inside the camera
// agent's own box) and the cellar (no camera): the scene of highest render priority wins over a nearer box;
// hidden scenes, scenes taking no input and scenes without a camera give no
// hits. The cask lies nearest of all and is never picked.
TEST_F(SelectableTest, PicksPreferTheScenesOfHighestPriority) {
    AddOtherScenes();
    Scene* const yard = AgentNamed("crate")->GetScene();
    Scene* const attic = AgentNamed("lamp")->GetScene();
    ASSERT_NE(yard, attic);
    const struct {
        const char* label;
        int32_t yardPriority, atticPriority;
        bool bAtticHidden, bYardInput;
        const Scene* onlyScene;
        const char* first;
        // The pixel picks, without and with dropping lower priorities.
        ExpectedHits all, cleared;
    } cases[] = {
        {"the attic ranks higher", 0, 5, false, true, nullptr, "lamp", {{"lamp", 0.0029f}}, {{"lamp", 0.0029f}}},
        // The lamp, newer, is met first in the list; the yard's higher priority then drops it only when asked.
        {"the yard ranks higher", 5, 0, false, true, nullptr, "crate", {{"crate", 0.0009f}, {"lamp", 0.0029f}},
         {{"crate", 0.0009f}}},
        {"equal priorities: the nearest", 0, 0, false, true, nullptr, "crate", {{"crate", 0.0009f}, {"lamp", 0.0029f}},
         {{"crate", 0.0009f}, {"lamp", 0.0029f}}},
        {"only the attic's agents", 5, 0, false, true, attic, "lamp", {{"lamp", 0.0029f}}, {{"lamp", 0.0029f}}},
        {"a hidden scene", 0, 5, true, true, nullptr, "crate", {{"crate", 0.0009f}}, {{"crate", 0.0009f}}},
        {"a scene taking no input", 5, 0, false, false, nullptr, "lamp", {{"lamp", 0.0029f}}, {{"lamp", 0.0029f}}},
    };
    for (const auto& c : cases) {
        yard->SetRenderPriority(c.yardPriority);
        attic->SetRenderPriority(c.atticPriority);
        attic->SetHidden(c.bAtticHidden);
        yard->SetInputEnabled(c.bYardInput);
        Arrange({{"crate", {0, 0, 10}}, {"lamp", {0, 0, 30}}, {"cask", {0, 0, 5}}}, {});
        EXPECT_EQ(NameOf(Selectable::PickAtLogical(0.5f, 0.5f, true, c.onlyScene)), c.first) << c.label;
        EXPECT_EQ(NameOf(Selectable::PickAtPixel(400, 200, true, c.onlyScene)), c.first) << c.label;
        Selectable::HitList hits;
        Selectable::PickAllAtPixel(hits, 400, 200, true, c.onlyScene, false);
        ExpectHits(hits, c.all, c.label);
        Selectable::PickAllAtPixel(hits, 400, 200, true, c.onlyScene, true);
        ExpectHits(hits, c.cleared, c.label);
    }
}

// The outline of a box turned 45 degrees about Y at (0, 0, 10): its corners
// are (+-sqrt 2, +-1, 10) and (0, +-1, 10 -+ sqrt 2), a hexagon on screen.
// Placing only the two corners and recombining them would flatten the box
// to depth 10 and give a rectangle of four corners.
TEST_F(SelectableTest, ScreenOutlineOfATurnedBoxTakesAllEightCorners) {
    const float eighth = std::sin(3.14159265f / 8), eighthCos = std::cos(3.14159265f / 8);
    const struct {
        const char* label;
        Quaternion rotation;
        std::vector<Vector3> outline;   // logical x, y and depth
    } cases[] = {
        // The near face at depth 9: 0.5 -+ 1/36 across, 0.5 -+ 1/18 down.
        {"unturned: the near face",
         Quaternion(),
         {{0.4722222f, 0.4444444f, 9}, {0.5277778f, 0.4444444f, 9}, {0.5277778f, 0.5555556f, 9},
          {0.4722222f, 0.5555556f, 9}, {0.4722222f, 0.4444444f, 9}}},
        // 0.25 sqrt 2 / 10 = 0.0353553 across; 0.5 / 8.5857864 = 0.0582359 down.
        {"turned 45 degrees",
         Quaternion(0, eighth, 0, eighthCos),
         {{0.4646447f, 0.45f, 10}, {0.5f, 0.4417641f, 8.5857864f}, {0.5353553f, 0.45f, 10},
          {0.5353553f, 0.55f, 10}, {0.5f, 0.5582359f, 8.5857864f}, {0.4646447f, 0.55f, 10},
          {0.4646447f, 0.45f, 10}}},
    };
    Selectable* const crate = Find("crate");
    for (const auto& c : cases) {
        ParkAll();
        Place("crate", Vector3(0, 0, 10), c.rotation);
        Vector3 outline[Selectable::kMaxHullPoints];
        const int32_t count = crate->GetScreenHull(outline);
        ASSERT_EQ(count, int32_t(c.outline.size())) << c.label;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_NEAR(outline[i].x, c.outline[i].x, kTolerance) << c.label << " point " << i;
            EXPECT_NEAR(outline[i].y, c.outline[i].y, kTolerance) << c.label << " point " << i;
            EXPECT_NEAR(outline[i].z, c.outline[i].z, 1e-4f) << c.label << " point " << i;
        }
    }

    // Built once a frame: a move shows in the next frame's outline.
    Vector3 outline[Selectable::kMaxHullPoints];
    Place("crate", Vector3(0, 0, 20));
    ASSERT_EQ(crate->GetScreenHull(outline), 7);
    EXPECT_NEAR(outline[0].z, 10, 1e-4f);
    FrameTimer::AdvanceFrameCounter();
    ASSERT_EQ(crate->GetScreenHull(outline), 5);
    EXPECT_NEAR(outline[0].z, 19, 1e-4f);
    // Behind the camera there is no outline.
    Place("crate", kBehindCamera);
    FrameTimer::AdvanceFrameCounter();
    EXPECT_EQ(crate->GetScreenHull(outline), 0);
}

// Copied through its description, a selectable keeps the source's box,
// order, flag, agent and the outline built this frame; it joins the list as
// a newcomer (after the leading blockers) and leaves it when destroyed,
// while the source stays.
TEST_F(SelectableTest, CopiesKeepBoxOrderFlagAndOutlineAndJoinTheList) {
    MetaClassDescription* const type = GetMetaClassDescription<Selectable>();
    ASSERT_NE(type->mpObjectOperations->mpCopyConstruct, nullptr);
    // The stored members, in order.
    std::vector<std::string> members;
    for (const MetaMemberDescription* member = type->mpFirstMember; member; member = member->mpNextMember)
        members.emplace_back(member->mpName);
    EXPECT_EQ(members, (std::vector<std::string>{"mbGameSelectable", "mSelectionOrder", "mBoundingBox"}));
    Selectable* const crate = Find("crate");
    crate->mSelectionOrder = 7;
    Place("crate", Vector3(0, 0, 10));
    Vector3 outline[Selectable::kMaxHullPoints];
    ASSERT_EQ(crate->GetScreenHull(outline), 5);
    const std::vector<std::string> before = ListNames();

    alignas(Selectable) unsigned char storage[sizeof(Selectable)];
    type->mpObjectOperations->mpCopyConstruct(storage, crate);
    auto* const copy = reinterpret_cast<Selectable*>(storage);
    EXPECT_EQ(copy->GetAgent(), crate->GetAgent());
    MathExpect::ExpectNear(copy->mBoundingBox.mMin, crate->mBoundingBox.mMin, 0.0f);
    MathExpect::ExpectNear(copy->mBoundingBox.mMax, crate->mBoundingBox.mMax, 0.0f);
    EXPECT_EQ(copy->mSelectionOrder, 7);
    EXPECT_TRUE(copy->mbGameSelectable);
    // Same frame: the copy answers the outline it took, though the agent has
    // moved since.
    Place("crate", kBehindCamera);
    Vector3 copied[Selectable::kMaxHullPoints];
    ASSERT_EQ(copy->GetScreenHull(copied), 5);
    for (int32_t i = 0; i < 5; ++i)
        MathExpect::ExpectNear(copied[i], outline[i], 0.0f);

    std::vector<std::string> joined = before;
    joined.insert(joined.begin() + 2, "crate");
    EXPECT_EQ(ListNames(), joined);
    type->mpObjectOperations->mpDestroy(copy);
    EXPECT_EQ(ListNames(), before);
    EXPECT_EQ(Find("crate"), crate);
}

// An agent is occluded when the outline of a nearer game-selectable box
// covers its own and that box is met first on the line of sight to its
// centre.
TEST_F(SelectableTest, SelectionIsOccludedByANearerCoveringBox) {
    const struct {
        const char* label;
        std::vector<Placement> placed;
        std::vector<const char*> hidden;
        const char* asked;
        bool bOccluded;
    } cases[] = {
        {"behind a nearer box", {{"crate", {0, 0, 20}}, {"barrel", {0, 0, 10}}}, {}, "crate", true},
        {"the nearer box itself", {{"crate", {0, 0, 20}}, {"barrel", {0, 0, 10}}}, {}, "barrel", false},
        {"beside the nearer box", {{"crate", {0, 0, 20}}, {"barrel", {5, 0, 10}}}, {}, "crate", false},
        {"a hidden agent", {{"crate", {0, 0, 20}}}, {"crate"}, "crate", true},
        {"behind a box that is not game-selectable", {{"crate", {0, 0, 20}}, {"shelf", {0, 0, 10}}}, {}, "crate",
         false},
        {"behind a hidden box", {{"crate", {0, 0, 20}}, {"barrel", {0, 0, 10}}}, {"barrel"}, "crate", false},
        {"off screen", {{"crate", {0, 0, -20}}, {"barrel", {0, 0, -10}}}, {}, "crate", false},
    };
    for (const auto& c : cases) {
        Arrange(c.placed, c.hidden);
        EXPECT_EQ(Find(c.asked)->IsSelectionOccluded(), c.bOccluded) << c.label;
    }
}

TEST_F(SelectableTest, SceneFunctionsListTheSelectableAgents) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("selectable_agents.lua"));
}

// The agents in a camera follow its "Cull Objects": a camera that does not
// cull sees every shown agent, even those behind it.
TEST_F(SelectableTest, AgentsInCameraFollowItsCulling) {
    ASSERT_TRUE(ScriptTest::RunLua("function InCamera() local list = {} "
                                   "for i, a in ipairs(SceneGetSelectableAgentsInCamera('yard', 'eye')) do "
                                   "list[i] = AgentGetName(a) end return table.concat(list, ',') end"));
    const struct {
        bool bCull;
        const char* listed;
    } rows[] = {
        {true, "crate"},
        {false, "blocker_2,barrel,flat,crate"},
    };
    for (const auto& row : rows) {
        Arrange({{"crate", {0, 0, 10}}}, {"blocker_1"});
        AgentNamed("eye")->GetAgentProperties()->SetKeyBool(Symbol("Cull Objects"), row.bCull);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_TRUE(ScriptTest::RunLua(std::string("expect_eq(InCamera(), '") + row.listed + "')"))
            << "culling " << row.bCull;
    }
}

}  // namespace
