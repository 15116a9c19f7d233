// The overlay functions from Lua over the overlay manager: overlays named
// as scripts name them, shown until the render side is done with them, and
// nothing for overlays that do not load or without a manager.

#include "../../fuzz/OverlayFuzzInputs.h"
#include "../../script/ScriptTestSupport.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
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
        InstallOverlayInstances();
        OverlayManager::Create();
        mHeld.Hold("title.overlay", &mTitle);
        const HandleBase banner = mHeld.Hold("banner.overlay", &mBanner);
        ScriptManager::PushHandle(L, banner);
        lua_setglobal(L, "banner");
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        OverlayManager::Destroy();
        RemoveOverlayInstances();
        mHeld.Release();
        ScriptFixture::TearDown();
    }

    // One overlay frame of `seconds` built as the render thread builds it,
    // then the main thread's end of frame.
    static void RenderFrameOf(float seconds) {
        LinearHeap heap(65536);
        RenderFrame frame(heap, 2, nullptr);
        K3RenderTargetUsage usage(heap, 0, 0);
        OverlayManager::BuildOverlayFrame(frame, usage, seconds, 0.0f);
        OverlayManager::EndMainFrame(true);
    }

    // Installed before the overlay type is first described: its chore and
    // dialog handle members are described as the engine describes them.
    OverlayFuzz::HandleTypes mHandleTypes;
    K3OverlayData mTitle;
    K3OverlayData mBanner;
    ScriptTest::HeldObjects mHeld;
};


TEST_F(OverlayScriptFunctions, OverlaysAreNamedAsScriptsNameThem) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("overlay_names.lua"));
    EXPECT_EQ(2u, OverlayManager::Get()->GetEntryCount());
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
    // The title's bump of 0.5 s runs out in a 1 s frame and it is handed
    // back; the banner's hitch bump time keeps it with the render side.
    RenderFrameOf(1.0f);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(OverlayIsShowing("title"), false, "the bump ran out")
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
    EXPECT_EQ(0u, OverlayManager::Get()->GetEntryCount());
    OverlayManager::Destroy();
    EXPECT_TRUE(RunLua(R"(
        OverlayShow("title", true)
        OverlayBump("title", 1)
        OverlayBumpOnHitch("title", 1)
        expect_eq(OverlayIsShowing("title"), false)
        expect_eq(OverlayIsLoadingScreenShowing(), false)
    )"));
    OverlayManager::Create();
    EXPECT_EQ(0u, OverlayManager::Get()->GetEntryCount());
}

} // namespace
