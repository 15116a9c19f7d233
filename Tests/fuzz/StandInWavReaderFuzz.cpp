// Feeds arbitrary bytes to the audio stand-in's WAV reader (see
// StandInWavFuzzInputs.h).

#include "StandInWavFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StandInWavFuzz::ReadWavInput(data, size))
        abort();
    return 0;
}
