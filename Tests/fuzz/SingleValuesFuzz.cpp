// Feeds arbitrary single-value records to their readers (see
// SingleValuesFuzzInputs.h).

#include "SingleValuesFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SingleValuesFuzz::ReadSingleValuesInput(data, size))
        abort();
    return 0;
}
