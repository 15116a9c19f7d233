// Overlays for scripts: show, hide and bump overlay resources through the
// overlay manager. An overlay that cannot be loaded is left alone; without
// a manager nothing happens and nothing shows.

#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace {

// The overlay's name once it is loaded; the empty Symbol otherwise.
Symbol LoadedOverlay(const Handle<K3OverlayData>& overlay) {
    return overlay.Get() ? overlay.GetObjectName() : Symbol();
}

Symbol LoadedOverlayArgument(lua_State* L) { return LoadedOverlay(ScriptGetHandle<K3OverlayData>(L, 1)); }

bool IsShowing(Symbol overlay) {
    const RenderOverlayManager* const manager = RenderOverlayManager::Get();
    return manager && !overlay.IsEmpty() && manager->IsShowing(overlay);
}

int Bump(lua_State* L, int32_t kind) {
    const Symbol overlay = LoadedOverlayArgument(L);
    const float amount = ScriptManager::GetNumber(L, 2);
    lua_settop(L, 0);
    if (!overlay.IsEmpty())
        QueueOverlayBump(overlay, kind, amount);
    return 0;
}

} // namespace

LEGACY_SCRIPT_COLLECTION(Overlay)

LEGACY_SCRIPT_FUNCTION(Overlay, OverlayShow) {
    const Symbol overlay = LoadedOverlayArgument(L);
    const bool bShow = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (!overlay.IsEmpty())
        QueueOverlayCommand(overlay, bShow ? RenderOverlayManager::kShow : RenderOverlayManager::kHide);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Overlay, OverlayIsShowing) {
    const bool bShowing = IsShowing(LoadedOverlayArgument(L));
    lua_settop(L, 0);
    lua_pushboolean(L, bShowing);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Overlay, OverlayBump) { return Bump(L, RenderOverlayCommand::kKindBump); }

LEGACY_SCRIPT_FUNCTION(Overlay, OverlayBumpOnHitch) { return Bump(L, RenderOverlayCommand::kKindBumpOnHitch); }

// Hiding the loading screen waits a few drawn frames so it never flickers.
LEGACY_SCRIPT_FUNCTION(Overlay, OverlayShowLoadingScreen) {
    const bool bShow = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    const Symbol overlay = LoadedOverlay(K3OverlayData::GetLoadingScreenOverlay());
    if (overlay.IsEmpty())
        return 0;
    if (bShow)
        QueueOverlayCommand(overlay, RenderOverlayManager::kShow);
    else
        QueueOverlayDelayedHide(overlay);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Overlay, OverlayIsLoadingScreenShowing) {
    lua_settop(L, 0);
    lua_pushboolean(L, IsShowing(LoadedOverlay(K3OverlayData::GetLoadingScreenOverlay())));
    return 1;
}
