// Feeds arbitrary bytes to the input-mapper reader as an ".imap" file (see
// InputMapperFuzzInputs.h).

#include "FuzzSetup.h"
#include "InputMapperFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    InputMapperFuzz::DescribeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!InputMapperFuzz::ReadMapperInput(data, size))
        abort();
    return 0;
}
