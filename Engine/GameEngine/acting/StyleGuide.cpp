#include "GameEngine/acting/StyleGuide.h"

#include "GameEngine/meta/UID.h"

int32_t StyleGuide::GetPaletteClassUID(int32_t index) const {
    (void)index;   // no classes yet
    return UID::InvalidID;
}

void StyleGuide::BuildMetaClassDescription(MetaClassDescription& description) {
    description.mpExt = kExtension;
}
