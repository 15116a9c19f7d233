// Feeds arbitrary texts to the phoneme key's text parser (see
// PhonemeKeyTextFuzzInputs.h).

#include "PhonemeKeyTextFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!PhonemeKeyTextFuzz::ReadPhonemeKeyText(data, size))
        abort();
    return 0;
}
