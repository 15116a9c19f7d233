// Feeds arbitrary files to the event-log page and store readers and checks
// what they accept (see EventStorageFuzzInputs.h).

#include "EventStorageFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<EventStorage>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!EventStorageFuzz::ReadEventStorageInput(data, size))
        abort();
    return 0;
}
