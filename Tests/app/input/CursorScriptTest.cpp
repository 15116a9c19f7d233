// The Cursor and Rollover script functions as a game calls them, on a whole
// engine whose headless game window drives cursor 0.

#include "../EngineTestSupport.h"
#include "../../script/ScriptTestSupport.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <string>

namespace {

// Starts the engine, runs one frame and hands Lua the test functions plus the window size. A case
// then either runs a Lua file that does its own checks, or makes calls from Lua and reads the same
// cursors back through the C++ class.
class CursorScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        // The render window's size, for the Lua cases.
        const ViewportExtent size = GetViewportSize();
        // The size is written out as Lua source. A window of 1280 by 720 would give "viewportWidth
        // = 1280 viewportHeight = 720", which is valid because Lua needs no separator between two
        // assignments.
        ASSERT_TRUE(ScriptTest::RunLua("viewportWidth = " + std::to_string(size.mX) +
                                       " viewportHeight = " + std::to_string(size.mY)));
    }
};

TEST_F(CursorScripts, LookPositionAndStateFromLua) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("cursor_functions.lua"));
}

// Each bad call is reported once under "ScriptError" and changes nothing of
// the cursors' look, place or number.
TEST_F(CursorScripts, BadCallsAreReportedAndChangeNothing) {
    // Two cursors make index 1 valid and index 2 the first one out of range, which the calls below
    // rely on. Moving cursor 1 to the middle gives it a place that a wrongly accepted CursorSetPos
    // would visibly change.
    ASSERT_TRUE(ScriptTest::RunLua("CursorEnableMultiple(true, 2) CursorSetPos({x = 0.5, y = 0.5}, 1)"));
    const char* const calls[] = {
        "CursorSetSize('big')",
        "CursorSetSize(10, 9)",
        "CursorSetOffset(1)",
        "CursorSetColor(1, 1, 1)",
        "CursorSetColor(1, 1, 1, 1, 'one')",
        "CursorSetPos(0.5, 1)",
        "CursorSetPos({x = 0.1, y = 0.1}, 12)",
        "CursorHide()",
        "CursorHide(true, {})",
        "CursorEnable()",
        "CursorEnable(false, -1)",
        "CursorEnableMultiple()",
        "CursorEnableMultiple(true, 'many')",
        "CursorReset(4)",
        "CursorSet('nowhere.prop', 1)",
        "CursorSet(nil, 1)",
        "CursorSetTexture('hand', 2)",
        "CursorSetTexture({}, 1)",
        "CursorSetTexture(true, 1)",
        "CursorGetPos(7)",
        "CursorGetDevicePos(-1)",
        "CursorIsEnabled(3)",
        "CursorGetTexture(9)",
        "RolloverSetRolledOnCallback('OnLamp', 5)",
        "RolloverSetRolledOffCallback(42, 1)",
        "RolloverSetRolledOnCallback({}, 1)",
    };
    const Cursor* const cursor = Cursor::GetByIndex(1);
    ASSERT_NE(cursor, nullptr);
    const CursorPoint place = cursor->GetWindowPosition();
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // The report count keeps growing, so only the difference across one call is checked.
        // RunLua must still succeed: a bad argument is reported but does not raise a Lua error
        // that would stop the game's script.
        const uint32_t before = ScriptManager::GetReportCount("ScriptError");
        EXPECT_TRUE(ScriptTest::RunLua(call));
        EXPECT_EQ(ScriptManager::GetReportCount("ScriptError") - before, 1u);
        EXPECT_EQ(Cursor::GetCount(), 2);
        // Set-up changed only the number of cursors and the place of cursor 1, so its look is
        // compared with fixed starting values, while the place is compared with the one read
        // before the loop.
        EXPECT_EQ(cursor->GetSize(), Cursor::kConstructedSize);
        EXPECT_EQ(cursor->GetOffset(), Vector2(1.0f, 1.0f));
        EXPECT_EQ(cursor->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_FALSE(cursor->IsVisible());
        EXPECT_TRUE(cursor->IsEnabled());
        EXPECT_TRUE(cursor->GetDefaultProperties().IsEmpty());
        EXPECT_TRUE(cursor->GetRolledOnCallback().empty());
        EXPECT_TRUE(cursor->GetRolledOffCallback().empty());
        EXPECT_EQ(cursor->GetWindowPosition(), place);
    }
}

TEST_F(CursorScripts, RolloverCallbackNamesAndReset) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("rollover_functions.lua"));
    // The Lua file leaves its result in the engine, and these checks read it from the C++ side.
    // Cursor 0 must hold "OnLamp" and cursor 1 "OffLamp", so the script has to end with at least
    // two cursors.
    const Cursor* const cursor = Cursor::GetByIndex(0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetRolledOnCallback(), String("OnLamp"));
    EXPECT_EQ(cursor->GetRolledOffCallback(), String(""));
    const Cursor* const second = Cursor::GetByIndex(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRolledOffCallback(), String("OffLamp"));
    EXPECT_EQ(cursor->GetRolledOffCallback(), String("")) << "the index chose the second cursor only";
}

} // namespace
