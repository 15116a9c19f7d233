#pragma once

// The kinds of scene light. Only the shadow kinds (3, 4, 5, 6 and 9) make
// shadow maps or projected-light draws.

#include <cstdint>

class String;

enum LightType : int32_t {
    eLightType_Directional = 0,
    eLightType_Point = 1,
    eLightType_LocalAmbient = 2,
    eLightType_DirectionalShadows = 3,
    eLightType_PointShadows = 4,
    eLightType_GoboShadows = 5,
    eLightType_GoboColor = 6,
    eLightType_PointSimple = 7,
    eLightType_LocalAmbientFalloff = 8,
    eLightType_DirectionalSceneShadows = 9,
    eLightType_LightmapSpecular = 10,
};

constexpr int32_t kLightTypeCount = 11;

// The kind a name gives ("Point Light", "Directional casting shadows", ...;
// ASCII case ignored). False, leaving `type` alone, for any other text.
bool LightTypeFromString(const String& text, LightType& type);
