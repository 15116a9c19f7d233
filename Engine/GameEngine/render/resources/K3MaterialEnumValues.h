#pragma once

// The material enumerations as described values, as material property sets
// store them: "Material - Light Model" holds an EnumK3MaterialLightModelType
// and "Material - Normal Space" an EnumK3MaterialNormalSpaceType. The
// classes carry the stored type names; their values are those of the
// material tables' enumerations.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/resources/K3MaterialTables.h"

#include <cstdint>

class MaterialLightModelValue : public EnumBase {
public:
    MaterialLightModelValue() = default;
    explicit MaterialLightModelValue(int32_t value) : mVal(value) {}
    int32_t mVal = eMaterialLightModel_Default;
};

class MaterialNormalSpaceValue : public EnumBase {
public:
    MaterialNormalSpaceValue() = default;
    explicit MaterialNormalSpaceValue(int32_t value) : mVal(value) {}
    int32_t mVal = eMaterialNormalSpace_Tangent;
};

class MaterialSwizzleValue : public EnumBase {
public:
    MaterialSwizzleValue() = default;
    explicit MaterialSwizzleValue(int32_t value) : mVal(value) {}
    int32_t mVal = eMaterialSwizzle_None;
};

ENGINE_TYPE_NAME(MaterialLightModelValue, "class EnumK3MaterialLightModelType");
ENGINE_TYPE_NAME(MaterialSwizzleValue, "class EnumK3MaterialSwizzleType");
ENGINE_TYPE_NAME(MaterialNormalSpaceValue, "class EnumK3MaterialNormalSpaceType");

// Enumeration wrappers: mVal with the names "eMaterialLightModel_Default"
// (-1) to "eMaterialLightModel_Toon" (5), and "eMaterialNormalSpace_Tangent"
// (0) and "eMaterialNormalSpace_World" (1).
template <>
struct MetaClassBuilder<MaterialLightModelValue> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<MaterialNormalSpaceValue> {
    static void Build(MetaClassDescription& description);
};
// "eMaterialSwizzle_None" (0) to "eMaterialSwizzle_One" (6).
template <>
struct MetaClassBuilder<MaterialSwizzleValue> {
    static void Build(MetaClassDescription& description);
};
