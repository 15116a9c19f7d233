// Feeds arbitrary stored records to the readers of the small described
// records (see DescribedRecordsFuzzInputs.h).

#include "DescribedRecordsFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

// Sets up the console, handles and class descriptions once per process, before libFuzzer passes
// its first input, so that every later input runs against the same started state.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<IdleSlotDefaults>();
    GetMetaClassDescription<SoundEventBankMap>();
    GetMetaClassDescription<SoundEventName<1>>();
    GetMetaClassDescription<RenderObjectPartHolder>();
    GetMetaClassDescription<Camera>();
    GetMetaClassDescription<SkeletonInstance>();
    GetMetaClassDescription<Rect>();
    GetMetaClassDescription<BitSetBase<5>>();
    GetMetaClassDescription<IdleTransitionSettings>();
    GetMetaClassDescription<PhonemeKey>();
    GetMetaClassDescription<StyleGuideMapper>();
    GetMetaClassDescription<LanguageResourceProxy>();
    GetMetaClassDescription<SoundAmbience::AmbienceDefinition>();
    GetMetaClassDescription<SoundBankWaveMap>();
    GetMetaClassDescription<SoundBusSystem::BusHolder>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A failed read of malformed bytes is expected to be common, so only a false answer counts as
    // a finding; abort makes libFuzzer stop and save the input.
    if (!DescribedRecordsFuzz::ReadRecordInput(data, size))
        abort();
    // Zero lets libFuzzer keep the input in its corpus if it reached new code; -1 would keep it
    // out.
    return 0;
}
