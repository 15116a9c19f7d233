// Feeds arbitrary "ldb" files to the locomotion-database reader (see
// LocomotionFuzzInputs.h).

#include "FuzzSetup.h"
#include "LocomotionFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<LocomotionDB>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!LocomotionFuzz::ReadLocomotionInput(data, size))
        abort();
    return 0;
}
