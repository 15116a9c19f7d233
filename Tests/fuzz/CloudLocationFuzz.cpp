// Feeds arbitrary location documents to the cloud location reader (see
// CloudLocationFuzzInputs.h).

#include "CloudLocationFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CloudLocationFuzz::ReadDocumentInput(data, size))
        abort();
    return 0;
}
