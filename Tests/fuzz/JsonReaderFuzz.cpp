// Feeds arbitrary documents to the JSON meta stream reader, as a versioned
// and as a plain document, and checks that clean reads survive a rewrite
// (see JsonFuzzInputs.h).

#include "JsonFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!JsonFuzz::ReadMetaInput(data, size))
        abort();
    return 0;
}
