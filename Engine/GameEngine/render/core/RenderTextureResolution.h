#pragma once

// The size class of a render texture's target, as a described value:
// material keys such as "<material> - Render Resolution" hold it.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

enum RenderTextureResolution : int32_t {
    eRenderTextureResolution_Small = 1,
    eRenderTextureResolution_Medium = 2,
    eRenderTextureResolution_Default = 3,
};

class EnumRenderTextureResolution : public EnumBase {
public:
    EnumRenderTextureResolution() = default;
    explicit EnumRenderTextureResolution(int32_t value) : mVal(value) {}
    bool operator==(const EnumRenderTextureResolution& other) const { return mVal == other.mVal; }
    int32_t mVal = eRenderTextureResolution_Default;
};

ENGINE_CLASS_TYPE_NAME(EnumRenderTextureResolution);

// An enumeration wrapper: mVal with the three names, Baseclass_EnumBase.
template <>
struct MetaClassBuilder<EnumRenderTextureResolution> {
    static void Build(MetaClassDescription& description);
};
