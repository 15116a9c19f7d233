#pragma once

// Ambience definitions: the sets of sound events an area plays in the
// background. Least form: a named resource type with no contents yet;
// playing an ambience is the sound system's.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class SoundAmbience {
public:
    class AmbienceDefinition {
    public:
        int32_t mReserved = 0;
    };
};

ENGINE_TYPE_NAME(SoundAmbience::AmbienceDefinition, "class SoundAmbience::AmbienceDefinition");
