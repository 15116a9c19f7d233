// Feeds arbitrary sound files to the RIFF WAVE length reader (see
// WaveLengthFuzzInputs.h).

#include "FuzzSetup.h"
#include "WaveLengthFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WaveLengthFuzz::ReadWaveLengthInput(data, size))
        abort();
    return 0;
}
