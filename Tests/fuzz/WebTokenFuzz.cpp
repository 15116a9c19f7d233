// Feeds arbitrary texts to the reader of the service's token document and
// checks what it yields (see WebTokenFuzzInputs.h).

#include "WebTokenFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WebTokenFuzz::ReadTokenInput(data, size))
        abort();
    return 0;
}
