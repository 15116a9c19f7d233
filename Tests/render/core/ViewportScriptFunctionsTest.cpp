// Points between the game window, the render window and the viewport, from
// Lua as a game converts them. Figures are worked out by hand for a game
// window of 1024 x 576 letterboxed to a square viewport of 576 x 576 at
// offset (224, 0).

#include "../../script/ScriptTestSupport.h"

#include "GameEngine/app/services/GameWindow.h"
#include "GameEngine/render/core/Viewport.h"

namespace {

using ScriptTest::RunLua;

class ViewportScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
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
    EXPECT_TRUE(RunLua(R"(
        local function near(a, b) return math.abs(a - b) < 1e-6 end
        local cases = {
            {DeviceToViewport, {x = 0.5, y = 0.5}, 0.5, 0.5},
            {DeviceToViewport, {x = 0, y = 0}, -224 / 576, 0},
            {ScreenToViewport, {x = 1, y = 1}, 800 / 576, 1},
            {ViewportToDevice, {x = 0.5, y = 0.5}, 0.5, 0.5},
            {ViewportToDevice, {x = 0, y = 1}, 224 / 1024, 1},
            {ViewportToDevice, {x = 0.3, y = 0.3}, 396 / 1024, 172 / 576, "172.8 pixels truncate to 172"},
            {ViewportToScreen, {x = 0.3, y = 0.3}, 396 / 1024, 172 / 576},
            {ViewportToDevice, {x = -0.3, y = 0}, (224 - 172) / 1024, 0, "truncation goes toward zero"},
        }
        for i, c in ipairs(cases) do
            local v = c[1](c[2])
            local why = "row " .. i .. " " .. (c[5] or "")
            assert(v ~= nil, why)
            if v then
                assert(near(v.x, c[3]) and near(v.y, c[4]) and v.z == 0,
                       why .. ": " .. v.x .. ", " .. v.y .. ", " .. v.z)
            end
        end
        local function dims(v) return v.x .. "," .. v.y .. "," .. v.z end
        expect_eq(dims(GetViewportDimensions()), "576,576,0")
        expect_eq(dims(GetDeviceDimensions()), "576,576,0")
        expect_eq(dims(GetDevicePhysicalSize()), "0,0,0")
    )"));
}

TEST_F(ViewportScriptFunctions, NoGameWindowGivesNil) {
    GameWindow::Destroy();
    EXPECT_TRUE(RunLua(R"(
        for i, f in ipairs({DeviceToViewport, ScreenToViewport, ViewportToDevice, ViewportToScreen}) do
            expect_eq(f({x = 0.5, y = 0.5}), nil, "function " .. i)
        end
        expect_eq(GetViewportDimensions().x, 0)
    )"));
}

}  // namespace
