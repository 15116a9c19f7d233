#pragma once

// What the wave-length fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a sound file whose length is
// read from its RIFF WAVE header. The length is a finite number of seconds,
// zero for a file that is no RIFF WAVE one, and never more than the file's
// size (a rate is at least one byte a second).

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/audio/SoundData.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace WaveLengthFuzz {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

// False when a read breaks the rule above.
inline bool ReadWaveLengthInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    const Ptr<DataStream> stream = MetaStreamTest::StreamOf(bytes, "fuzz.wav");
    const float seconds = ReadWaveLength(*stream);
    const bool wave = size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
    if (!std::isfinite(seconds) || seconds < 0.0f || (!wave && seconds != 0.0f))
        return false;
    return double(seconds) <= double(size) * (1.0 + 1e-6) && ReadWaveLength(*stream) == seconds;
}

// A RIFF WAVE file: "fmt " with the given bytes per second, then chunks of
// an id, a stored size and that many bytes (the last may be cut short).
struct StoredChunk {
    std::string id;
    uint32_t storedSize;
    uint32_t bodySize;
};

inline Bytes WriteWave(uint32_t rate, const std::vector<StoredChunk>& chunks) {
    ByteWriter body;
    body.Text("WAVE");
    body.Text("fmt ").U32(16).U16(1).U16(1).U32(rate).U32(rate).U16(1).U16(8);
    for (const StoredChunk& chunk : chunks) {
        body.Text(chunk.id.c_str()).U32(chunk.storedSize);
        body.Append(Bytes(chunk.bodySize, 0x80));
    }
    return ByteWriter().Text("RIFF").U32(uint32_t(body.bytes.size())).Append(body.bytes).bytes;
}

inline std::vector<Bytes> MakeSeeds() {
    return {WriteWave(8000, {{"data", 400, 400}}), WriteWave(1000, {{"LIST", 3, 4}, {"data", 250, 250}}),
            WriteWave(1000, {{"data", 100000, 50}}), WriteWave(44100, {{"LIST", 4, 4}}),
            WriteWave(1, {{"fact", 4, 4}, {"data", 7, 8}})};
}

} // namespace WaveLengthFuzz
