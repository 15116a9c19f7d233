/*
 * Describes the ambience types to the meta system by member name, offset and type. The
 * definition's description asks for that of an array of event contexts, and the event context's
 * own description lists the six members of one event.
 */
#include "GameEngine/audio/SoundAmbience.h"

#include "GameEngine/meta/MetaMathTypes.h"

#include <cstddef>
#include <iterator>

template class DCArray<SoundAmbience::EventContext>;

void MetaClassBuilder<SoundAmbience::EventContext>::Build(MetaClassDescription& description) {
    using E = SoundAmbience::EventContext;
    // Static, so the member records outlive the call that fills them.
    static MetaMemberDescription members[6];
    MetaClassDescription* const range = GetMetaClassDescription<TRange<float>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mEventname", META_MEMBER_OFFSET(E, mEventname), 0, GetMetaClassDescription<SoundEventName<0>>()},
        {"mPlayChance", META_MEMBER_OFFSET(E, mPlayChance), 0, GetMetaClassDescription<float>()},
        {"mSilentTimeRange", META_MEMBER_OFFSET(E, mSilentTimeRange), 0, range},
        {"mPlayTimeRange", META_MEMBER_OFFSET(E, mPlayTimeRange), 0, range},
        {"mVolumeRangedB", META_MEMBER_OFFSET(E, mVolumeRangedB), 0, range},
        {"mVolumeFadeTimeRange", META_MEMBER_OFFSET(E, mVolumeFadeTimeRange), 0, range},
    };
    // A member added to the layout without a record to hold it stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<SoundAmbience::AmbienceDefinition>::Build(MetaClassDescription& description) {
    using A = SoundAmbience::AmbienceDefinition;
    description.mpExt = "ambience";
    static MetaMemberDescription members[1];
    // Only the events are listed; the leading reserved word gets no member.
    const ContainerMeta::MemberLayout layout[] = {
        {"mEvents", META_MEMBER_OFFSET(A, mEvents), 0, GetMetaClassDescription<DCArray<SoundAmbience::EventContext>>()},
    };
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
