// Feeds arbitrary bytes to the saved-game reader as a "default.save" record
// (see SaveGameFuzzInputs.h).

#include "FuzzSetup.h"
#include "SaveGameFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    SaveGameFuzz::DescribeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SaveGameFuzz::ReadSaveGameInput(data, size))
        abort();
    return 0;
}
