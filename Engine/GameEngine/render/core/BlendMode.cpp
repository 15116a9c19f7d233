/*
 * Describes BlendMode and K3RenderStateBlock to the meta system, the first as an enumeration with
 * named values, the second as one member holding its words. Each Build fills the description it is
 * given from records at file scope. Those records must outlive the call, because the description
 * links to them instead of owning them.
 */
#include "GameEngine/render/core/BlendMode.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/SArray.h"

#include <cstddef>
#include <iterator>

namespace {

constexpr MetaNamedValue kBlendModeNames[] = {
    {"Default", eBlendMode_Default},
    {"Normal", eBlendMode_Normal},
    {"Alpha", eBlendMode_Alpha},
    {"Alpha Alpha Test", eBlendMode_AlphaAlphaTest},
    {"Alpha Test", eBlendMode_AlphaTest},
    {"Inverse Alpha Test", eBlendMode_InverseAlphaTest},
    {"Add", eBlendMode_Add},
    {"Multiply", eBlendMode_Multiply},
    {"Inverse Multiply", eBlendMode_InverseMultiply},
    {"Alpha Add", eBlendMode_AlphaAdd},
    {"Alpha Subtract", eBlendMode_AlphaSubtract},
    {"Alpha Inverse Alpha Test", eBlendMode_AlphaInverseAlphaTest},
    {"Add Alpha Test", eBlendMode_AddAlphaTest},
    {"Add Inverse Alpha Test", eBlendMode_AddInverseAlphaTest},
    {"Multiply Alpha Test", eBlendMode_MultiplyAlphaTest},
    {"Multiply Inverse Alpha Test", eBlendMode_MultiplyInverseAlphaTest},
};

// Sized from the name table, so a mode added there gets its record without a second count to
// maintain.
MetaEnumDescription gBlendModeNames[std::size(kBlendModeNames)];
EnumWrapperRecords gBlendModeRecords = {};
MetaMemberDescription gRenderStateWords = {};

// The block's words are described as the fixed array they are stored as.
using RenderStateWords = SArray<uint32_t, K3RenderStateBlock::kWordCount>;
// The description treats mData's bytes as an SArray, so the build must stop if the two sizes ever
// differ.
static_assert(sizeof(RenderStateWords) == sizeof(K3RenderStateBlock::mData));

} // namespace

void MetaClassBuilder<BlendMode>::Build(MetaClassDescription& description) {
    BuildEnumWrapper(description, gBlendModeRecords, uint32_t(offsetof(BlendMode, mVal)),
                     LinkNamedValues(gBlendModeNames, kBlendModeNames));
}

void MetaClassBuilder<K3RenderStateBlock>::Build(MetaClassDescription& description) {
    ContainerMeta::SetMember(gRenderStateWords, "mData", uint32_t(offsetof(K3RenderStateBlock, mData)), 0,
                             GetMetaClassDescription<RenderStateWords>());
    description.AddMember(&gRenderStateWords);
}
