// Points between the game window, the render window and the viewport, from
// Lua as a game converts them (lua/viewport_*.lua), on a game window of
// 1024 x 576 letterboxed to a square viewport.

#include "../../script/ScriptTestSupport.h"

#include "GameEngine/services/GameWindow.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"
#include "GameEngine/render/core/Viewport.h"

namespace {

class ViewportScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterRenderCoreScriptFunctions();
        ScriptFixture::SetUp();
        ASSERT_NE(GameWindow::Create(), nullptr);
        SetViewportAspectRatio(1.0f);
    }
    void TearDown() override {
        SetViewportAspectRatio(0.0f);
        GameWindow::Destroy();
        ScriptFixture::TearDown();
    }
};

TEST_F(ViewportScriptFunctions, ConvertsThroughTheLetterbox) {
    ASSERT_EQ(GetRenderWindowSize(), (ViewportExtent{1024, 576}));
    EXPECT_TRUE(ScriptTest::RunLuaFile("viewport_letterbox.lua"));
}

TEST_F(ViewportScriptFunctions, NoGameWindowGivesNil) {
    GameWindow::Destroy();
    EXPECT_TRUE(ScriptTest::RunLuaFile("viewport_no_window.lua"));
}

}  // namespace
