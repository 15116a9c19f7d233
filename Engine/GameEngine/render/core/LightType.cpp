#include "GameEngine/render/core/LightType.h"

#include "GameEngine/core/String.h"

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

} // namespace

bool LightTypeFromString(const String& text, LightType& type) {
    for (const LightTypeName& entry : kLightTypeNames) {
        if (text.EqualsNoCase(String(entry.mpName))) {
            type = entry.mType;
            return true;
        }
    }
    return false;
}
