#pragma once

// Reads 16-bit PCM RIFF WAVE files, mono or stereo, at any rate: the "fmt "
// and "data" chunks, the loop of the "smpl" chunk (its first loop; the end
// is inclusive) and the points of the "cue " chunk (their sample offsets)
// as sync points. Every size and count is checked against the bytes left;
// other chunks are skipped. A streamed sound reads only the layout and
// leaves its samples in the file.

#include "Platform/audio/SoundSamples.h"

namespace AudioStandIn {

// Random access to a file's bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Fills `out` with `count` bytes from `offset`; false when it cannot.
    virtual bool Read(uint64_t offset, size_t count, uint8_t* out) = 0;
};

// Where a WAV file's samples are, and what describes them (`info` holds no
// samples; its rate, channels, loop and sync points are set).
struct WavLayout {
    SoundSamples info;
    uint32_t frames = 0;
    uint64_t dataOffset = 0; // of the first frame, in the file
};

bool ReadWavLayout(ByteSource& file, WavLayout& out, std::string& error);
bool ReadWav(const uint8_t* data, size_t size, SoundSamples& out, std::string& error);

} // namespace AudioStandIn
