/*
 * Expands one list of type names and defaults into a class and a MetaClassBuilder specialisation
 * for each entry; the Build bodies are in ParticleEnums.cpp.
 */
#pragma once

// The enumerations of emitters and particle sets as described values, as
// their property sets store them. Each holds its value in mVal.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

// The second argument is the value a new object starts with. It must be one of the numbers in the
// type's name table, or a default object would hold a value without a name.
#define ENGINE_PARTICLE_ENUMS(X)            \
    X(EnumEmitterSpawnShape, 1)             \
    X(EnumEmitterColorType, 1)              \
    X(EnumEmitterConstraintType, 1)         \
    X(EnumEmitterSpriteAnimationType, 1)    \
    X(EnumEmitterTriggerEnable, 4)          \
    X(EnumEmittersEnableType, 1)            \
    X(EnumParticleSortMode, 1)              \
    X(EnumParticleGeometryType, 1)

// Separate classes, though all hold an int32_t, let each type have a MetaClassBuilder and so a
// name table of its own.
#define ENGINE_PARTICLE_ENUM_CLASS(Type, Default)                   \
    class Type : public EnumBase {                                  \
    public:                                                         \
        int32_t mVal = Default;                                     \
    };                                                              \
    ENGINE_CLASS_TYPE_NAME(Type);                                   \
    template <>                                                     \
    struct MetaClassBuilder<Type> {                                 \
        static void Build(MetaClassDescription& description);      \
    };
ENGINE_PARTICLE_ENUMS(ENGINE_PARTICLE_ENUM_CLASS)
#undef ENGINE_PARTICLE_ENUM_CLASS
