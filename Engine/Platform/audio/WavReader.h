#pragma once

// Reads 16-bit PCM RIFF WAVE files, mono or stereo, at any rate: the "fmt "
// and "data" chunks, the loop of the "smpl" chunk (its first loop; the end
// is inclusive) and the points of the "cue " chunk (their sample offsets)
// as sync points. Every size and count is checked against the bytes left;
// other chunks are skipped.

#include "Platform/audio/SoundSamples.h"

namespace AudioStandIn {

bool ReadWav(const uint8_t* data, size_t size, SoundSamples& out, std::string& error);

} // namespace AudioStandIn
