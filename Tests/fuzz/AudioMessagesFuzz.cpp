// Feeds runs of arbitrary messages to the audio thread's handlers (see
// AudioMessagesFuzzInputs.h).

#include "AudioMessagesFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!AudioMessagesFuzz::CheckInput(data, size))
        abort();
    return 0;
}
