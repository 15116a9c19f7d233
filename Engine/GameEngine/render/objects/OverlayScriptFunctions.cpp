// Overlays for scripts: show, hide and bump overlay resources through the
// overlay manager. An overlay that cannot be loaded is left alone; without
// a manager nothing happens and nothing shows.

#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// The overlay's name once it is loaded; the empty Symbol otherwise.
Symbol LoadedOverlay(const Handle<K3OverlayData>& overlay) {
    return overlay.Get() ? overlay.GetObjectName() : Symbol();
}

bool IsShowing(Symbol overlay) {
    const RenderOverlayManager* const manager = RenderOverlayManager::Get();
    return manager && !overlay.IsEmpty() && manager->IsShowing(overlay);
}

int Bump(const ScriptCall& call, int32_t kind) {
    const Symbol overlay = LoadedOverlay(call.GetHandleOf<K3OverlayData>(1));
    if (!overlay.IsEmpty())
        QueueOverlayBump(overlay, kind, call.ToNumber(2));
    return call.Return();
}

} // namespace

SCRIPT_FUNCTION(OverlayShow) {
    const Symbol overlay = LoadedOverlay(call.GetHandleOf<K3OverlayData>(1));
    if (!overlay.IsEmpty())
        QueueOverlayCommand(overlay, call.ToBool(2) ? RenderOverlayManager::kShow : RenderOverlayManager::kHide);
    return call.Return();
}

SCRIPT_FUNCTION(OverlayIsShowing) {
    return call.ReturnBool(IsShowing(LoadedOverlay(call.GetHandleOf<K3OverlayData>(1))));
}

SCRIPT_FUNCTION(OverlayBump) { return Bump(call, RenderOverlayCommand::kKindBump); }

SCRIPT_FUNCTION(OverlayBumpOnHitch) { return Bump(call, RenderOverlayCommand::kKindBumpOnHitch); }

// Hiding the loading screen waits a few drawn frames so it never flickers.
SCRIPT_FUNCTION(OverlayShowLoadingScreen) {
    const Symbol overlay = LoadedOverlay(K3OverlayData::GetLoadingScreenOverlay());
    if (overlay.IsEmpty())
        return call.Return();
    if (call.ToBool(1))
        QueueOverlayCommand(overlay, RenderOverlayManager::kShow);
    else
        QueueOverlayDelayedHide(overlay);
    return call.Return();
}

SCRIPT_FUNCTION(OverlayIsLoadingScreenShowing) {
    return call.ReturnBool(IsShowing(LoadedOverlay(K3OverlayData::GetLoadingScreenOverlay())));
}

SCRIPT_COLLECTION(Overlay,
    SCRIPT_ENTRY(OverlayShow),
    SCRIPT_ENTRY(OverlayIsShowing),
    SCRIPT_ENTRY(OverlayBump),
    SCRIPT_ENTRY(OverlayBumpOnHitch),
    SCRIPT_ENTRY(OverlayShowLoadingScreen),
    SCRIPT_ENTRY(OverlayIsLoadingScreenShowing))
