// Feeds arbitrary bytes to the bundle reader as a "bundle" file.

#include "BundleFuzzInputs.h"
#include "FuzzSetup.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    GetMetaClassDescription<ResourceBundle>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!BundleFuzz::ReadBundleInput(data, size))
        abort();
    return 0;
}
