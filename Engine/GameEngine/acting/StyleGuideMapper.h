#pragma once

// The project's style guide override map ("sgm"): style guides mapped to
// the guides that replace them. The preference "Style Guide Override Map"
// (searched through the preferences' parents) names the map in use; every
// style guide reference asks it once, on first use. Main thread only.

#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"

class StyleGuideRef;

class StyleGuideMapper {
public:
    static constexpr const char* kExtension = "sgm";
    static constexpr const char* kPreferenceKey = "Style Guide Override Map";
    // The usual name of a project's map; nothing looks it up.
    static constexpr const char* kDefaultFileName = "_styleOverrides.sgm";

    using GuideMap = Map<Handle<StyleGuide>, Handle<StyleGuide>>;

    static void BuildMetaClassDescription(MetaClassDescription& description);

    // Ordered by the guides' resource names.
    GuideMap mStyleGuideMap;
};

// The guide that replaces the reference's guide under the project's map;
// empty without preferences, key, loadable map or entry. The map is found
// afresh on every call and asked once: a replacement is not mapped again.
Handle<StyleGuide> GetStyleGuideOverride(const StyleGuideRef& reference);
Handle<StyleGuide> GetStyleGuideOverride(const Handle<StyleGuide>& guide);

ENGINE_CLASS_TYPE_NAME(StyleGuideMapper);
