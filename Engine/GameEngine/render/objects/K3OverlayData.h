#pragma once

// The overlay resource ("overlay"): what the engine shows over the game while
// it loads and while it saves. The timing and the background are kept here;
// the sprite and text objects, and the members' descriptions (so the file
// form), come with the overlay objects. The preferences "Loading Screen Overlay"
// and "Save Overlay" (file set 0) are followed for the whole run.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"

// Background and timing of an overlay.
struct K3OverlayParams {
    HandleBase mhBackgroundTexture;   // empty: no background, no screen fade
    float mMinDisplayTime = 0.0f;     // seconds on screen at least once shown
    float mFadeTime = 0.5f;           // seconds of each fade phase
};

class K3OverlayData {
public:
    static constexpr const char* kExtension = "overlay";

    // The overlays the preferences name now; empty handles when unset.
    static const Handle<K3OverlayData>& GetLoadingScreenOverlay();
    static const Handle<K3OverlayData>& GetSaveOverlay();

    K3OverlayParams mParams;
};

ENGINE_CLASS_TYPE_NAME(K3OverlayData);

template <>
struct MetaClassBuilder<K3OverlayData> {
    static void Build(MetaClassDescription& description) { description.mpExt = K3OverlayData::kExtension; }
};
