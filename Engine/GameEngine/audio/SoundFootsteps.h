#pragma once

// Footstep sounds by the floor a foot lands on. For now only the material a
// walk-box triangle carries; choosing and playing the sounds waits for an
// output device.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class SoundFootsteps {
public:
    class EnumMaterial : public EnumBase {
    public:
        enum : int32_t {
            eDefault = 1,
            eCarpet = 2,
            eConcrete = 3,
            eConcreteWet = 4,
            eDirt = 5,
            eGrass = 6,
            eGrassTall = 7,
            eGravel = 8,
            eLeaves = 9,
            eLinoleum = 10,
            eMetalThick = 11,
            eMetalThin = 12,
            eMud = 13,
            ePuddle = 14,
            eSand = 15,
            eSnow = 16,
            eTileHard = 17,
            eWood = 18,
        };
        EnumMaterial() = default;
        explicit EnumMaterial(int32_t value) : mVal(value) {}
        int32_t mVal = eDefault;
    };
};

ENGINE_TYPE_NAME(SoundFootsteps::EnumMaterial, "class SoundFootsteps::EnumMaterial");

// "mVal" with the material names, "Default" to "Wood".
template <>
struct MetaClassBuilder<SoundFootsteps::EnumMaterial> {
    static void Build(MetaClassDescription& description);
};
