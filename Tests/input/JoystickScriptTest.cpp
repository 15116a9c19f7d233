// The joystick settings of the platform services, called from Lua as a game
// calls them, seen through the gamepad cursor they bound.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/InputScriptLibrary.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"
#include "Platform/input/GameController.h"

#include <lua.hpp>

#include <memory>

namespace JoystickScriptTest {

const Symbol kFullscreenSize("Fullscreen Size");

// A parent of the preferences, as the project's sets are.
PropertySet* gpPreferencesParent = nullptr;

// fullscreen(width, height, [in parent]) sets the preference in the
// preferences or in their parent; fullscreen() removes it from both.
int SetFullscreenSize(lua_State* L) {
    PropertySet* const preferences = GetPreferences();
    if (!preferences || !gpPreferencesParent)
        return luaL_error(L, "fullscreen: no preferences");
    preferences->RemoveKey(kFullscreenSize);
    gpPreferencesParent->RemoveKey(kFullscreenSize);
    if (lua_isnone(L, 1))
        return 0;
    PropertySet* const holder = lua_toboolean(L, 3) ? gpPreferencesParent : preferences;
    holder->SetKeyValue<Vector2>(kFullscreenSize, Vector2(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2))));
    return 0;
}

// cursor_after_poll(x, y) -> x, y: the gamepad cursor placed at (x, y), then
// where one poll of the controller at rest left it.
int CursorAfterPoll(lua_State* L) {
    Gamepad::SetCursorPosition(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)));
    Gamepad::Poll();
    InputMapper::DropQueuedEvents();
    float x = 0.0f, y = 0.0f;
    Gamepad::GetCursorPosition(x, y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

class JoystickScripts : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterInputScriptFunctions();
        ScriptFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        mpParent = std::make_unique<PropertySet>();
        gpPreferencesParent = mpParent.get();
        ASSERT_TRUE(GetPreferences()->AddParent(mpParent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
        Gamepad::Shutdown();
        input::Controllers::Reset();
        PlatformInputMapper::Initialize();
        InputMapper::SetInputEnabled(true);
        // An Xbox pad at rest, chosen and acquired.
        input::Controllers::InjectAttach("Controller (XBOX 360 For Windows)", input::kDeviceTypeGamepad);
        ASSERT_TRUE(Gamepad::Initialize());
        Gamepad::Poll();
        InputMapper::DropQueuedEvents();
        lua_register(L, "fullscreen", &SetFullscreenSize);
        lua_register(L, "cursor_after_poll", &CursorAfterPoll);
    }
    void TearDown() override {
        InputMapper::DropQueuedEvents();
        InputMapper::SetInputEnabled(false);
        PlatformInputMapper::Shutdown();
        Gamepad::Shutdown();
        input::Controllers::Reset();
        GetPreferences()->ClearParents(0);
        gpPreferencesParent = nullptr;
        mpParent.reset();
        ReleasePreferences();
        mpCache->Shutdown();
        mpCache.reset();
        ScriptFixture::TearDown();
    }

    std::unique_ptr<ObjectCacheManager> mpCache;
    std::unique_ptr<PropertySet> mpParent;
};

TEST_F(JoystickScripts, SticksAndCursorLimitsFromLua) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("joystick_functions.lua"));
}

} // namespace JoystickScriptTest
