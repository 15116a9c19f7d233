// Feeds arbitrary "anm" files to the animation reader (see
// AnimationFuzzInputs.h).

#include "FuzzSetup.h"
#include "AnimationFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    AnimationFuzz::DescribeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!AnimationFuzz::ReadAnimationInput(data, size))
        abort();
    return 0;
}
