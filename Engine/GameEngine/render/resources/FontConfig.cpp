/*
 * Instantiates the containers that hold font export settings and describes the three stored
 * members of one setting, so that the generic member-wise code can serialise it.
 */
#include "GameEngine/render/resources/FontConfig.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

template class DCArray<FontConfig>;
ENGINE_MAP_CLASSES(, int32_t, DCArray<FontConfig>, std::less<int32_t>)
template struct MapMeta<int32_t, DCArray<FontConfig>, std::less<int32_t>>;

void MetaClassBuilder<FontConfig>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mExportLocation", uint32_t(offsetof(FontConfig, mExportLocation)), 0, symbol},
        {"mExportName", uint32_t(offsetof(FontConfig, mExportName)), 0, symbol},
        {"mCreateParams", uint32_t(offsetof(FontConfig, mCreateParams)), 0,
         GetMetaClassDescription<Font::FontCreateParam>()},
    };
    // A row added to the layout without growing the member array stops the build here, before
    // AddMembers could run past the end of members.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
