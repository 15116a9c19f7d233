/*
 * Describes the two footstep bank classes to the engine's meta system. Each Build marks its class
 * as a value type, then pairs every listed member's name with its offset and its type's
 * description and passes the table to ContainerMeta::AddMembers.
 */
#include "GameEngine/audio/FootstepBanks.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Only the two sound members are listed; mLastPick and mNextSound are run-time state and stay out
// of the description.
void MetaClassBuilder<FootSteps::FootstepBank>::Build(MetaClassDescription& description) {
    using B = FootSteps::FootstepBank;
    // Agents' property sets hold banks.
    MarkValueType(description);
    // Static, so the member descriptions keep their storage after Build returns, while the layout
    // table is local to the call.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mSounds", uint32_t(offsetof(B, mSounds)), 0, GetMetaClassDescription<DCArray<Handle<SoundData>>>()},
        {"mMaterialFootsteps", uint32_t(offsetof(B, mMaterialFootsteps)), 0,
         GetMetaClassDescription<Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<Footsteps2::FootstepBank>::Build(MetaClassDescription& description) {
    using B = Footsteps2::FootstepBank;
    MarkValueType(description);
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mEventName", uint32_t(offsetof(B, mEventName)), 0, GetMetaClassDescription<SoundEventName<0>>()},
        {"mMaterialMap", uint32_t(offsetof(B, mMaterialMap)), 0,
         GetMetaClassDescription<Map<SoundFootsteps::EnumMaterial, SoundEventName<0>>>()},
    };
    // A row added to the layout without enlarging the members array stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
