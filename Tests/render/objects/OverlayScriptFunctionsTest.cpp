// The overlay functions from Lua over the overlay manager: overlays named
// as scripts name them, commands queued as the manager takes them, and
// nothing for overlays that do not load or without a manager.

#include "../../script/ScriptTestSupport.h"

#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/RenderObjectsScriptLibrary.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace {

using ScriptTest::RunLua;

const Symbol kTitle("title.overlay");
const Symbol kBanner("banner.overlay");

class OverlayScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterRenderObjectsScriptFunctions();
        ScriptFixture::SetUp();
        RenderOverlayManager::Create();
        mHeld.Hold("title.overlay", &mTitle);
        const HandleBase banner = mHeld.Hold("banner.overlay", &mBanner);
        ScriptManager::PushHandle(L, banner);
        lua_setglobal(L, "banner");
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        mHeld.Release();
        RenderOverlayManager::Destroy();
        ScriptFixture::TearDown();
    }

    // The queued commands as "<overlay> <kind> <value> <amount>", taken.
    static std::vector<std::string> Taken() {
        std::vector<std::string> out;
        for (const RenderOverlayCommand& command : RenderOverlayManager::Get()->TakeQueuedCommands()) {
            const char* const name = command.mOverlay == kTitle ? "title" : command.mOverlay == kBanner ? "banner" : "?";
            out.push_back(std::string(name) + " " + std::to_string(command.mKind) + " " +
                          std::to_string(command.mValue) + " " + std::to_string(command.mAmount));
        }
        return out;
    }

    K3OverlayData mTitle;
    K3OverlayData mBanner;
    ScriptTest::HeldObjects mHeld;
};

using Strings = std::vector<std::string>;

TEST_F(OverlayScriptFunctions, OverlaysAreNamedAsScriptsNameThem) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("overlay_names.lua"));
    EXPECT_EQ(2u, RenderOverlayManager::Get()->GetEntryCount());
    EXPECT_EQ((Strings{"title 2 0 0.000000", "title 2 0 0.000000", "title 2 0 0.000000", "title 2 0 0.000000",
                       "banner 2 0 0.000000"}),
              Taken());
}

TEST_F(OverlayScriptFunctions, ShowHideAndBumps) {
    EXPECT_TRUE(RunLua(R"(
        OverlayShow("title", false)
        expect_eq(OverlayIsShowing("title"), false, "a hide of an overlay never shown")
        OverlayBump("title", 0.5)
        expect_eq(OverlayIsShowing("title"), true, "a bump shows")
        OverlayBumpOnHitch(banner, "3")
        OverlayBump("missing", 1)
        OverlayShow("title", false)
    )"));
    EXPECT_EQ((Strings{"title 0 0 0.500000", "banner 1 0 3.000000", "title 2 2 0.000000"}), Taken());
    EXPECT_TRUE(RunLua(R"(
        expect_eq(OverlayIsShowing("title"), false, "the hide was taken")
        expect_eq(OverlayIsShowing(banner), true)
    )"));
}

// No loading-screen overlay is set in this fixture, and without a manager
// every overlay function does nothing.
TEST_F(OverlayScriptFunctions, NoLoadingScreenAndNoManagerDoNothing) {
    EXPECT_TRUE(RunLua(R"(
        OverlayShowLoadingScreen(true)
        expect_eq(OverlayIsLoadingScreenShowing(), false)
        OverlayShowLoadingScreen(false)
    )"));
    EXPECT_TRUE(Taken().empty());
    RenderOverlayManager::Destroy();
    EXPECT_TRUE(RunLua(R"(
        OverlayShow("title", true)
        OverlayBump("title", 1)
        OverlayBumpOnHitch("title", 1)
        expect_eq(OverlayIsShowing("title"), false)
        expect_eq(OverlayIsLoadingScreenShowing(), false)
    )"));
    RenderOverlayManager::Create();
    EXPECT_EQ(0u, RenderOverlayManager::Get()->GetEntryCount());
}

} // namespace
