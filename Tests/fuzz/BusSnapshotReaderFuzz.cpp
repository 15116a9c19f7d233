// Feeds arbitrary "bussnapshot" files to the bus snapshot reader (see
// SoundResourceFuzzInputs.h).

#include "FuzzSetup.h"
#include "SoundResourceFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<SoundBusSnapshot::Snapshot>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SoundResourceFuzz::ReadBusSnapshotInput(data, size))
        abort();
    return 0;
}
