/*
 * Ties the light kind value to the engine's type descriptions and turns text into a kind. Two name
 * tables serve different ends: one holds the spellings accepted from text, the other the names
 * attached to the described member for display. Building the description registers that member and
 * a from-string operation, which hands its text to the same lookup that code can call directly.
 */
#include "GameEngine/render/core/LightType.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

namespace {

struct LightTypeName {
    const char* mpName;
    LightType mType;
};

// In the order they are tried.
constexpr LightTypeName kLightTypeNames[] = {
    {"Directional", eLightType_Directional},
    {"Point Light", eLightType_Point},
    {"Local Ambient Light", eLightType_LocalAmbient},
    {"Directional casting shadows", eLightType_DirectionalShadows},
    {"Directional scene shadows", eLightType_DirectionalSceneShadows},
    {"Point casting shadows", eLightType_PointShadows},
    {"Gobo shadows", eLightType_GoboShadows},
    {"Gobo color", eLightType_GoboColor},
    {"Point Light Simple", eLightType_PointSimple},
    {"Local Ambient Falloff", eLightType_LocalAmbientFalloff},
    {"Lightmap Specular", eLightType_LightmapSpecular},
};

// The names tools show, in value order.
constexpr MetaNamedValue kLightTypeDisplayNames[] = {
    {"Directional", eLightType_Directional},
    {"Point Light", eLightType_Point},
    {"Local Ambient Light", eLightType_LocalAmbient},
    {"Directional shadows", eLightType_DirectionalShadows},
    {"Point shadows", eLightType_PointShadows},
    {"Gobo Shadows", eLightType_GoboShadows},
    {"Gobo Color", eLightType_GoboColor},
    {"Point Light Simple", eLightType_PointSimple},
    {"Local Ambient Falloff", eLightType_LocalAmbientFalloff},
    {"Directional scene shadows", eLightType_DirectionalSceneShadows},
    {"Lightmap Specular", eLightType_LightmapSpecular},
};
// Checks the number of display entries only, so a new kind needs both the count and an entry here;
// the table of accepted spellings has no such check.
static_assert(std::size(kLightTypeDisplayNames) == kLightTypeCount);

MetaEnumDescription gLightTypeNames[kLightTypeCount];
MetaMemberDescription gLightTypeMember = {};

// A null source fails before the lookup; object must point to a LightType and keeps its value on
// failure.
int32_t LightTypeFromStringOp(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* const text = static_cast<const String*>(source);
    return text && LightTypeFromString(*text, *static_cast<LightType*>(object)) ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOperationDescription gLightTypeFromString = {eMetaOpFromString, &LightTypeFromStringOp, nullptr};

} // namespace

void MetaClassBuilder<LightType>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    ContainerMeta::SetMember(gLightTypeMember, "mLightType", uint32_t(offsetof(LightType, mLightType)),
                             MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>());
    // The names hang on the member, whose storage is a plain int32_t.
    gLightTypeMember.mpNamedValues = LinkNamedValues(gLightTypeNames, kLightTypeDisplayNames);
    description.AddMember(&gLightTypeMember);
    description.InstallOperation(&gLightTypeFromString);
}

// Accepts the spellings of kLightTypeNames, not the display names: "Directional casting shadows"
// gives 3, while "Directional shadows" matches no entry and returns false.
bool LightTypeFromString(const String& text, LightType& type) {
    for (const LightTypeName& entry : kLightTypeNames) {
        if (text.EqualsNoCase(String(entry.mpName))) {
            type = entry.mType;
            return true;
        }
    }
    return false;
}
