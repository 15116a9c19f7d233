// Feeds arbitrary text to the JSON event parser, whole and in pieces
// (see JsonFuzzInputs.h).

#include "JsonFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!JsonFuzz::ParseEventInput(data, size))
        abort();
    return 0;
}
