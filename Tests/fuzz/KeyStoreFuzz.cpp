// Feeds arbitrary bytes to the per-user key store as its file (see
// KeyStoreFuzzInputs.h).

#include "FuzzSetup.h"
#include "KeyStoreFuzzInputs.h"

namespace {
std::string gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = FuzzSetup::MakeScratchFolder("keystore_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!KeyStoreFuzz::ReadKeyStoreInput(gFolder, data, size))
        abort();
    return 0;
}
