// Feeds arbitrary "ptable" files to the phoneme-table reader (see
// PhonemeTableFuzzInputs.h).

#include "FuzzSetup.h"
#include "PhonemeTableFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<PhonemeTable>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!PhonemeTableFuzz::ReadPhonemeTableInput(data, size))
        abort();
    return 0;
}
