/*
 * Looks up the banks listed under a name, and describes the map type's two stored members and its
 * file extension to the meta system.
 */
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundEventName.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

const DCArray<String>* SoundEventBankMap::FindBanks(const String& name) const {
    // A miss leaves the map unchanged. A name listed with no banks gives a pointer to an empty
    // array, not null, so a caller can tell the two cases apart.
    const auto found = mBankMap.find(name);
    return found == mBankMap.end() ? nullptr : &found->second;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<SoundEventBankMap>::Build(MetaClassDescription& description) {
    using M = SoundEventBankMap;
    description.mpExt = M::kExtension;
    static MetaOperationDescription setName{};
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mBankMap", uint32_t(offsetof(M, mBankMap)), 0, GetMetaClassDescription<Map<String, DCArray<String>>>()},
        {"mbLoadAllBanksGlobally", uint32_t(offsetof(M, mbLoadAllBanksGlobally)), 0,
         GetMetaClassDescription<bool>()},
    };
    // AddMembers is told the layout's count alone, so a new row needs the members array grown with
    // it.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, setName, eMetaOpSetObjectName, &MetaOpReturnSuccess);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
