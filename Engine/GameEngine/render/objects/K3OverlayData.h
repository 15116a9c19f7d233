#pragma once

// The overlay resource ("overlay"): what the engine shows over the game while
// it loads and while it saves. The overlay's content and drawing come with
// the renderer's overlays; the type exists so that the two overlay
// preferences can name overlays. The preferences "Loading Screen Overlay"
// and "Save Overlay" (file set 0) are followed for the whole run.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"

class K3OverlayData {
public:
    static constexpr const char* kExtension = "overlay";

    // The overlays the preferences name now; empty handles when unset.
    static const Handle<K3OverlayData>& GetLoadingScreenOverlay();
    static const Handle<K3OverlayData>& GetSaveOverlay();
};

ENGINE_CLASS_TYPE_NAME(K3OverlayData);

template <>
struct MetaClassBuilder<K3OverlayData> {
    static void Build(MetaClassDescription& description) { description.mpExt = K3OverlayData::kExtension; }
};
