#pragma once

// A style guide ("style"): the palette classes an actor's style draws on.
// The acting layer does not build palette classes yet, so a guide holds none
// and stores nothing; every class look-up answers "none".

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class StyleGuide {
public:
    static constexpr const char* kExtension = "style";

    int32_t GetPaletteClassCount() const { return 0; }
    // The identifier of the palette class at that index, or UID::InvalidID.
    int32_t GetPaletteClassUID(int32_t index) const;

    static void BuildMetaClassDescription(MetaClassDescription& description);
};

ENGINE_CLASS_TYPE_NAME(StyleGuide);
