#pragma once

// A reference to one palette class of a style guide, kept by name in the
// acting maps. Stored member by member; reading it resolves a pending
// palette-class index into the class identifier.

#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>

class StyleGuideRef {
public:
    // Runs the member-wise serializer, then turns a pending mPaletteClassIndex
    // into mPaletteClassUID (when the guide loads and has that class), clears
    // the index and marks the stream as converted.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    void ResolvePaletteClassIndex();

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = UID::InvalidID;
    int32_t mPaletteClassGroupUID = UID::InvalidID;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;   // -1: nothing waits to be resolved
    DArray<bool> mPalettesUsed;
};

ENGINE_CLASS_TYPE_NAME(StyleGuideRef);

template <>
struct MetaClassBuilder<StyleGuideRef> {
    static void Build(MetaClassDescription& description);
};
