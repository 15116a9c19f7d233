// Feeds arbitrary streams to the CPU skinning record's reader and load check
// (see SkinningDataFuzzInputs.h).

#include "FuzzSetup.h"
#include "SkinningDataFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    Thread::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SkinningDataFuzz::ReadSkinningDataInput(data, size))
        abort();
    return 0;
}
