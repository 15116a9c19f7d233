// Feeds arbitrary stored keyframed values over resource handles to their
// readers (see KeyframedHandlesFuzzInputs.h).

#include "FuzzSetup.h"
#include "KeyframedHandlesFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!KeyframedHandlesFuzz::ReadKeyframedHandlesInput(data, size))
        abort();
    return 0;
}
