#pragma once

// Sample data as the stand-in keeps it, and the ways other readers hand it
// sounds: the Studio half decodes the sounds of its banks and makes them
// sounds of a low-level system here. A system opens a file by trying the
// WAV reader first, then every decoder added to it, in order.

#include "Platform/audio/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AudioStandIn {

struct SyncPoint {
    std::string name;
    uint32_t frame = 0; // in the sound's own frames
};

// One decoded sound, or a container of sub-sounds (then `samples` is empty).
struct SoundSamples {
    uint32_t rate = 0;             // frames per second, 1..192000
    uint32_t channels = 0;         // 1 or 2
    std::vector<int16_t> samples;  // interleaved, channels x frames
    bool hasLoop = false;          // otherwise the loop is the whole sound
    uint32_t loopStart = 0;        // frames, inclusive
    uint32_t loopEnd = 0;          // frames, inclusive
    std::vector<SyncPoint> syncPoints;
    std::vector<SoundSamples> subSounds;

    uint32_t Frames() const { return channels == 0 ? 0 : uint32_t(samples.size() / channels); }
};

// Checks what a decoder produced: rate and channel count in range, whole
// frames, loop and sync points inside the sound; the same for sub-sounds.
// Returns an empty text when it holds, else what is wrong.
std::string CheckSamples(const SoundSamples& sound);

// A reader of some stored format: true and `out` filled when the bytes are
// its format and well formed; false with `error` set otherwise.
using SoundDecoder = bool (*)(const uint8_t* data, size_t size, SoundSamples& out, std::string& error);

// Files the system opens that the WAV reader refuses are tried with this
// decoder (after those added before).
FMOD_RESULT AddSoundDecoder(FMOD::System* system, SoundDecoder decoder);

// Makes a READY sound (and its sub-sounds) from decoded samples, charging
// the pool like any open; FMOD_ERR_INVALID_PARAM when CheckSamples refuses.
FMOD_RESULT CreateSoundFromSamples(FMOD::System* system, const char* name, FMOD_MODE mode,
                                   SoundSamples samples, FMOD::Sound** sound);

} // namespace AudioStandIn
