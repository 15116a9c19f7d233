// Feeds arbitrary formats, sizes, pitches and rows to the d3d9 stand-in's
// surface creation and loaders (see SurfaceFuzzInputs.h).

#include "SurfaceFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SurfaceFuzz::ReadSurfaceInput(data, size))
        abort();
    return 0;
}
