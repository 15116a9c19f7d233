#include "GameEngine/audio/SoundReverb.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

namespace {

// A resource that keeps no name of its own: setting it succeeds.
void InstallNamelessSetName(MetaClassDescription& description, MetaOperationDescription& operation) {
    ContainerMeta::Install(description, operation, eMetaOpSetObjectName, &MetaOpReturnSuccess);
}

} // namespace

void MetaClassBuilder<SoundReverbDefinition>::Build(MetaClassDescription& description) {
    using R = SoundReverbDefinition;
    description.mpExt = R::kExtension;
    static MetaMemberDescription members[14];
    MetaClassDescription* const real = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mbEnabled", uint32_t(offsetof(R, mbEnabled)), 0, GetMetaClassDescription<bool>()},
        {"mfRoomEffectLevel", uint32_t(offsetof(R, mfRoomEffectLevel)), 0, real},
        {"mfRoomEffectLevelHighFrequency", uint32_t(offsetof(R, mfRoomEffectLevelHighFrequency)), 0, real},
        {"mfRoomEffectLevelLowFrequency", uint32_t(offsetof(R, mfRoomEffectLevelLowFrequency)), 0, real},
        {"mfDecayTime", uint32_t(offsetof(R, mfDecayTime)), 0, real},
        {"mfDecayHighFrequencyRatio", uint32_t(offsetof(R, mfDecayHighFrequencyRatio)), 0, real},
        {"mfReflections", uint32_t(offsetof(R, mfReflections)), 0, real},
        {"mfReflectionsDelay", uint32_t(offsetof(R, mfReflectionsDelay)), 0, real},
        {"mfReverb", uint32_t(offsetof(R, mfReverb)), 0, real},
        {"mfReverbDelay", uint32_t(offsetof(R, mfReverbDelay)), 0, real},
        {"mfHighFrequencyReference", uint32_t(offsetof(R, mfHighFrequencyReference)), 0, real},
        {"mfLowFrequencyReference", uint32_t(offsetof(R, mfLowFrequencyReference)), 0, real},
        {"mfDiffusion", uint32_t(offsetof(R, mfDiffusion)), 0, real},
        {"mfDensity", uint32_t(offsetof(R, mfDensity)), 0, real},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    static MetaOperationDescription setName;
    InstallNamelessSetName(description, setName);
}

void MetaClassBuilder<SoundReverbPreset>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription preset{};
    ContainerMeta::SetMember(preset, "mPreset", uint32_t(offsetof(SoundReverbPreset, mPreset)), 0,
                             GetMetaClassDescription<int32_t>());
    description.AddMember(&preset);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<SoundBusSnapshot::Snapshot>::Build(MetaClassDescription& description) {
    using S = SoundBusSnapshot::Snapshot;
    description.mpExt = S::kExtension;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mfFadeTime", uint32_t(offsetof(S, mfFadeTime)), 0, GetMetaClassDescription<float>()},
        {"mBusVolumes", uint32_t(offsetof(S, mBusVolumes)), 0, GetMetaClassDescription<Map<Symbol, float>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    static MetaOperationDescription setName;
    InstallNamelessSetName(description, setName);
}

void MetaClassBuilder<SoundBusSnapshot::SnapshotSuite>::Build(MetaClassDescription& description) {
    using S = SoundBusSnapshot::SnapshotSuite;
    description.mpExt = S::kExtension;
    static MetaMemberDescription map{};
    ContainerMeta::SetMember(map, "mSnapshotMap", uint32_t(offsetof(S, mSnapshotMap)), 0,
                             GetMetaClassDescription<Map<Symbol, Handle<SoundBusSnapshot::Snapshot>>>());
    description.AddMember(&map);
    static MetaOperationDescription setName;
    InstallNamelessSetName(description, setName);
}
#pragma GCC diagnostic pop
