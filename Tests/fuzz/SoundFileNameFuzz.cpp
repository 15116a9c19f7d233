// Feeds arbitrary texts to the parser of the audio middleware's file names
// (see SoundFileNameFuzzInputs.h).

#include "SoundFileNameFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SoundFileNameFuzz::CheckInput(data, size))
        abort();
    return 0;
}
