#pragma once

// The overlay resource ("overlay"): what the engine shows over the game while
// it loads and while it saves. The timing and the background are kept here;
// the sprite and text objects, and the members' descriptions (so the file
// form), come with the overlay objects. The preferences "Loading Screen Overlay"
// and "Save Overlay" (file set 0) are followed for the whole run.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/render/resources/K3Texture.h"

class Chore;

// Background, chore and timing of an overlay.
struct K3OverlayParams {
    Handle<K3Texture> mhBackgroundTexture;   // empty: no background, no screen fade
    Handle<Chore> mhChore;                   // animates the objects by name; empty: nothing
    float mMinDisplayTime = 0.0f;            // seconds on screen at least once shown
    float mFadeTime = 0.5f;                  // seconds of each fade phase
};

// The description of Handle<Chore>: the chores, above this folder, install
// it at start-up, before K3OverlayParams is first described.
class ChoreHandleTypeService {
public:
    static constexpr const char* kServiceName = "ChoreHandleTypeService";
    virtual MetaClassDescription* GetChoreHandleType() = 0;

protected:
    ~ChoreHandleTypeService() = default;
};

ENGINE_STRUCT_TYPE_NAME(K3OverlayParams);

// mhBackgroundTexture, mhChore, mMinDisplayTime, mFadeTime. Without the
// chores' service mhChore is described as a plain handle.
template <>
struct MetaClassBuilder<K3OverlayParams> {
    static void Build(MetaClassDescription& description);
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
