// The Cursor and Rollover script functions as a game calls them, on a whole
// engine whose headless game window drives cursor 0.

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptManager.h"

#include <string>

namespace {

// Drives the cursors from Lua and checks the result from C++. The fixture starts the engine, runs
// one frame, installs the test functions in the engine's Lua state and publishes the window size
// there, so a test body can run scripts at once. Two tests run a script file; the one for bad
// calls builds a short script from each table row. The checks then read the same cursors through
// Cursor::GetByIndex and the report count through ScriptManager, so a script must have run before
// its effects are read.
class CursorScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        // This needs the Lua state of the running engine, so it comes after StartEngine. A failed
        // ASSERT above leaves SetUp early, and gtest then skips the test body.
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        // The render window's size, for the Lua cases.
        const ViewportExtent size = GetRenderWindowSize();
        // Both assignments form one chunk, since Lua needs no separator between statements.
        // Without "local" they are globals, so script files run later can read them.
        ASSERT_TRUE(ScriptTest::RunLua("windowWidth = " + std::to_string(size.mX) +
                                       " windowHeight = " + std::to_string(size.mY)));
    }
};

// The expectations are in the Lua file; this side sees only whether the run succeeded.
TEST_F(CursorScripts, LookPositionAndStateFromLua) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("cursor_functions.lua"));
}

// Each bad call is reported once under "ScriptError", naming the function
// and the argument, and changes nothing of the cursors' look, place or number.
TEST_F(CursorScripts, BadCallsAreReportedAndChangeNothing) {
    // Afterwards only indexes 0 and 1 exist, so rows can use 2, 9 or -1 as a cursor that is not
    // there. Rows that name cursor 1 have a real cursor, so their report must be about the other
    // argument.
    ASSERT_TRUE(ScriptTest::RunLua("CursorEnableMultiple(true, 2) CursorSetPos({x = 0.5, y = 0.5}, 1)"));
    // The limit rows include infinity and NaN (0/0). NaN compares false with every number, so a
    // plain "greater than 16" test would let it through.
    const struct {
        const char* mpCall;
        const char* mpReport;
    } cases[] = {
        {"CursorSetSize('big')", "CursorSetSize: argument 1: number expected, got string"},
        {"CursorSetSize(10, 9)", "CursorSetSize: argument 2: there is no cursor 9"},
        {"CursorSetOffset(1)", "CursorSetOffset: argument 2: number expected, got no value"},
        {"CursorSetColor(1, 1, 1)", "CursorSetColor: argument 4: number expected, got no value"},
        {"CursorSetColor(1, 1, 1, 1, 'one')", "CursorSetColor: argument 5: cursor index expected, got string"},
        {"CursorSetPos(0.5, 1)", "CursorSetPos: argument 1: Vector2 expected, got number"},
        {"CursorSetPos({x = 0.1, y = 0.1}, 12)", "CursorSetPos: argument 2: there is no cursor 12"},
        {"CursorHide()", "CursorHide: argument 1: boolean expected, got no value"},
        {"CursorHide(true, {})", "CursorHide: argument 2: cursor index expected, got table"},
        {"CursorEnable()", "CursorEnable: argument 1: boolean expected, got no value"},
        {"CursorEnable(false, -1)", "CursorEnable: argument 2: there is no cursor -1"},
        {"CursorEnableMultiple()", "CursorEnableMultiple: argument 1: boolean expected, got no value"},
        {"CursorEnableMultiple(true, 'many')", "CursorEnableMultiple: argument 2: number expected, got string"},
        {"CursorEnableMultiple(true, 17)", "CursorEnableMultiple: argument 2: at most 16 cursors, not 17"},
        {"CursorEnableMultiple(true, 3e6)", "CursorEnableMultiple: argument 2: at most 16 cursors, not 3e+06"},
        {"CursorEnableMultiple(false, math.huge)", "CursorEnableMultiple: argument 2: at most 16 cursors, not inf"},
        {"CursorEnableMultiple(true, 0/0)", "CursorEnableMultiple: argument 2: at most 16 cursors"},
        {"CursorReset(4)", "CursorReset: argument 1: there is no cursor 4"},
        {"CursorSet('nowhere.prop', 1)", "CursorSet: argument 1: the cursor settings do not load"},
        {"CursorSet(nil, 1)", "CursorSet: argument 1: the cursor settings do not load"},
        {"CursorSetTexture('hand', 2)", "CursorSetTexture: argument 2: there is no cursor 2"},
        {"CursorSetTexture({}, 1)", "CursorSetTexture: argument 1 is a table without a script object"},
        {"CursorSetTexture(true, 1)", "CursorSetTexture: argument 1 is a boolean, not a script object"},
        {"CursorGetPos(7)", "CursorGetPos: argument 1: there is no cursor 7"},
        {"CursorGetDevicePos(-1)", "CursorGetDevicePos: argument 1: there is no cursor -1"},
        {"CursorIsEnabled(3)", "CursorIsEnabled: argument 1: there is no cursor 3"},
        {"CursorGetTexture(9)", "CursorGetTexture: argument 1: there is no cursor 9"},
        {"RolloverSetRolledOnCallback('OnLamp', 5)", "RolloverSetRolledOnCallback: argument 2: there is no cursor 5"},
        {"RolloverSetRolledOffCallback(42, 1)",
         "RolloverSetRolledOffCallback: argument 1: function name expected, got number"},
        {"RolloverSetRolledOnCallback({}, 1)",
         "RolloverSetRolledOnCallback: argument 1: function name expected, got table"},
    };
    const Cursor* const cursor = Cursor::GetByIndex(1);
    ASSERT_NE(cursor, nullptr);
    // A copy taken before the first bad call. It is read back rather than worked out from 0.5,
    // because window coordinates depend on the window's size.
    const CursorPoint place = cursor->GetWindowPosition();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        // The count runs on over the rows, so each row is judged by the difference.
        const uint32_t before = ScriptManager::GetReportCount("ScriptError");
        // The long brackets [[ ]] keep the quotes in a report from ending the Lua string. The call
        // is wrapped in a function so that it runs inside expect_report and not while the
        // arguments are evaluated.
        EXPECT_TRUE(ScriptTest::RunLua(std::string("expect_report('ScriptError', [[") + c.mpReport +
                                       "]], function() " + c.mpCall + " end)"));
        EXPECT_EQ(ScriptManager::GetReportCount("ScriptError") - before, 1u);
        // Guards the CursorEnableMultiple rows above all: a rejected number must neither add
        // cursors nor remove the second one.
        EXPECT_EQ(Cursor::GetCount(), 2);
        EXPECT_EQ(cursor->GetSize(), Cursor::kConstructedSize);
        EXPECT_EQ(cursor->GetOffset(), Vector2(1.0f, 1.0f));
        EXPECT_EQ(cursor->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
        // Enabled and visible are separate states: cursor 1 is enabled here but not shown.
        EXPECT_FALSE(cursor->IsVisible());
        EXPECT_TRUE(cursor->IsEnabled());
        EXPECT_TRUE(cursor->GetDefaultProperties().IsEmpty());
        EXPECT_TRUE(cursor->GetRolledOnCallback().empty());
        EXPECT_TRUE(cursor->GetRolledOffCallback().empty());
        EXPECT_EQ(cursor->GetWindowPosition(), place);
    }
}

TEST_F(CursorScripts, RolloverCallbackNamesAndReset) {
    // The script must leave its state behind, including a cursor at index 1, because everything
    // below reads what it set.
    ASSERT_TRUE(ScriptTest::RunLuaFile("rollover_functions.lua"));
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
