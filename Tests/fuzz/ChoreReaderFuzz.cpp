// Feeds arbitrary "chore" files to the chore reader (see
// ChoreFuzzInputs.h).

#include "FuzzSetup.h"
#include "ChoreFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<Chore>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ChoreFuzz::ReadChoreInput(data, size))
        abort();
    return 0;
}
