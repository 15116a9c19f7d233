// Feeds arbitrary dialog lines to the acting-command parser and the
// delimited-span finder (see ActingCommandsFuzzInputs.h).

#include "ActingCommandsFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ActingCommandsFuzz::ReadActingCommandsInput(data, size))
        abort();
    return 0;
}
