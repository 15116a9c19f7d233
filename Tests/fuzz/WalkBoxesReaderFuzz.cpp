// Feeds arbitrary bytes to the walk-box reader as a "wbox" file: the stored
// members, the index checks, the quads' triangles and the derived data,
// then the queries (see WalkBoxesFuzzInputs.h).

#include "FuzzSetup.h"
#include "WalkBoxesFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    WalkBoxesFuzz::DescribeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WalkBoxesFuzz::ReadWalkBoxesInput(data, size))
        abort();
    return 0;
}
