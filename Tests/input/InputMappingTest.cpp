// The input mapping on a whole engine: mappers loaded from ".imap" files in
// the game folder, events queued by scripts and by the window's sources, and
// the per-frame input pass delivering them to global functions and handler
// tables (lua/input_mapping.lua, one case per row, each followed by frames).
//
// The yard is seen by the camera "eye" at the origin, looking along +Z with
// a vertical field of view of 90 degrees, through an 800 x 400 viewport: a
// window pixel (px, py) looks along (400 - px, 200 - py, 200). The crate
// stands at (0, 0, 5) under pixel (400, 200), the old lamp at (5, 0, 5)
// under pixel (200, 200); both carry the rollover module.

#include "../scene/SceneTestSupport.h"
#include "../scene/WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Cursor.h"

#include <lua.hpp>

#include <string>
#include <tuple>
#include <vector>

namespace {

struct FileMapping {
    int32_t code;
    int32_t event;
    const char* function;
};

struct MapperFile {
    const char* name;
    std::vector<FileMapping> mappings;
};

// The mapper files of the cases; Lua edits the "edits" mapper.
const MapperFile kMapperFiles[] = {
    {"clicks.imap", {{816, 0, "OnLeft"}, {768, 0, "OnConfirm"}}},
    {"second.imap", {{816, 0, "OnLeftSecond"}}},
    {"rollover.imap", {{800, 0, "OnRollOn"}, {800, 1, "OnRollOff"}}},
    {"named.imap", {{816, 0, "Use_<AGENT>"}}},
    {"quitter.imap", {{816, 0, "Quit"}, {816, 0, "AfterQuit"}}},
    {"spoiler.imap", {{816, 0, "Spoil"}, {816, 0, "AfterSpoil"}}},
    {"edits.imap", {}},
    {"keys.imap", {{13, 0, "OnReturn"}, {13, 1, "OnReturnUp"}}},
};

// place(name, x, y, z): the agent's node at once.
int PlaceAgent(lua_State* L) {
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(lua_tostring(L, 1)));
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return luaL_error(L, "place: no agent %s", lua_tostring(L, 1));
    node->SetLocalTransform(
        Transform(Quaternion(), {float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4))}));
    return 0;
}

// queue_raw(code, event, [agent name]): an event as a window source queues it.
int QueueRaw(lua_State* L) {
    const Ptr<Agent> agent = lua_isstring(L, 3) ? Agent::FindAgent(Symbol(lua_tostring(L, 3))) : Ptr<Agent>();
    InputMapper::QueueRawEvent(int32_t(lua_tointeger(L, 1)), int32_t(lua_tointeger(L, 2)), 0.25f, 0.75f, agent.Get(),
                               InputMapper::kNoController, nullptr);
    return 0;
}

// press(virtual key, down, repeat) and click(x, y): what the player does to
// the game window; the next frame's message pump delivers it.
int PressKey(lua_State* L) {
    GameWindow::Get()->GetHandle()->InjectKey(int32_t(lua_tointeger(L, 1)), lua_toboolean(L, 2) != 0,
                                              lua_toboolean(L, 3) != 0);
    return 0;
}

int Click(lua_State* L) {
    const ui::Point point{int32_t(lua_tointeger(L, 1)), int32_t(lua_tointeger(L, 2))};
    ui::Window* const window = GameWindow::Get()->GetHandle();
    window->InjectMouse(ui::MessageId::LeftButtonDown, point);
    window->InjectMouse(ui::MessageId::LeftButtonUp, point);
    return 0;
}

// set_input_enabled(on): what the window's modes do.
int SetInputEnabled(lua_State* L) {
    InputMapper::SetInputEnabled(lua_toboolean(L, 1) != 0);
    return 0;
}

class InputMapping : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        // Picks find agents only while the game window is the active one.
        GameWindow::Get()->Show(1);
        GameWindow::Get()->FocusWindow();
        Application::PumpMessages();
        ASSERT_TRUE(GameWindow::Get()->IsActive());
        WriteContent();
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        lua_register(L, "place", &PlaceAgent);
        lua_register(L, "queue_raw", &QueueRaw);
        lua_register(L, "set_input_enabled", &SetInputEnabled);
        lua_register(L, "press", &PressKey);
        lua_register(L, "click", &Click);
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('yard', nil)"));
        RunFrames(2);
        ASSERT_TRUE(ScriptTest::RunLua("place('crate', 0, 0, 5) place('old lamp', 5, 0, 5)"));
        InputMapper::SetInputEnabled(true);
        RunFrames(1);
    }

    void TearDown() override {
        InputMapper::SetInputEnabled(false);
        SetViewportAspectRatio(0);   // the whole window again, for the next test
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePickingModuleSets(folder));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Rollover::kModuleFileName, [](PropertySet& set) {
            set.SetKeyValue(Rollover::TextKey(), String());
        }));
        SceneTest::SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mAgents = {
            {"eye", {Camera::kModuleSetName}, {}, {}, {}},
            {"crate", {Selectable::kModuleSetName, Rollover::kModuleFileName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Rollover::TextKey(), String("A crate"));
                 p.SetKeyValue(Rollover::TextColorKey(), Color(1, 0, 0, 1));
                 p.SetKeyValue(Rollover::TextBackgroundColorKey(), Color(0, 0, 1, 0.5f));
                 p.SetKeyValue(Rollover::MeshKey(), Handle<D3DMesh>(Symbol("bright.d3dmesh")));
                 p.SetKeyValue(RenderObject_Text2::TextColorKey(), Color(1, 1, 1, 1));
                 p.SetKeyValue(RenderObject_Text2::TextBackgroundColorKey(), Color(0, 0, 0, 0));
                 p.SetKeyValue(RenderObject_Mesh::MeshKey(), Handle<D3DMesh>(Symbol("plain.d3dmesh")));
             }},
            {"old lamp", {Selectable::kModuleSetName, Rollover::kModuleFileName}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, yard));
        SceneTest::SceneLayout bare;
        bare.mName = "bare.scene";
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, bare));
        for (const MapperFile& file : kMapperFiles) {
            InputMapper mapper;
            const std::string name = file.name;
            mapper.SetName(String(name.substr(0, name.find('.')).c_str()));
            for (const FileMapping& m : file.mappings)
                mapper.AddEvent(m.code, m.event, m.function, InputMapper::kNoControllerOverride);
            ASSERT_TRUE(SceneTest::WriteFileBytes(folder + file.name, SceneTest::WriteObjectBytes(mapper)));
        }
    }
};

// Each case: its set-up, then one frame and a check per entry of `checks`.
TEST_F(InputMapping, CasesFromLua) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("input_mapping.lua"));
    lua_State* const L = ScriptManager::GetLuaState();
    lua_getglobal(L, "mapping_cases");
    const int count = int(lua_rawlen(L, -1));
    lua_pop(L, 1);
    ASSERT_GT(count, 0);
    for (int i = 1; i <= count; ++i) {
        const std::string row = "mapping_cases[" + std::to_string(i) + "]";
        SCOPED_TRACE(row);
        ASSERT_TRUE(ScriptTest::RunLua("begin_case(" + row + ")"));
        // What the set-up did to the window reaches it.
        Application::PumpMessages();
        lua_getglobal(L, "mapping_cases");
        lua_rawgeti(L, -1, i);
        lua_getfield(L, -1, "checks");
        const int frames = int(lua_rawlen(L, -1));
        lua_pop(L, 3);
        for (int frame = 1; frame <= frames; ++frame) {
            RunFrames(1);
            EXPECT_TRUE(ScriptTest::RunLua(row + ".checks[" + std::to_string(frame) + "]()"));
        }
        ASSERT_TRUE(ScriptTest::RunLua("end_case()"));
        RunFrames(1);
    }
}

// What lies under the first cursor in 3D, the agent's rollover keys, and
// the answers of the device and code functions (lua/input_functions.lua).
// The camera stands one unit behind the origin for these cases.
TEST_F(InputMapping, FunctionAnswersFromLua) {
    ASSERT_TRUE(ScriptTest::RunLua("SceneAdd('bare') place('eye', 0, 0, -1) CursorSetPos({x = 0.5, y = 0.5})"));
    RunFrames(2);
    EXPECT_TRUE(ScriptTest::RunLuaFile("input_functions.lua"));
}

// Edits through the script functions, read back from the mapper itself:
// indices outside the mappings change nothing.
TEST_F(InputMapping, ScriptEditsOfMappings) {
    const std::vector<FileMapping> two = {{65, 0, "A"}, {66, 1, "B"}};
    const struct {
        const char* call;
        std::vector<FileMapping> expected;
        int32_t override1 = 0;
    } cases[] = {
        {"InputMapperAddEvent('edits', 13, 0, 'OnReturn')", {{65, 0, "A"}, {66, 1, "B"}, {13, 0, "OnReturn"}}},
        {"InputMapperAddEvent('edits')", {{65, 0, "A"}, {66, 1, "B"}, {0, 0, ""}}},
        {"InputMapperAddEvent('edits', 1, 2, 'F', 3, 'extra')", {{65, 0, "A"}, {66, 1, "B"}, {0, 0, ""}}},
        {"InputMapperAddEvent('edits', 7.9, -1.5, 'F(a)')", {{65, 0, "A"}, {66, 1, "B"}, {7, -1, "F(a)"}}},
        {"InputMapperAddEvent('nowhere', 13, 0, 'F')", two},
        {"InputMapperDeleteEvent('edits', 0)", {{66, 1, "B"}}},
        {"InputMapperDeleteEvent('edits', 9)", {{65, 0, "A"}}},
        {"InputMapperDeleteEvent('edits', -1)", two},
        {"InputMapperSetInput('edits', 1, 90)", {{65, 0, "A"}, {90, 1, "B"}}},
        {"InputMapperSetInput('edits', 2, 90)", two},
        {"InputMapperSetInput('edits', -1, 90)", two},
        {"InputMapperSetEvent('edits', 0, 1)", {{65, 1, "A"}, {66, 1, "B"}}},
        {"InputMapperSetEvent('edits', 5, 1)", two},
        {"InputMapperSetCallback('edits', 1, 'Go(now)')", {{65, 0, "A"}, {66, 1, "Go"}}},
        {"InputMapperSetCallback('edits', 2, 'Go')", two},
        {"InputMapperSetControllerOverride('edits', 1, 3)", two, 3},
        {"InputMapperSetControllerOverride('edits', 1, -5)", two, -1},
        {"InputMapperSetControllerOverride('edits', 4, 3)", two},
        {"InputMapperClear('edits')", {}},
    };
    Handle<InputMapper> handle(Symbol("edits.imap"));
    InputMapper* const mapper = handle.Get();
    ASSERT_NE(mapper, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        mapper->Clear();
        for (const FileMapping& m : two)
            mapper->AddEvent(m.code, m.event, m.function, 0);
        ASSERT_TRUE(ScriptTest::RunLua(c.call));
        ASSERT_EQ(mapper->GetMappingCount(), int32_t(c.expected.size()));
        for (int32_t i = 0; i < mapper->GetMappingCount(); ++i) {
            const InputMapper::EventMapping& m = mapper->GetMapping(i);
            EXPECT_EQ(m.mInputCode, c.expected[size_t(i)].code);
            EXPECT_EQ(m.mEvent, c.expected[size_t(i)].event);
            EXPECT_EQ(m.mScriptFunction, String(c.expected[size_t(i)].function));
        }
        if (mapper->GetMappingCount() > 1) {
            EXPECT_EQ(mapper->GetMapping(1).mControllerIndexOverride, c.override1);
        }
    }
}

// A mapping whose name is no global function calls nothing and reports
// under "ScriptOutput" at every matching event (the lookup is not cached);
// once the function exists it is called.
TEST_F(InputMapping, AMissingFunctionIsReportedAtEveryEvent) {
    ASSERT_TRUE(ScriptTest::RunLua("OnLeft = nil calls = 0 InputMapperActivate('clicks')"));
    RunFrames(1);
    const uint32_t before = ScriptManager::GetReportCount("ScriptOutput");
    ASSERT_TRUE(ScriptTest::RunLua("InputMapperQueueEvent(816, 0) InputMapperQueueEvent(816, 0)"));
    RunFrames(1);
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptOutput"), before + 2);
    ASSERT_TRUE(ScriptTest::RunLua("function OnLeft() calls = calls + 1 end InputMapperQueueEvent(816, 0)"));
    RunFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(calls, 1)"));
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptOutput"), before + 2);
}

// The system pointer's confinement by CursorConfine, in screen pixels: the
// window's client area starts at its client origin on the screen.
TEST_F(InputMapping, CursorConfineClipsThePointer) {
    ui::Window* const window = GameWindow::Get()->GetHandle();
    const ui::Point origin = window->ClientToScreen(ui::Point{0, 0});
    const ui::Rect whole{origin.mX, origin.mY, origin.mX + 800, origin.mY + 400};
    const ui::Rect quarter{origin.mX + 200, origin.mY + 100, origin.mX + 600, origin.mY + 300};
    const struct {
        const char* call;
        bool bClipped;
        ui::Rect rect;
        uint32_t reports = 0;   // console lines without a label
    } cases[] = {
        {"CursorConfine()", true, whole},
        {"CursorConfine(false)", false, {}},
        {"CursorConfine(true)", true, whole},
        {"CursorConfine('yes')", true, whole},   // not a boolean: nothing changes
        {"CursorConfine({x = 0.25, y = 0.25}, {x = 0.75, y = 0.75})", true, quarter},
        {"CursorConfine(false, false, false)", true, quarter, 1},   // reported without a label, nothing changes
        {"CursorConfine(false)", false, {}},
        {"CursorConfine({x = 0, y = 0}, 5)", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const uint32_t before = ScriptManager::GetReportCount("");
        ASSERT_TRUE(ScriptTest::RunLua(c.call));
        EXPECT_EQ(ScriptManager::GetReportCount(""), before + c.reports);
        ui::Rect clip;
        ASSERT_EQ(ui::Pointer::GetClipRect(clip), c.bClipped);
        if (c.bClipped) {
            EXPECT_EQ(clip, c.rect);
        }
    }
}

// With the viewport letterboxed inside the window, CursorSetPos, CursorGetPos
// and CursorConfine share the window's pixels: the pointer is confined to
// the corners where CursorSetPos puts the cursor, and CursorGetPos gives the
// fractions back.
TEST_F(InputMapping, CursorFunctionsShareTheWindowsPixelsWhenLetterboxed) {
    SetViewportAspectRatio(1.0f);
    ASSERT_EQ(GetViewportSize(), (ViewportExtent{400, 400}));
    ASSERT_EQ(GetViewportOffset(), (ViewportExtent{200, 0}));
    ui::Window* const window = GameWindow::Get()->GetHandle();
    const ui::Point origin = window->ClientToScreen(ui::Point{0, 0});
    const struct {
        const char* first;
        const char* second;
        ui::Rect pixels;   // the two corners' client pixels
    } cases[] = {
        {"{x = 0.25, y = 0.25}", "{x = 0.75, y = 0.75}", {200, 100, 600, 300}},
        {"{x = 0, y = 0.1}", "{x = 0.5, y = 1}", {0, 40, 400, 400}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.first);
        const std::string corners = std::string("local a, b = ") + row.first + ", " + row.second;
        for (const auto& [name, x, y] : {std::tuple{"a", row.pixels.mLeft, row.pixels.mTop},
                                         std::tuple{"b", row.pixels.mRight, row.pixels.mBottom}}) {
            ASSERT_TRUE(ScriptTest::RunLua(corners + " local p = " + name + R"(
                CursorSetPos(p)
                local back = CursorGetPos()
                expect_eq(math.abs(back.x - p.x) < 1e-6 and math.abs(back.y - p.y) < 1e-6, true, "CursorGetPos")
            )"));
            EXPECT_EQ(Cursor::GetByIndex(0)->GetWindowPosition(), (CursorPoint{x, y})) << name;
        }
        ASSERT_TRUE(ScriptTest::RunLua(corners + " CursorConfine(a, b)"));
        ui::Rect clip;
        ASSERT_TRUE(ui::Pointer::GetClipRect(clip));
        EXPECT_EQ(clip, (ui::Rect{origin.mX + row.pixels.mLeft, origin.mY + row.pixels.mTop,
                                  origin.mX + row.pixels.mRight, origin.mY + row.pixels.mBottom}));
    }
    ASSERT_TRUE(ScriptTest::RunLua("CursorConfine(false)"));
}

// An active mapper's record is locked, so the cache never unloads it.
TEST_F(InputMapping, ActivationLocksTheMapper) {
    Handle<InputMapper> handle(Symbol("clicks.imap"));
    ASSERT_NE(handle.Get(), nullptr);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    const int32_t before = info->GetLockCount();
    ASSERT_TRUE(ScriptTest::RunLua("InputMapperActivate('clicks')"));
    EXPECT_EQ(info->GetLockCount(), before + 1);
    ASSERT_TRUE(ScriptTest::RunLua("InputMapperActivate('clicks', true) InputMapperDeactivate('clicks')"));
    EXPECT_EQ(info->GetLockCount(), before);
}

} // namespace
