// FullScreen and IsFullScreen from Lua, over the renderer's window mode.

#include "../../script/ScriptTestSupport.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/core/Viewport.h"

namespace WindowScriptFunctionsTest {

// Runs Lua against the real window flag and preferences. Both are shared state outside the
// fixture, so TearDown puts the mode back to windowed and releases the preferences before the
// object cache that was created ahead of them.
class WindowScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterRenderCoreScriptFunctions();
        ScriptFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        // "Windowed" is written only into loaded preferences.
        SetPreferencesLoaded(true);
    }
    void TearDown() override {
        Renderer::SetWindowed(true);
        RenderDevice::Shutdown();
        ReleasePreferences();
        mpCache->Shutdown();
        mpCache.reset();
        ScriptFixture::TearDown();
    }
    std::unique_ptr<ObjectCacheManager> mpCache;
};

// Each row starts in a mode, makes one call and expects the mode after it
// and whether "Windowed" was written.
TEST_F(WindowScriptFunctions, FullScreenTogglesOnlyWhenTheModeDiffers) {
    // A call without an argument asks for full screen, and nil counts as false. The preference is
    // written just when the mode changes: FullScreen(false) from windowed mode leaves it
    // unwritten.
    const struct {
        bool mbStartWindowed;
        const char* mpCall;
        bool mbWindowedAfter;
        bool mbSaved;
    } cases[] = {
        {true, "FullScreen()", false, true},
        {true, "FullScreen(true)", false, true},
        {true, "FullScreen(1)", false, true},
        {false, "FullScreen(true)", false, false},
        {false, "FullScreen()", false, false},
        {false, "FullScreen(false)", true, true},
        {false, "FullScreen(nil)", true, true},
        {true, "FullScreen(false)", true, false},
    };
    const Symbol windowedKey("Windowed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        Renderer::SetWindowed(c.mbStartWindowed);
        PropertySet* const preferences = GetPreferences();
        ASSERT_NE(preferences, nullptr);
        // Clears what an earlier row stored, so a key found after the call was written by this
        // row.
        preferences->RemoveKey(windowedKey);
        // Full screen is the inverse of windowed, hence the flipped literals. The first row runs
        // expect_eq(IsFullScreen(), false), FullScreen(), expect_eq(IsFullScreen(), true).
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_eq(IsFullScreen(), ") +
                                       (c.mbStartWindowed ? "false" : "true") + ")\n" + c.mpCall +
                                       "\nexpect_eq(IsFullScreen(), " + (c.mbWindowedAfter ? "false" : "true") +
                                       ")"));
        EXPECT_EQ(WindowedFlag(), c.mbWindowedAfter);
        // Starts as the opposite of the expected value, so a lookup that reports success without
        // filling it in fails below.
        bool bStored = !c.mbWindowedAfter;
        EXPECT_EQ(preferences->GetKeyValue<bool>(windowedKey, bStored), c.mbSaved);
        if (c.mbSaved) {
            EXPECT_EQ(bStored, c.mbWindowedAfter);
        }
    }
}

}  // namespace WindowScriptFunctionsTest
