// Feeds arbitrary streams to the compiled material value's reader (see
// MaterialDataFuzzInputs.h).

#include "FuzzSetup.h"
#include "MaterialDataFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    Thread::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MaterialDataFuzz::ReadMaterialDataInput(data, size))
        abort();
    return 0;
}
