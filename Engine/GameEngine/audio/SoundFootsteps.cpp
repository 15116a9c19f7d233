/*
 * Describes the footstep material enum to the meta system, pairing each value with the text that
 * names it.
 */
#include "GameEngine/audio/SoundFootsteps.h"

#include <cstddef>

namespace {

// Storage for the linked names, one record for each of the 18 entries in kNames; a new material
// needs the size raised as well.
MetaEnumDescription gMaterialNames[18];
EnumWrapperRecords gMaterialRecords = {};

} // namespace

void MetaClassBuilder<SoundFootsteps::EnumMaterial>::Build(MetaClassDescription& description) {
    using M = SoundFootsteps::EnumMaterial;
    static constexpr MetaNamedValue kNames[] = {
        {"Default", M::eDefault},         {"Carpet", M::eCarpet},
        {"Concrete", M::eConcrete},       {"Concrete (Wet)", M::eConcreteWet},
        {"Dirt", M::eDirt},               {"Grass", M::eGrass},
        {"Grass (Tall)", M::eGrassTall},  {"Gravel", M::eGravel},
        {"Leaves", M::eLeaves},           {"Linoleum", M::eLinoleum},
        {"Metal (Thick)", M::eMetalThick}, {"Metal (Thin)", M::eMetalThin},
        {"Mud", M::eMud},                 {"Puddle", M::ePuddle},
        {"Sand", M::eSand},               {"Snow", M::eSnow},
        {"Tile (Hard)", M::eTileHard},    {"Wood", M::eWood},
    };
    // The offset tells the wrapper where in the class the number lies.
    BuildEnumWrapper(description, gMaterialRecords, uint32_t(offsetof(M, mVal)),
                     LinkNamedValues(gMaterialNames, kNames));
}
