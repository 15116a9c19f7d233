// Feeds arbitrary bytes to the data protection's opener as a context and a
// sealed text (see ProtectedDataFuzzInputs.h).

#include "FuzzSetup.h"
#include "ProtectedDataFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("XDG_DATA_HOME", FuzzSetup::MakeScratchFolder("protected_data_fuzz").c_str(), 1);
    if (!ProtectedDataFuzz::InstallKey())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ProtectedDataFuzz::ReadSealedInput(data, size))
        abort();
    return 0;
}
