// Full screen and window mode for scripts, over the renderer's window-mode
// toggle.

#include "GameEngine/app/services/GameWindow.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(Window)

// FullScreen() and FullScreen(true) go to full screen, FullScreen(false) to
// a window back at its stored position; the mode is saved in "Windowed".
LEGACY_SCRIPT_FUNCTION(Window, FullScreen) {
    const bool bFullScreen = lua_gettop(L) < 1 || lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    const bool bWindowed = WindowedFlag();
    if (bFullScreen && bWindowed) {
        ToggleWindowMode(true);
    } else if (!bFullScreen && !bWindowed) {
        ToggleWindowMode(true);
        if (GameWindow* const window = GameWindow::Get())
            window->RestoreWindowPosition();
    }
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Window, IsFullScreen) {
    lua_settop(L, 0);
    lua_pushboolean(L, !WindowedFlag());
    return 1;
}
