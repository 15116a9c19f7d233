// Cursors and the agents' Rollover, in a whole engine: the game window's pointer drives cursor 0, and a scene of agents
// that inherit the rollover module gives the cursors something to roll over.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../properties/KeyNames.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/animation/values/AnimationGroups.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/GameWindowMode.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptServices.h"
#include "Platform/window/Window.h"

#include <set>
#include <string>
#include <vector>

namespace {

// Drives cursors inside a running engine and checks their look, their position and the agent they
// roll over. The fixture starts the engine; the rollover tests then write property sets and a
// scene into the game folder, open the scene from Lua and run frames so that the agents exist
// before a cursor meets them. A cursor keeps its look, its callbacks and its rollover agent from
// one call to the next, so the steps inside a test depend on their order. Positions pass between
// window pixels, viewport pixels and the system pointer's screen points, and the tests compare
// these against each other.
const Symbol kRolloverProps("Rollover Cursor Props");

// Builds the handle from a file name alone. A handle is no proof that the set exists: one test
// names a file that was not written and expects the cursor to ignore it.
Handle<PropertySet> PropHandle(const char* name) { return Handle<PropertySet>(Symbol(name)); }

// Points of the game window's client area on the screen.
ui::Point ScreenPoint(int32_t x, int32_t y) {
    // Cursor positions are window pixels while ui::Pointer works in screen points, so a place must
    // be converted before it is injected or compared.
    return GameWindow::Get()->GetHandle()->ClientToScreen(ui::Point{x, y});
}

class Cursors : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // A fatal failure leaves SetUp here, so the frame and the Lua state below are not touched
        // without an engine; TearDown still runs.
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        // The helpers go into the Lua state of the engine just started. A test that restarts the
        // engine would have to install them again before using them.
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }

    void TearDown() override {
        // Some tests force a square viewport; 0 gives the ratio back to the window. This is done
        // while the engine is still up, before the base class tears it down.
        SetViewportAspectRatio(0.0f);
        ui::Pointer::Reset();
        EngineFixture::TearDown();
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "cursor_test.lua"); }

    // The cursor looks, an agent-module chain and a scene of three agents:
    // the lamp inherits the rollover module two levels up and names its
    // cursor look, the door inherits it directly and names none, the rock
    // has no rollover.
    void WriteHarbour() {
        // The ASSERT macros return from the function they stand in, so this helper has to return
        // void.
        const std::string& folder = GameFolder();
        // Written with no keys of its own: inheriting this set is what gives an agent a Rollover,
        // as the door shows, which sets no key and still gets one.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_rollover.prop"));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "lamp_kind.prop", [](PropertySet& set) {
            // The extra level lets the lamp prove that the module is also found through a parent's
            // parent.
            set.AddParent(PropHandle("module_rollover.prop"));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "plain_look.prop", [](PropertySet& set) {
            // The sizes tell the looks apart in the checks: 20 is this one, 48 the hover look and
            // 24 a newly constructed cursor. The texture names differ for the same reason.
            set.SetKeyValue<float>(Cursor::SizeKey(), 20.0f);
            set.SetKeyValue<Handle<K3Texture>>(Cursor::TextureKey(), Handle<K3Texture>(Symbol("arrow.d3dtx")));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "hover_look.prop", [](PropertySet& set) {
            set.SetKeyValue<float>(Cursor::SizeKey(), 48.0f);
            set.SetKeyValue<Color>(Cursor::ColorKey(), Color(1.0f, 0.5f, 0.0f, 1.0f));
            set.SetKeyValue<Handle<K3Texture>>(Cursor::TextureKey(), Handle<K3Texture>(Symbol("hand.d3dtx")));
        }));
        SceneTest::SceneLayout harbour;
        harbour.mName = "harbour.scene";
        // The last entry of an agent fills the properties of its scene record. The lamp's stores a
        // handle to the look, not the look's values, so the cursor has to follow it when it rolls
        // on.
        harbour.mAgents = {
            {"lamp", {"lamp_kind.prop"}, {}, {},
             [](PropertySet& p) { p.SetKeyValue(kRolloverProps, PropHandle("hover_look.prop")); }},
            {"door", {"module_rollover.prop"}, {}, {}, {}},
            {"rock", {}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, harbour));
        ASSERT_TRUE(Lua("function harbour() end SceneOpen('harbour')"));
        // The agents are looked up only after these frames; the check of the lamp below stops here
        // if the scene did not come up.
        RunFrames(2);
        ASSERT_TRUE(Agent::FindAgent(Symbol("lamp")));
    }

    // Looks the agent up afresh on each call and gives null once it is gone, which the test of a
    // dead agent relies on.
    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)).Get(); }

    static const Rollover* RolloverOf(const char* name) {
        // The Rollover hangs on the agent's node as object data, so a missing agent, a missing
        // node and a node without a Rollover all come out as null.
        Agent* const agent = Find(name);
        return agent && agent->GetNode() ? agent->GetNode()->GetObjData<Rollover>() : nullptr;
    }

    // Compares by name, so the looks can point at arrow.d3dtx and hand.d3dtx although no texture
    // files are written.
    static Symbol TextureName(const Cursor& cursor) { return cursor.GetTexture().GetObjectName(); }

    // The calls the rollover scripts made, "on:lamp;off:lamp".
    static std::string TakeScriptCalls() {
        const std::vector<String> results = ScriptManager::ExecuteText(String("return TakeRolls()"));
        return results.empty() ? std::string("<none>") : std::string(results[0].c_str());
    }
};

TEST_F(Cursors, EngineStartMakesCursorZeroAloneWithItsConstructedLook) {
    ASSERT_EQ(Cursor::GetCount(), 1);
    const Cursor* const cursor = Cursor::GetByIndex(0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetIndex(), 0);
    EXPECT_FALSE(cursor->IsVisible()) << "a new cursor is not drawn until shown";
    EXPECT_TRUE(cursor->IsEnabled());
    // The constructed size of 24 and offset of (1, 1) differ from the default settings file's 32
    // and (0, 0), so these checks also show that engine start applied no such file.
    EXPECT_EQ(cursor->GetSize(), 24.0f);
    EXPECT_EQ(cursor->GetOffset(), Vector2(1.0f, 1.0f));
    EXPECT_EQ(cursor->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(cursor->GetTexture().IsEmpty());

    Cursor::EnsureDefault();
    EXPECT_EQ(Cursor::GetCount(), 1) << "cursor 0 is made only when there is none";
    // A new cursor is appended: with one cursor present it takes index 1, and the lookups below
    // expect exactly this pointer there.
    Cursor* const second = Cursor::Create();
    ASSERT_NE(second, nullptr);
    // The indexes lie on both sides of the valid range 0 to 1. An index outside it gives null and
    // is not clamped to the nearest cursor.
    const struct {
        int32_t index;
        const Cursor* expected;
    } lookups[] = {{-1, nullptr}, {0, cursor}, {1, second}, {2, nullptr}, {INT32_MAX, nullptr}};
    for (const auto& lookup : lookups)
        EXPECT_EQ(Cursor::GetByIndex(lookup.index), lookup.expected) << "index " << lookup.index;

    // A restart begins again with cursor 0 alone.
    StopEngine();
    // The second cursor goes as well, so the count of 1 after the restart can only come from the
    // new start.
    EXPECT_EQ(Cursor::GetCount(), 0);
    ASSERT_TRUE(StartEngine());
    EXPECT_EQ(Cursor::GetCount(), 1);
}

TEST_F(Cursors, DefaultSettingsFileGivesSize32AndZeroOffsets) {
    // Declared before the location so that it is destroyed after the local reference to that
    // location has been released.
    TempFolder folder;
    ASSERT_FALSE(folder.Create("cursor_files").empty());
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<CursorFiles>/"), String(folder.Path().c_str()), false);
    ASSERT_TRUE(location);
    AgentModules::WriteDefaultFiles(location);

    // Each file is listed with the complete names of its own keys, so a key too many fails as well
    // as one too few. module_null.prop has none but must still be written.
    const struct {
        const char* file;
        std::vector<std::string> keys;
    } files[] = {
        {"module_null.prop", {}},
        {"module_cursor.prop", {"Cursor Color", "Cursor Offset X", "Cursor Offset Y", "Cursor Size", "Cursor Texture"}},
        {"module_logicGroup_logicItem_dlgNode.prop", {"Execution Count"}},
        {"module_movieplayer.prop",
         {"Movie name", "Movie texture name", "Movie looping", "Movie playing", "Movie volume scale"}},
        {"module_sound_reverb_interface.prop", {"Sound Reverb - Snapshot", "Sound Reverb - Intensity"}},
        {"module_sound_listener_interface.prop",
         {"Sound Listener - Listener Agent", "Sound Listener - Player Origin",
          "Sound Listener - Max Move Distance Before Lerp"}},
        {"module_lightprobe.prop",
         {"LightProbe - Extents Min", "LightProbe - Extents Max", "LightProbe - Enable Probes",
          "LightProbe - Extents Reflection"}},
        {"module_after_effect.prop", {"Selectable"}},
        {"module_viewport.prop", {"Viewport Origin", "Viewport Size", "Viewport Camera", "Viewport Relative"}},
        {"module_transition_map.prop", {"Transition Map- Map"}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.file);
        ASSERT_TRUE(location->HasResource(Symbol(file.file)));
        ResourceAddress address;
        // The address comes from the location itself, so the handle reads the file written here
        // and not a set of the same name found elsewhere.
        location->GetResourceAddress(address, Symbol(file.file));
        const Handle<PropertySet> handle(address);
        PropertySet* const set = handle.Get();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(PropertyTest::OwnKeyNames(*set), PropertyTest::KeyNames(file.keys));
        if (std::string(file.file) == "module_logicGroup_logicItem_dlgNode.prop") {
            // Starts at -1 so that the expected 0 can only have come from the key.
            int32_t count = -1;
            EXPECT_TRUE(set->GetKeyValue<int32_t>(Symbol("Execution Count"), count));
            EXPECT_EQ(count, 0);
        }
        if (std::string(file.file) == "module_cursor.prop") {
            // The cursor still has its constructed look here, so the size must go from 24 to 32
            // and the offset from (1, 1) to (0, 0). The colour and the empty texture are the same
            // in both.
            Cursor* const cursor = Cursor::GetByIndex(0);
            cursor->SetProperties(handle);
            EXPECT_EQ(cursor->GetSize(), 32.0f);
            EXPECT_EQ(cursor->GetOffset(), Vector2(0.0f, 0.0f));
            EXPECT_EQ(cursor->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
            EXPECT_TRUE(cursor->GetTexture().IsEmpty());
            // Cursor 0 outlives this block, while the location and its folder end with the test,
            // so its handles are cleared first.
            cursor->ClearHandles();
        }
    }
}

// The animation group defaults go to the project's primitives location
// when there is one.
TEST_F(Cursors, DefaultFilesIncludeTheAnimationGroupsWhereTheProjectKeepsThem) {
    TempFolder folder;
    ASSERT_FALSE(folder.Create("group_files").empty());
    Ptr<ResourceConcreteLocation> modules;
    ResourceConcreteLocation_Directory::Create(modules, Symbol("<GroupModules>/"), String(folder.Path().c_str()), false);
    TempFolder primitivesFolder;
    ASSERT_FALSE(primitivesFolder.Create("group_primitives").empty());
    Ptr<ResourceConcreteLocation> primitives;
    // The name of this location is what matters: WriteDefaultFiles is handed only the modules
    // location and has to find this one by itself.
    ResourceConcreteLocation_Directory::Create(primitives, Symbol("<Project>/Properties/Primitives/"),
                                               String(primitivesFolder.Path().c_str()), false);
    ASSERT_TRUE(modules && primitives);
    AgentModules::WriteDefaultFiles(modules);

    // The file must be in one place only; a second copy beside the module files would fail here.
    EXPECT_FALSE(modules->HasResource(Symbol("anim_group_properties.prop")));
    ASSERT_TRUE(primitives->HasResource(Symbol("anim_group_properties.prop")));
    ResourceAddress address;
    primitives->GetResourceAddress(address, Symbol("anim_group_properties.prop"));
    const Handle<PropertySet> handle(address);
    PropertySet* const set = handle.Get();
    ASSERT_NE(set, nullptr);
    // The number of keys stands for the whole set, and one group's priority and colour are then
    // read as a sample.
    EXPECT_EQ(set->GetNumKeys(false), 32);
    const ResourceGroupInfo* const face = FindResourceGroupInfo(*set, Symbol("AG_Face"), false);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->mPriority, 4);
    EXPECT_EQ(face->mColor, Color(0.85f, 0.9f, 1.0f, 1.0f));
}

TEST_F(Cursors, SettingsOfAnotherTypeAreIgnoredAndAMissingTextureEmptiesIt) {
    Cursor* const cursor = Cursor::GetByIndex(0);
    // Gives the texture and the offset values that a new cursor does not have. The settings hold
    // only the X offset, so (5, 6) has to become (3, 6), and the old texture must be gone
    // afterwards.
    cursor->SetTexture(Handle<K3Texture>(Symbol("old.d3dtx")));
    cursor->SetOffset(5.0f, 6.0f);
    PropertySet* const settings = new PropertySet();
    settings->SetKeyValue<int32_t>(Cursor::SizeKey(), 99);            // not a float
    settings->SetKeyValue<float>(Cursor::OffsetXKey(), 3.0f);
    settings->SetKeyValue<String>(Cursor::ColorKey(), String("red")); // not a Color
    settings->SetKeyValue<String>(Cursor::TextureKey(), String("hand.d3dtx"));
    // Puts the set in the object cache under a name, so a handle reaches it without any file. The
    // test does not delete the set after this.
    const HandleBase held = ObjectCacheManager::Get()->AddCachedObject(
        ResourceAddress::ConstructFromCString("odd_look.prop"), settings, GetMetaClassDescription<PropertySet>());
    cursor->SetProperties(Handle<PropertySet>(held));
    EXPECT_EQ(cursor->GetSize(), 24.0f);
    EXPECT_EQ(cursor->GetOffset(), Vector2(3.0f, 6.0f)) << "only the key present changes";
    EXPECT_EQ(cursor->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(cursor->GetTexture().IsEmpty()) << "a texture key of another type clears the texture";

    // An empty or unloadable set changes nothing.
    cursor->SetSize(7.0f);
    // No such file was written, so the handle is not empty but its set cannot be loaded. The size
    // of 7 matches no look used here, so a reset or a partly applied set would show.
    cursor->SetProperties(PropHandle("nowhere.prop"));
    EXPECT_EQ(cursor->GetSize(), 7.0f);
    cursor->SetProperties(Handle<PropertySet>());
    EXPECT_EQ(cursor->GetSize(), 7.0f);
}

TEST_F(Cursors, PositionsAreWindowPixelsAndFollowTheWindowsPointer) {
    GameWindow* const window = GameWindow::Get();
    ASSERT_NE(window, nullptr);
    const ViewportExtent render = GetRenderWindowSize();
    // Only in a window wider than it is high does a square viewport leave bars at the sides, which
    // the offset checks below need.
    ASSERT_GT(render.mX, render.mY);
    // A square viewport letterboxes the wide window: the offset is horizontal.
    SetViewportAspectRatio(1.0f);
    const ViewportExtent offset = GetViewportOffset();
    const ViewportExtent size = GetViewportSize();
    ASSERT_GT(offset.mX, 0);
    ASSERT_EQ(offset.mY, 0);

    Cursor* const cursor = Cursor::GetByIndex(0);
    // Picks the middle of the viewport's width and a quarter of its height, in window pixels. With
    // an offset of 280 and a 720 by 720 viewport that is (640, 180), and the position inside the
    // viewport is (360, 180).
    const CursorPoint place{offset.mX + size.mX / 2, size.mY / 4};
    cursor->SetPosition(place.mX, place.mY);
    EXPECT_EQ(cursor->GetWindowPosition(), place);
    EXPECT_EQ(cursor->GetViewportPosition(), (CursorPoint{size.mX / 2, size.mY / 4}));
    const Vector2 normalized = cursor->GetNormalizedPosition();
    EXPECT_NEAR(normalized.x, float(place.mX) / float(render.mX), 1e-6f) << "over the window, not the viewport";
    EXPECT_NEAR(normalized.y, float(place.mY) / float(render.mY), 1e-6f);
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), ScreenPoint(place.mX, place.mY))
        << "the system pointer follows cursor 0";

    // The stored place again: the mouse is not moved.
    ui::Pointer::SetCursorPosition(ScreenPoint(3, 4));
    // The pointer was just moved away behind the cursor's back. If setting an unchanged position
    // moved the mouse again, the pointer would jump from (3, 4) back to the cursor's place.
    cursor->SetPosition(place.mX, place.mY);
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), ScreenPoint(3, 4));

    // Each frame's input pass moves the enabled cursor to its mouse.
    ui::Pointer::InjectMove(ScreenPoint(40, 50));
    // The injected move reaches the cursor only when a frame runs, so the check has to come after
    // it.
    RunFrames(1);
    EXPECT_EQ(cursor->GetWindowPosition(), (CursorPoint{40, 50}));
    // The pointer goes on to (60, 70), but the cursor must keep the (40, 50) of the frame before.
    cursor->SetEnabled(false);
    ui::Pointer::InjectMove(ScreenPoint(60, 70));
    RunFrames(1);
    EXPECT_EQ(cursor->GetWindowPosition(), (CursorPoint{40, 50})) << "a disabled cursor stays";

    // By index: a missing cursor answers (0, 0) and ignores moves.
    EXPECT_EQ(Cursor::GetViewportPositionByIndex(5), CursorPoint());
    EXPECT_EQ(Cursor::GetNormalizedPositionByIndex(-1), Vector2(0.0f, 0.0f));
    Cursor::SetPositionByIndex(5, 1, 1);
    // Moving a cursor that does not exist must not create it either.
    EXPECT_EQ(Cursor::GetCount(), 1);
}

TEST_F(Cursors, RolloverFollowsTheAgentsKeyAndOnlyRolloverAgentsGetOne) {
    WriteHarbour();
    const struct {
        const char* agent;
        bool bHasRollover;
    } agents[] = {{"lamp", true}, {"door", true}, {"rock", false}};
    for (const auto& row : agents)
        EXPECT_EQ(RolloverOf(row.agent) != nullptr, row.bHasRollover) << row.agent;

    const Rollover* const lamp = RolloverOf("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetAgent(), Find("lamp"));
    EXPECT_EQ(lamp->GetCursorProperties().GetObjectName(), Symbol("hover_look.prop"));
    // A Rollover without the key is valid: it exists, and its handle is merely empty.
    EXPECT_TRUE(RolloverOf("door")->GetCursorProperties().IsEmpty());

    // A later change of the key reaches the Rollover through the flush.
    Find("door")->GetAgentProperties()->SetKeyValue(kRolloverProps, PropHandle("plain_look.prop"));
    // The key's new value is passed on during a frame, not at the write, so reading the Rollover
    // before this would be too early.
    RunFrames(1);
    EXPECT_EQ(RolloverOf("door")->GetCursorProperties().GetObjectName(), Symbol("plain_look.prop"));
}

TEST_F(Cursors, RollingChangesTheLookOrCallsTheScripts) {
    WriteHarbour();
    // The callbacks write into one shared list, so the joined text also proves the order in which
    // they ran.
    ASSERT_TRUE(Lua(R"(
        rolls = {}
        function RolledOn(agent) table.insert(rolls, "on:" .. AgentGetName(agent)) end
        function RolledOff(agent) table.insert(rolls, "off:" .. AgentGetName(agent)) end
        function TakeRolls() local text = table.concat(rolls, ";") rolls = {} return text end
    )"));
    Cursor* const cursor = Cursor::GetByIndex(0);
    // This set becomes the default look as well as the current one: the roll-offs below go back to
    // its size of 20 and its arrow.
    cursor->SetProperties(PropHandle("plain_look.prop"));
    ASSERT_EQ(cursor->GetSize(), 20.0f);

    // Without callbacks the look switches to the agent's and back.
    cursor->RollOn(Find("rock"));
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr) << "no Rollover, no roll-on";
    // The lamp names hover_look.prop and no callback is set yet, so the size goes from 20 to 48.
    cursor->RollOn(Find("lamp"));
    EXPECT_EQ(cursor->GetRolloverAgent(), Find("lamp"));
    EXPECT_EQ(cursor->GetSize(), 48.0f);
    EXPECT_EQ(TextureName(*cursor), Symbol("hand.d3dtx"));
    cursor->RollOff();
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(cursor->GetSize(), 20.0f);
    EXPECT_EQ(TextureName(*cursor), Symbol("arrow.d3dtx"));

    // The door names no look: its empty set restores the default set
    // without applying it.
    cursor->SetSize(11.0f);
    cursor->RollOn(Find("door"));
    // A size of 20 below would mean that the default look had been applied again; 11 shows that
    // only the current set was exchanged.
    EXPECT_EQ(cursor->GetCurrentProperties(), cursor->GetDefaultProperties());
    EXPECT_EQ(cursor->GetSize(), 11.0f);
    // Rolling off does apply the default look, which takes the size from 11 back to 20. The next
    // size check starts from that.
    cursor->RollOff();

    // With a rolled-on callback the script runs and the look stays; with
    // no rolled-off callback rolling off restores the default look.
    cursor->SetRolledOnCallback(String("RolledOn"));
    // Without the callback this would apply the lamp's look and give 48.
    cursor->RollOn(Find("lamp"));
    EXPECT_EQ(TakeScriptCalls(), "on:lamp");
    EXPECT_EQ(cursor->GetSize(), 20.0f);
    // A size that belongs to no look, so the 20 after rolling off must come from the default set
    // being applied.
    cursor->SetSize(12.0f);
    cursor->RollOff();
    EXPECT_EQ(cursor->GetSize(), 20.0f);

    // From one agent straight onto another: off for the first, on for the second.
    cursor->SetRolledOffCallback(String("RolledOff"));
    cursor->RollOn(Find("lamp"));
    // The test rolls off explicitly between the two agents, and the expected text has this call
    // between the two roll-ons.
    cursor->RollOff();
    cursor->RollOn(Find("door"));
    EXPECT_EQ(TakeScriptCalls(), "on:lamp;off:lamp;on:door");

    // Forgetting the agent calls nothing; script teardown clears the names.
    Cursor::ReleaseAllRolloverAgents();
    // Both callbacks are still set at this point, so the empty list proves that there was no agent
    // left to report.
    cursor->RollOff();
    EXPECT_EQ(TakeScriptCalls(), "");
    ScriptCursorService* const cursors = Service<ScriptCursorService>::Get();
    ASSERT_NE(cursors, nullptr);
    cursors->ClearRolloverCallbacks();
    EXPECT_TRUE(cursor->GetRolledOnCallback().empty());
    EXPECT_TRUE(cursor->GetRolledOffCallback().empty());
}

TEST_F(Cursors, RollingOffAnAgentThatDiedDoesNothing) {
    WriteHarbour();
    Cursor* const cursor = Cursor::GetByIndex(0);
    cursor->SetProperties(PropHandle("plain_look.prop"));
    cursor->RollOn(Find("lamp"));
    ASSERT_EQ(cursor->GetSize(), 48.0f);
    ASSERT_TRUE(Lua("SceneRemoveAll()"));
    // The agent must really be gone before the roll-off is tried; the lookup below makes sure of
    // it.
    RunFrames(2);
    ASSERT_EQ(Find("lamp"), nullptr);
    // The cursor answers null by itself here, without a roll-off having been called.
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    cursor->RollOff();
    EXPECT_EQ(cursor->GetSize(), 48.0f) << "no roll-off for a dead agent";
}

// Each frame that draws a scene moves every visible cursor's rollover to the
// agent under it, as the game window picks it at the cursor's window
// position (the viewport's offset included), and nothing is under a cursor
// while another application is active. The camera looks down +Z and sees
// 90 degrees vertically: the buoy sits in the middle of the picture, 10
// ahead, the crate (no rollover) 6 above it, at 0.2 of the picture's
// height. Each row places cursor 0 (fractions of the viewport) and names
// the agent rolled over after one frame. The game window's mode draws the
// cursors: the system-message mode draws none.
TEST_F(Cursors, DrawnFramesRollTheCursorOverTheAgentUnderIt) {
    const std::string& folder = GameFolder();
    ASSERT_TRUE(SceneTest::WritePickingModuleSets(folder));
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_rollover.prop"));
    // Two parents, because two things are needed: the selectable set lets the pick find the buoy,
    // and the rollover set gives it a Rollover. The crate has only the first, so it can be hit but
    // not rolled over.
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "buoy_kind.prop", [](PropertySet& set) {
        set.AddParent(PropHandle(Selectable::kModuleSetName));
        set.AddParent(PropHandle("module_rollover.prop"));
    }));
    SceneTest::SceneLayout pier;
    pier.mName = "pier.scene";
    pier.mAgents = {{"eye", {Camera::kModuleSetName}, {}, {}, {}},
                    {"buoy", {"buoy_kind.prop"}, {}, {}, {}},
                    {"crate", {Selectable::kModuleSetName}, {}, {}, {}}};
    ASSERT_TRUE(SceneTest::WriteSceneFile(folder, pier));
    ASSERT_TRUE(Lua("function pier() end SceneOpen('pier')"));
    RunFrames(2);
    // At distance 10 with 90 degrees of view, half the picture is 10 units high. The crate at
    // height 6 is therefore 0.6 of the way from the middle to the top edge, which is (1 - 0.6) / 2
    // = 0.2 of the height from the top.
    ASSERT_TRUE(Lua("AgentSetPos('buoy', Vector(0, 0, 10)) AgentSetPos('crate', Vector(0, 6, 10))"));
    ui::Window* const window = GameWindow::Get()->GetHandle();

    // The window's picks find nothing unless it is the active window.
    GameWindow::Get()->Show(1);
    GameWindow::Get()->FocusWindow();
    Cursor* const cursor = Cursor::GetByIndex(0);
    // The rows run in order and the rollover carries over from one to the next. A row that clears
    // it needs the buoy rolled over before, and the two rows that keep it prove something only
    // because their place, 0.9 by 0.9, is empty water.
    const struct {
        const char* mpName;
        float mX;
        float mY;
        bool mbVisible;
        bool mbActive;              // the game window's activation
        float mAspect;              // the viewport's forced ratio; 0: the window's
        const char* mpRolledOver;   // null: none
        int32_t mMode = GameWindow_GameMode::kPlayMode;
    } rows[] = {
        {"the middle: the buoy", 0.5f, 0.5f, true, true, 0.0f, "buoy"},
        {"up on the crate, which has no rollover: cleared", 0.5f, 0.2f, true, true, 0.0f, nullptr},
        {"back on the buoy", 0.5f, 0.5f, true, true, 0.0f, "buoy"},
        {"a system message: no cursor is drawn, the rollover stays", 0.9f, 0.9f, true, true, 0.0f, "buoy",
         GameWindow_GameMode::kSystemMessageMode},
        {"a hidden cursor is not drawn and keeps its rollover", 0.9f, 0.9f, false, true, 0.0f, "buoy"},
        {"empty water clears it", 0.9f, 0.9f, true, true, 0.0f, nullptr},
        {"a square viewport in the wide window: its middle is the buoy", 0.5f, 0.5f, true, true, 1.0f, "buoy"},
        {"another application is active: cleared", 0.5f, 0.5f, true, false, 0.0f, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpName);
        // Activation, ratio, mode and visibility are set again for each row, so the rollover is
        // what a row inherits from the one before.
        window->InjectActivation(row.mbActive);
        SetViewportAspectRatio(row.mAspect);
        // The fractions are taken of the render window's size. In the row with the square
        // viewport, 0.5 is the middle of the viewport too, so the buoy is still there.
        const ViewportExtent size = GetRenderWindowSize();
        GameWindow::Get()->GetModes()->SetMode(row.mMode);
        cursor->SetVisible(row.mbVisible);
        // This also moves the system pointer, so the input pass of the coming frame finds the
        // mouse where the cursor was put and does not drag it elsewhere.
        cursor->SetPosition(int32_t(row.mX * float(size.mX)), int32_t(row.mY * float(size.mY)));
        RunFrames(1);
        EXPECT_EQ(cursor->GetRolloverAgent(), row.mpRolledOver ? Find(row.mpRolledOver) : nullptr);
    }
}

} // namespace
