#include "GameEngine/render/resources/FontConfig.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>

template class DCArray<FontConfig>;
ENGINE_MAP_CLASSES(, int32_t, DCArray<FontConfig>, std::less<int32_t>)
template struct MapMeta<int32_t, DCArray<FontConfig>, std::less<int32_t>>;

void MetaClassBuilder<FontConfig>::Build(MetaClassDescription& description) {
    static MetaMemberDescription location{}, name{}, params{};
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    ContainerMeta::SetMember(location, "mExportLocation", uint32_t(offsetof(FontConfig, mExportLocation)), 0, symbol);
    ContainerMeta::SetMember(name, "mExportName", uint32_t(offsetof(FontConfig, mExportName)), 0, symbol);
    ContainerMeta::SetMember(params, "mCreateParams", uint32_t(offsetof(FontConfig, mCreateParams)), 0,
                             GetMetaClassDescription<Font::FontCreateParam>());
    description.AddMember(&location);
    description.AddMember(&name);
    description.AddMember(&params);
}
