// Feeds arbitrary "snapshotsuite" files to the snapshot suite reader (see
// SoundResourceFuzzInputs.h).

#include "FuzzSetup.h"
#include "SoundResourceFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<SoundBusSnapshot::SnapshotSuite>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SoundResourceFuzz::ReadSnapshotSuiteInput(data, size))
        abort();
    return 0;
}
