// Feeds arbitrary data to the raw inflater with an expected length taken
// from the input (see ContainerFuzzInputs.h); zlib decides what the answer
// must be.

#include "ContainerFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ContainerFuzz::InflateInput(data, size))
        abort();
    return 0;
}
