#pragma once

// The blend mode as a described value (property keys such as "Material -
// Blend Mode" hold it; tools show its names), and the descriptions of the
// render-state block, which materials store as its three words.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <cstdint>

// A BlendModeValue; -1 "Default" to 14 "Multiply Inverse Alpha Test".
class BlendMode : public EnumBase {
public:
    BlendMode() = default;
    explicit BlendMode(int32_t value) : mVal(value) {}
    int32_t mVal = eBlendMode_Default;
};

ENGINE_CLASS_TYPE_NAME(BlendMode);
ENGINE_STRUCT_TYPE_NAME(K3RenderStateBlock);

// An enumeration wrapper: mVal with the sixteen names, Baseclass_EnumBase.
template <>
struct MetaClassBuilder<BlendMode> {
    static void Build(MetaClassDescription& description);
};
// mData, an SArray<unsigned int,3>: the three words in order.
template <>
struct MetaClassBuilder<K3RenderStateBlock> {
    static void Build(MetaClassDescription& description);
};
