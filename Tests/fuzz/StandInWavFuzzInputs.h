#pragma once

// What the audio stand-in's WAV fuzzer does with one input, shared with the
// regression test that replays its saved inputs, and the builder of small
// WAV files (from the RIFF layout, byte by byte) that its seeds and the
// stand-in's tests use. False when the reader breaks its rules: a sound it
// accepts must hold whole frames with its loop and sync points inside, and
// reading the same bytes twice gives the same sound.

#include "Platform/audio/WavReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace StandInWavFuzz {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void PutHalf(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void PutChunk(Bytes& out, const char* tag, const Bytes& body)
{
    out.insert(out.end(), tag, tag + 4);
    PutWord(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

// A WAV file's parts; every field can be set to a wrong value on purpose.
struct WavParts {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    int blockAlign = -1;            // -1: channels x 2
    std::vector<int16_t> samples;   // interleaved
    bool withLoop = false;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    int loopCountField = -1;        // -1: 1 when withLoop
    std::vector<uint32_t> cues;     // sample offsets
    int cueCountField = -1;         // -1: cues.size()
};

inline Bytes FmtBody(const WavParts& parts)
{
    Bytes fmt;
    const uint16_t align = parts.blockAlign < 0 ? uint16_t(parts.channels * 2) : uint16_t(parts.blockAlign);
    PutHalf(fmt, parts.format);
    PutHalf(fmt, parts.channels);
    PutWord(fmt, parts.rate);
    PutWord(fmt, parts.rate * align);
    PutHalf(fmt, align);
    PutHalf(fmt, parts.bits);
    return fmt;
}

inline Bytes SmplBody(const WavParts& parts)
{
    Bytes smpl;
    for (int i = 0; i < 7; ++i)
        PutWord(smpl, 0); // maker, product, period, unity note, fraction, SMPTE format, offset
    PutWord(smpl, parts.loopCountField < 0 ? 1u : uint32_t(parts.loopCountField));
    PutWord(smpl, 0);     // sampler data
    PutWord(smpl, 0);     // loop id
    PutWord(smpl, 0);     // loop type: forward
    PutWord(smpl, parts.loopStart);
    PutWord(smpl, parts.loopEnd);
    PutWord(smpl, 0);     // fraction
    PutWord(smpl, 0);     // play count: endless
    return smpl;
}

inline Bytes CueBody(const WavParts& parts)
{
    Bytes cue;
    PutWord(cue, parts.cueCountField < 0 ? uint32_t(parts.cues.size()) : uint32_t(parts.cueCountField));
    for (size_t i = 0; i < parts.cues.size(); ++i) {
        PutWord(cue, uint32_t(i + 1)); // id
        PutWord(cue, parts.cues[i]);   // play order position
        cue.insert(cue.end(), {'d', 'a', 't', 'a'});
        PutWord(cue, 0);               // chunk start
        PutWord(cue, 0);               // block start
        PutWord(cue, parts.cues[i]);   // sample offset
    }
    return cue;
}

inline Bytes MakeWav(const WavParts& parts)
{
    Bytes body{'W', 'A', 'V', 'E'};
    PutChunk(body, "fmt ", FmtBody(parts));
    if (parts.withLoop)
        PutChunk(body, "smpl", SmplBody(parts));
    if (!parts.cues.empty() || parts.cueCountField >= 0)
        PutChunk(body, "cue ", CueBody(parts));
    Bytes data;
    for (const int16_t sample : parts.samples)
        PutHalf(data, uint16_t(sample));
    PutChunk(body, "data", data);
    Bytes file{'R', 'I', 'F', 'F'};
    PutWord(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A short ramp, so every sample differs from its neighbours.
inline std::vector<int16_t> Ramp(size_t count, int step = 97)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t((int(i) * step) % 65536 - 32768);
    return samples;
}

inline std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    WavParts mono;
    mono.samples = Ramp(64);
    seeds.push_back(MakeWav(mono));
    WavParts stereo;
    stereo.channels = 2;
    stereo.rate = 44100;
    stereo.samples = Ramp(80);
    stereo.withLoop = true;
    stereo.loopStart = 4;
    stereo.loopEnd = 30;
    stereo.cues = {2, 30};
    seeds.push_back(MakeWav(stereo));
    return seeds;
}

inline bool SameSound(const AudioStandIn::SoundSamples& a, const AudioStandIn::SoundSamples& b)
{
    if (a.rate != b.rate || a.channels != b.channels || a.samples != b.samples || a.hasLoop != b.hasLoop ||
        a.loopStart != b.loopStart || a.loopEnd != b.loopEnd || a.syncPoints.size() != b.syncPoints.size())
        return false;
    for (size_t i = 0; i < a.syncPoints.size(); ++i)
        if (a.syncPoints[i].frame != b.syncPoints[i].frame || a.syncPoints[i].name != b.syncPoints[i].name)
            return false;
    return true;
}

inline bool ReadWavInput(const uint8_t* data, size_t size)
{
    AudioStandIn::SoundSamples first;
    AudioStandIn::SoundSamples second;
    std::string error;
    const bool read = AudioStandIn::ReadWav(data, size, first, error);
    if (!read)
        return !error.empty() && first.samples.empty();
    if (!AudioStandIn::CheckSamples(first).empty() || !first.subSounds.empty())
        return false;
    // A data chunk can hold at most the file's bytes.
    if (first.samples.size() * 2 > size)
        return false;
    return AudioStandIn::ReadWav(data, size, second, error) && SameSound(first, second);
}

} // namespace StandInWavFuzz
