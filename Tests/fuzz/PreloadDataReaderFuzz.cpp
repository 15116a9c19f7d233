// Feeds arbitrary "preloadpackagertd" files to the dialog preload data
// reader (see DialogPreloadFuzzInputs.h). Its starting inputs are the files
// Tests/dialog/preload/make_small_records.py writes.

#include "DialogPreloadFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DialogPreloadFuzz::ReadPreloadDataInput(data, size))
        abort();
    return 0;
}
