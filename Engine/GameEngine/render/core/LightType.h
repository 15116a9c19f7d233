#pragma once

// The kinds of scene light. Only the shadow kinds (3, 4, 5, 6 and 9) make
// shadow maps or projected-light draws. `LightType` is the described value
// the "Light Type" key holds; it reads as its kind wherever one is asked.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class String;

enum LightTypeValue : int32_t {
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

// One enumeration member, mLightType; any 32-bit value is kept as it is
// (kinds outside the list light nothing).
class LightType {
public:
    constexpr LightType() = default;
    constexpr LightType(LightTypeValue value) : mLightType(value) {}
    constexpr explicit LightType(int32_t value) : mLightType(value) {}
    constexpr operator LightTypeValue() const { return LightTypeValue(mLightType); }

    int32_t mLightType = eLightType_Directional;
};

ENGINE_CLASS_TYPE_NAME(LightType);

// mLightType with the eleven display names; from text by LightTypeFromString.
template <>
struct MetaClassBuilder<LightType> {
    static void Build(MetaClassDescription& description);
};

// The kind a name gives ("Point Light", "Directional casting shadows", ...;
// ASCII case ignored). False, leaving `type` alone, for any other text.
bool LightTypeFromString(const String& text, LightType& type);
