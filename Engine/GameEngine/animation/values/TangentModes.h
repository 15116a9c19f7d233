#pragma once

// A key's tangent mode as a described value, for property sets and tools
// that hold one (values of TangentMode in KeyframedValue.h).

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class EnumeTangentModes : public EnumBase {
public:
    int32_t mVal = 0;
};

ENGINE_CLASS_TYPE_NAME(EnumeTangentModes);

// "eTangentUnknown" 0 to "eTangentFlat" 4.
template <>
struct MetaClassBuilder<EnumeTangentModes> {
    static void Build(MetaClassDescription& description);
};
