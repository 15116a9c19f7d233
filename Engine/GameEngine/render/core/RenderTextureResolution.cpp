/*
 * Describes the resolution wrapper to the meta system: Build links the constant name table into
 * file-level records and ties them to the offset of mVal.
 */
#include "GameEngine/render/core/RenderTextureResolution.h"

#include <cstddef>
#include <iterator>

namespace {

constexpr MetaNamedValue kResolutionNames[] = {
    {"eRenderTextureResolution_Small", eRenderTextureResolution_Small},
    {"eRenderTextureResolution_Medium", eRenderTextureResolution_Medium},
    {"eRenderTextureResolution_Default", eRenderTextureResolution_Default},
};

// Sized from the name table, so a name added there gets its record here too.
MetaEnumDescription gResolutionNames[std::size(kResolutionNames)];
EnumWrapperRecords gResolutionRecords = {};

} // namespace

void MetaClassBuilder<EnumRenderTextureResolution>::Build(MetaClassDescription& description) {
    BuildEnumWrapper(description, gResolutionRecords, uint32_t(offsetof(EnumRenderTextureResolution, mVal)),
                     LinkNamedValues(gResolutionNames, kResolutionNames));
}
