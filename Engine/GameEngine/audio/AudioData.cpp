/*
 * Describes the audio file record to the meta system by listing each member's name, offset and
 * type.
 */
#include "GameEngine/audio/AudioData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

void MetaClassBuilder<AudioData>::Build(MetaClassDescription& description) {
    // Static, so the descriptions outlive this call.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mFilename", uint32_t(offsetof(AudioData, mFilename)), 0, GetMetaClassDescription<String>()},
        {"mLength", uint32_t(offsetof(AudioData, mLength)), 0, GetMetaClassDescription<float>()},
    };
    // A new member needs a layout row and a larger array.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
