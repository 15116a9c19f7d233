// Feeds arbitrary answers to the reader of the first service document and
// checks what it gives (see ServiceDocumentFuzzInputs.h).

#include "ServiceDocumentFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ServiceDocumentFuzz::ReadDocumentInput(data, size))
        abort();
    return 0;
}
