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

MetaEnumDescription gLightModelNames[std::size(kLightModelNames)];
MetaEnumDescription gNormalSpaceNames[std::size(kNormalSpaceNames)];
EnumWrapperRecords gLightModelRecords = {};
EnumWrapperRecords gNormalSpaceRecords = {};

} // namespace

void MetaClassBuilder<MaterialLightModelValue>::Build(MetaClassDescription& description) {
    BuildEnumWrapper(description, gLightModelRecords, uint32_t(offsetof(MaterialLightModelValue, mVal)),
                     LinkNamedValues(gLightModelNames, kLightModelNames));
}

void MetaClassBuilder<MaterialNormalSpaceValue>::Build(MetaClassDescription& description) {
    BuildEnumWrapper(description, gNormalSpaceRecords, uint32_t(offsetof(MaterialNormalSpaceValue, mVal)),
                     LinkNamedValues(gNormalSpaceNames, kNormalSpaceNames));
}
