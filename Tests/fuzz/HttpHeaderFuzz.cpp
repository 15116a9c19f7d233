// Feeds arbitrary response headers to the header collector and the ETag
// reader and checks what they keep (see HttpHeaderFuzzInputs.h).

#include "HttpHeaderFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!HttpHeaderFuzz::ReadHeaderInput(data, size))
        abort();
    return 0;
}
