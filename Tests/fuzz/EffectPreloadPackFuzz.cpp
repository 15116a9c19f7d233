// Feeds arbitrary effect preload packs to the pack reader (see
// EffectPreloadPackFuzzInputs.h).

#include "EffectPreloadPackFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!EffectPreloadPackFuzz::ReadEffectPreloadPackInput(data, size))
        abort();
    return 0;
}
