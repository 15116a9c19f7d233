// Feeds arbitrary compressed keys to their values over every value type (see
// ValueKeysFuzzInputs.h).

#include "FuzzSetup.h"
#include "ValueKeysFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ValueKeysFuzz::ReadValueKeysInput(data, size))
        abort();
    return 0;
}
