#include "GameEngine/audio/SoundEventData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"

namespace {

constexpr uint32_t kSoundEventFlags = 0x1000000u | 0x2000000u;

void BuildSoundEventDescription(MetaClassDescription& description, MetaOperationDescription& setup) {
    description.mFlags |= kSoundEventFlags;
    ContainerMeta::Install(description, setup, eMetaOpChorePlayback, &MetaOpReturnSuccess);
}

} // namespace

void MetaClassBuilder<SoundEventData>::Build(MetaClassDescription& description) {
    static MetaOperationDescription setup;
    BuildSoundEventDescription(description, setup);
}

void MetaClassBuilder<SoundEventSnapshotData>::Build(MetaClassDescription& description) {
    static MetaOperationDescription setup;
    BuildSoundEventDescription(description, setup);
}
