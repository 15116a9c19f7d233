#include "GameEngine/audio/SoundEventBank.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

template class DCArray<FileName<SoundEventBankDummy>>;
template struct DCArrayMeta<FileName<SoundEventBankDummy>>;

void MetaClassBuilder<SoundEventBankDummy>::Build(MetaClassDescription& description) {
    description.mpExt = SoundEventBankDummy::kExtension;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<FileNameBase>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription name{};
    ContainerMeta::SetMember(name, "mFileName", uint32_t(offsetof(FileNameBase, mFileName)), 0,
                             GetMetaClassDescription<Symbol>());
    description.AddMember(&name);
}
#pragma GCC diagnostic pop

void MetaClassBuilder<FileName<SoundEventBankDummy>>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription base{};
    ContainerMeta::SetMember(base, "Baseclass_FileNameBase", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<FileNameBase>());
    description.AddMember(&base);
}
