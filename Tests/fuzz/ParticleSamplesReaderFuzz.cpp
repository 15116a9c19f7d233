// Feeds arbitrary streams to the particle sample table's reader (see
// ParticleSamplesFuzzInputs.h).

#include "FuzzSetup.h"
#include "ParticleSamplesFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    Thread::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ParticleSamplesFuzz::ReadParticleSamplesInput(data, size))
        abort();
    return 0;
}
