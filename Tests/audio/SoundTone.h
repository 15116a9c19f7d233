#pragma once

// A sawtooth tone as a 16-bit WAV file at 22,050 Hz, for sounds the tests
// play through the stand-in.

#include "../fuzz/StandInWavFuzzInputs.h"

#include <cstdint>
#include <vector>

namespace SoundTest {

inline std::vector<uint8_t> Tone(float seconds) {
    StandInWavFuzz::WavParts parts;
    parts.samples.assign(size_t(seconds * 22050.0f), 0);
    for (size_t i = 0; i < parts.samples.size(); ++i)
        parts.samples[i] = int16_t((i % 50) * 600 - 15000);
    return StandInWavFuzz::MakeWav(parts);
}

} // namespace SoundTest
