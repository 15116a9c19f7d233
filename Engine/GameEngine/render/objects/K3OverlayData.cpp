#include "GameEngine/render/objects/K3OverlayData.h"

#include "GameEngine/services/GlobalPrefs.h"

namespace {
GlobalPrefsObject<Handle<K3OverlayData>> gLoadingScreenOverlay(0, "Loading Screen Overlay");
GlobalPrefsObject<Handle<K3OverlayData>> gSaveOverlay(0, "Save Overlay");
} // namespace

const Handle<K3OverlayData>& K3OverlayData::GetLoadingScreenOverlay() { return gLoadingScreenOverlay.GetValue(); }

const Handle<K3OverlayData>& K3OverlayData::GetSaveOverlay() { return gSaveOverlay.GetValue(); }
