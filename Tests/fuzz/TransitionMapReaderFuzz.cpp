// Feeds arbitrary "tmap" files to the transition-map reader (see
// TransitionMapFuzzInputs.h).

#include "FuzzSetup.h"
#include "TransitionMapFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<TransitionMap>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!TransitionMapFuzz::ReadTransitionMapInput(data, size))
        abort();
    return 0;
}
