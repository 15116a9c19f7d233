#include "GameEngine/audio/AudioData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>

void MetaClassBuilder<AudioData>::Build(MetaClassDescription& description) {
    static MetaMemberDescription name{}, length{};
    ContainerMeta::SetMember(name, "mFilename", uint32_t(offsetof(AudioData, mFilename)), 0,
                             GetMetaClassDescription<String>());
    ContainerMeta::SetMember(length, "mLength", uint32_t(offsetof(AudioData, mLength)), 0,
                             GetMetaClassDescription<float>());
    description.AddMember(&name);
    description.AddMember(&length);
}
