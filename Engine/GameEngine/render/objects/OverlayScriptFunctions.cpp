// Overlays for scripts: show, hide and bump overlay resources through the
// overlay manager. An overlay that cannot be loaded is left alone; without
// a manager nothing happens and nothing shows.

#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/script/ScriptFunctions.h"

SCRIPT_FUNCTION(OverlayShow) {
    QueueOverlayCommand(call.GetHandleOf<K3OverlayData>(1),
                        call.ToBool(2) ? OverlayManager::kShow : OverlayManager::kHide);
    return call.Return();
}

SCRIPT_FUNCTION(OverlayIsShowing) {
    return call.ReturnBool(IsOverlayShowing(call.GetHandleOf<K3OverlayData>(1)));
}

SCRIPT_FUNCTION(OverlayBump) {
    QueueOverlayBump(call.GetHandleOf<K3OverlayData>(1), call.ToNumber(2));
    return call.Return();
}

SCRIPT_FUNCTION(OverlayBumpOnHitch) {
    QueueOverlayBumpOnHitch(call.GetHandleOf<K3OverlayData>(1), call.ToNumber(2));
    return call.Return();
}

// Hiding the loading screen waits a few drawn frames so it never flickers.
SCRIPT_FUNCTION(OverlayShowLoadingScreen) {
    const Handle<K3OverlayData>& overlay = K3OverlayData::GetLoadingScreenOverlay();
    if (call.ToBool(1))
        QueueOverlayCommand(overlay, OverlayManager::kShow);
    else
        QueueOverlayDelayedHide(overlay);
    return call.Return();
}

SCRIPT_FUNCTION(OverlayIsLoadingScreenShowing) {
    return call.ReturnBool(IsOverlayShowing(K3OverlayData::GetLoadingScreenOverlay()));
}

SCRIPT_COLLECTION(Overlay,
    SCRIPT_ENTRY(OverlayShow),
    SCRIPT_ENTRY(OverlayIsShowing),
    SCRIPT_ENTRY(OverlayBump),
    SCRIPT_ENTRY(OverlayBumpOnHitch),
    SCRIPT_ENTRY(OverlayShowLoadingScreen),
    SCRIPT_ENTRY(OverlayIsLoadingScreenShowing))
