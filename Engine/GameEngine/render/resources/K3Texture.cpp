#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <cstddef>

void MetaClassBuilder<K3Texture>::Build(MetaClassDescription& description) {
    static MetaMemberDescription name{};
    description.mpExt = K3Texture::kExtension;
    ContainerMeta::SetMember(name, "mName", uint32_t(offsetof(K3Texture, mName)), 0, GetMetaClassDescription<String>());
    description.AddMember(&name);
}
