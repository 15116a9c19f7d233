// Feeds arbitrary bytes to the walk-path reader: the name, the segment count
// and each segment's type name and members (see WalkPathFuzzInputs.h).

#include "FuzzSetup.h"
#include "WalkPathFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    WalkPathFuzz::DescribeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WalkPathFuzz::ReadWalkPathInput(data, size))
        abort();
    return 0;
}
