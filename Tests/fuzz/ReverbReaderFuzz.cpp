// Feeds arbitrary "reverb" files to the reverb definition reader (see
// SoundResourceFuzzInputs.h).

#include "FuzzSetup.h"
#include "SoundResourceFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<SoundReverbDefinition>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SoundResourceFuzz::ReadReverbInput(data, size))
        abort();
    return 0;
}
