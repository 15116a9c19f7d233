// Feeds arbitrary "skl" files to the skeleton reader (see
// SkeletonFuzzInputs.h).

#include "FuzzSetup.h"
#include "SkeletonFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<Skeleton>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SkeletonFuzz::ReadSkeletonInput(data, size))
        abort();
    return 0;
}
