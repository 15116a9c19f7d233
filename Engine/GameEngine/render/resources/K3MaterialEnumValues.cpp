/*
 * Describes the three material enumerations to the meta system, pairing each wrapper's stored
 * integer with the names of its enumerators. The light model and normal space builders link a
 * constant name table into a description array at namespace scope and pass it on with a record
 * block of their own. The swizzle builder hands over its name table and leaves that storage to
 * BuildEnumWrapperOf.
 */
#include "GameEngine/render/resources/K3MaterialEnumValues.h"

#include <cstddef>
#include <iterator>

namespace {

constexpr MetaNamedValue kLightModelNames[] = {
    {"eMaterialLightModel_Default", eMaterialLightModel_Default},
    {"eMaterialLightModel_Unlit", eMaterialLightModel_Unlit},
    {"eMaterialLightModel_VertexDiffuse", eMaterialLightModel_VertexDiffuse},
    {"eMaterialLightModel_Diffuse", eMaterialLightModel_Diffuse},
    {"eMaterialLightModel_Phong", eMaterialLightModel_Phong},
    {"eMaterialLightModel_PhongGloss", eMaterialLightModel_PhongGloss},
    {"eMaterialLightModel_Toon", eMaterialLightModel_Toon},
};

constexpr MetaNamedValue kNormalSpaceNames[] = {
    {"eMaterialNormalSpace_Tangent", eMaterialNormalSpace_Tangent},
    {"eMaterialNormalSpace_World", eMaterialNormalSpace_World},
};

constexpr MetaNamedValue kSwizzleNames[] = {
    {"eMaterialSwizzle_None", eMaterialSwizzle_None}, {"eMaterialSwizzle_X", eMaterialSwizzle_X},
    {"eMaterialSwizzle_Y", eMaterialSwizzle_Y},       {"eMaterialSwizzle_Z", eMaterialSwizzle_Z},
    {"eMaterialSwizzle_W", eMaterialSwizzle_W},       {"eMaterialSwizzle_Zero", eMaterialSwizzle_Zero},
    {"eMaterialSwizzle_One", eMaterialSwizzle_One},
};

// Sized from the name table, so a name added there gets its slot without a second edit. Static
// lifetime keeps pointers into the array valid after Build returns.
MetaEnumDescription gLightModelNames[std::size(kLightModelNames)];
MetaEnumDescription gNormalSpaceNames[std::size(kNormalSpaceNames)];
EnumWrapperRecords gLightModelRecords = {};
EnumWrapperRecords gNormalSpaceRecords = {};

} // namespace

void MetaClassBuilder<MaterialLightModelValue>::Build(MetaClassDescription& description) {
    // The offset of mVal is asked of the compiler and not assumed to be zero, since the class
    // derives from EnumBase.
    BuildEnumWrapper(description, gLightModelRecords, uint32_t(offsetof(MaterialLightModelValue, mVal)),
                     LinkNamedValues(gLightModelNames, kLightModelNames));
}

void MetaClassBuilder<MaterialNormalSpaceValue>::Build(MetaClassDescription& description) {
    BuildEnumWrapper(description, gNormalSpaceRecords, uint32_t(offsetof(MaterialNormalSpaceValue, mVal)),
                     LinkNamedValues(gNormalSpaceNames, kNormalSpaceNames));
}

void MetaClassBuilder<MaterialSwizzleValue>::Build(MetaClassDescription& description) {
    BuildEnumWrapperOf<MaterialSwizzleValue>(description, kSwizzleNames);
}
