#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <cstddef>

template class DCArray<K3Texture>;
template struct DCArrayMeta<K3Texture>;
template struct SArrayMeta<Handle<K3Texture>, 1>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<K3Texture>::Build(MetaClassDescription& description) {
    static MetaMemberDescription name{};
    description.mpExt = K3Texture::kExtension;
    ContainerMeta::SetMember(name, "mName", uint32_t(offsetof(K3Texture, mName)), 0, GetMetaClassDescription<String>());
    description.AddMember(&name);
}
#pragma GCC diagnostic pop
