// Feeds arbitrary stored legacy dialog elements (exchanges, lines, texts) to
// their readers (see DialogElementsFuzzInputs.h).

#include "DialogElementsFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    GetMetaClassDescription<DialogExchange>();
    GetMetaClassDescription<DialogLine>();
    GetMetaClassDescription<DialogText>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DialogElementsFuzz::ReadElementInput(data, size))
        abort();
    return 0;
}
