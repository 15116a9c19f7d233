// Full screen and window mode for scripts, over the renderer's window-mode
// toggle.

#include "GameEngine/services/GameWindow.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/script/ScriptFunctions.h"

// FullScreen() and FullScreen(true) go to full screen, FullScreen(false) to
// a window back at its stored position; the mode is saved in "Windowed".
SCRIPT_FUNCTION(FullScreen) {
    const bool bFullScreen = call.IsNone(1) || call.ToBool(1);
    const bool bWindowed = WindowedFlag();
    if (bFullScreen && bWindowed) {
        ToggleWindowMode(true);
    } else if (!bFullScreen && !bWindowed) {
        ToggleWindowMode(true);
        if (GameWindow* const window = GameWindow::Get())
            window->RestoreWindowPosition();
    }
    return call.Return();
}

SCRIPT_FUNCTION(IsFullScreen) { return call.ReturnBool(!WindowedFlag()); }

SCRIPT_COLLECTION(Window,
    SCRIPT_ENTRY(FullScreen),
    SCRIPT_ENTRY(IsFullScreen))
