/*
 * Describes the wave map and its entries to the meta system by member name, offset and type. The
 * map's description also sets the file extension and installs one operation before it adds its
 * single member, a map from symbols to entries.
 */
#include "GameEngine/audio/SoundBankWaveMap.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<SoundBankWaveMapEntry>::Build(MetaClassDescription& description) {
    using E = SoundBankWaveMapEntry;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"fLengthSeconds", uint32_t(offsetof(E, fLengthSeconds)), 0, GetMetaClassDescription<float>()},
        {"strFileName", uint32_t(offsetof(E, strFileName)), 0, GetMetaClassDescription<String>()},
    };
    // Records and layout must match in count, since the layout's size is what AddMembers is given.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<SoundBankWaveMap>::Build(MetaClassDescription& description) {
    using M = SoundBankWaveMap;
    description.mpExt = M::kExtension;
    // Static storage keeps the operation and member records in place after this call returns.
    static MetaOperationDescription setName{};
    static MetaMemberDescription members[1];
    const ContainerMeta::MemberLayout layout[] = {
        {"mWaveMap", uint32_t(offsetof(M, mWaveMap)), 0,
         GetMetaClassDescription<Map<Symbol, SoundBankWaveMapEntry>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, setName, eMetaOpSetObjectName, &MetaOpReturnSuccess);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
