#pragma once

// A style guide ("style"): the palette classes an actor's style draws on.
// The acting layer does not build palette classes yet, so a guide holds none
// and stores nothing; every class look-up answers "none".
//
// The project's auto-acting settings ("project_auto_acting.prop") belong to
// the style guides too: 35 keys of project-wide tuning for acting, look-ats
// and style idles, which walk animators and chore instances read through the
// preferences (the project's "project_*.prop" files are their parents).

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;

class StyleGuide {
public:
    static constexpr const char* kExtension = "style";

    int32_t GetPaletteClassCount() const { return 0; }
    // The identifier of the palette class at that index, or UID::InvalidID.
    int32_t GetPaletteClassUID(int32_t index) const;

    static void BuildMetaClassDescription(MetaClassDescription& description);

    static constexpr const char* kProjectAutoActingFileName = "project_auto_acting.prop";
    static constexpr int32_t kProjectAutoActingKeyCount = 35;
    // Fills the set with the auto-acting keys at their defaults, in order.
    static void BuildProjectAutoActingDefaults(PropertySet& set);
    // Writes "project_auto_acting.prop" with the defaults into the location,
    // or brings the file it holds up to date: missing keys are added, keys of
    // another type converted, and the file saved only when something changed.
    static void CreateProjectAutoActingSettings(ResourceConcreteLocation& location);
};

ENGINE_CLASS_TYPE_NAME(StyleGuide);
