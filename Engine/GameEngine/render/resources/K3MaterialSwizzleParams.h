#pragma once

// A swizzle as a stored record: four components, one member each.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/resources/K3MaterialEnumValues.h"

struct K3MaterialSwizzleParams {
    static constexpr int kComponentCount = 4;
    MaterialSwizzleValue mSwizzle[kComponentCount];
};

ENGINE_STRUCT_TYPE_NAME(K3MaterialSwizzleParams);

// "mSwizzle[0]" to "mSwizzle[3]", each an EnumK3MaterialSwizzleType.
template <>
struct MetaClassBuilder<K3MaterialSwizzleParams> {
    static void Build(MetaClassDescription& description);
};
