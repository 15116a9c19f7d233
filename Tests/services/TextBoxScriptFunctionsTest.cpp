// The script text boxes, called from Lua as a game calls them, with the
// player played through the window layer's boxes.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/ScriptTextBoxes.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "Platform/window/TextBox.h"
#include "Platform/window/Window.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace TextBoxScriptTest {

// draw(): the frame's drawing step opens the requested box.
int Draw(lua_State*) {
    ShowRequestedTextBox();
    return 0;
}

// press_ok(field, ...): the player types the fields and presses OK.
int PressOk(lua_State* L) {
    std::vector<std::string> typed;
    for (int arg = 1; arg <= lua_gettop(L); ++arg)
        typed.emplace_back(luaL_checkstring(L, arg));
    lua_pushboolean(L, ui::TextBoxes::InjectOk(typed));
    return 1;
}

int PressCancel(lua_State* L) {
    lua_pushboolean(L, ui::TextBoxes::InjectCancel());
    return 1;
}

// shown() -> {text, prompt, confirm, fields} of the box shown last, or nil.
int Shown(lua_State* L) {
    const std::vector<ui::TextBoxShown>& shown = ui::TextBoxes::GetShown();
    if (shown.empty())
        return 0;
    const ui::TextBoxShown& box = shown.back();
    lua_newtable(L);
    lua_pushlstring(L, box.mContent.mText.data(), box.mContent.mText.size());
    lua_setfield(L, -2, "text");
    lua_pushlstring(L, box.mContent.mPrompt.data(), box.mContent.mPrompt.size());
    lua_setfield(L, -2, "prompt");
    lua_pushboolean(L, box.mContent.mbConfirm);
    lua_setfield(L, -2, "confirm");
    lua_pushinteger(L, lua_Integer(box.mFieldCount));
    lua_setfield(L, -2, "fields");
    return 1;
}

class TextBoxScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ScriptFixture::SetUp();
        ui::TextBoxes::Reset();
        ASSERT_NE(GameWindow::Create(), nullptr);
        lua_register(L, "draw", &Draw);
        lua_register(L, "press_ok", &PressOk);
        lua_register(L, "press_cancel", &PressCancel);
        lua_register(L, "shown", &Shown);
    }
    void TearDown() override {
        GameWindow::Destroy();
        ui::MessageQueue::Clear();
        ui::TextBoxes::Reset();
        ScriptFixture::TearDown();
    }
};

TEST_F(TextBoxScriptFunctions, BoxesOpenAtTheDrawingStepAndAnswerOnce) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("textbox/boxes.lua"));
}

} // namespace TextBoxScriptTest
