// Feeds arbitrary draws to the d3d9 stand-in's stream placing and
// rasteriser, shader records included (see StreamDrawFuzzInputs.h).

#include "StreamDrawFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StreamDrawFuzz::ReadStreamDrawInput(data, size))
        abort();
    return 0;
}
