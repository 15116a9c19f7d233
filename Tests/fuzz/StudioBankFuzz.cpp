// Feeds arbitrary bytes to the audio stand-in's Studio bank reader (see
// StudioBankFuzzInputs.h).

#include "StudioBankFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StudioBankFuzz::ReadBankInput(data, size))
        abort();
    return 0;
}
