#include "GameEngine/audio/SoundEventName.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

void MetaClassBuilder<SoundEventName<1>>::Build(MetaClassDescription& description) {
    using N = SoundEventName<1>;
    MarkValueType(description);
    static MetaMemberDescription members[2];
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mEventName", uint32_t(offsetof(N, mEventName)), 0, symbol},
        {"mEventGuid", uint32_t(offsetof(N, mEventGuid)), 0, symbol},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
