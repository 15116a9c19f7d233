#include "Platform/audio/WavReader.h"

#include <cstring>

namespace AudioStandIn {
namespace {

constexpr uint16_t kPcmFormat = 1;
constexpr size_t kChunkHeader = 8;
constexpr size_t kFmtSize = 16;
constexpr size_t kSampleChunkFixed = 36; // the fields before the loop list
constexpr size_t kSampleLoopSize = 24;
constexpr size_t kCuePointSize = 24;

uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Half(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

bool Tag(const uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

bool Fail(std::string& error, const char* message)
{
    error = message;
    return false;
}

struct Chunks {
    const uint8_t* fmt = nullptr;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    const uint8_t* smpl = nullptr;
    size_t smplSize = 0;
    const uint8_t* cue = nullptr;
    size_t cueSize = 0;
};

bool FindChunks(const uint8_t* data, size_t size, Chunks& chunks, std::string& error)
{
    if (!data || size < 12 || !Tag(data, "RIFF") || !Tag(data + 8, "WAVE"))
        return Fail(error, "not a RIFF WAVE file");
    const uint32_t riffSize = Word(data + 4);
    if (riffSize < 4 || riffSize > size - 8)
        return Fail(error, "RIFF size runs past the file");
    size_t at = 12;
    const size_t end = 8 + size_t(riffSize);
    while (at < end) {
        if (end - at < kChunkHeader)
            return Fail(error, "truncated chunk header");
        const uint8_t* header = data + at;
        const size_t chunkSize = Word(header + 4);
        at += kChunkHeader;
        if (chunkSize > end - at)
            return Fail(error, "chunk runs past the RIFF data");
        const uint8_t* body = data + at;
        if (Tag(header, "fmt ")) {
            if (chunkSize < kFmtSize)
                return Fail(error, "fmt chunk too short");
            chunks.fmt = body;
        } else if (Tag(header, "data")) {
            chunks.data = body;
            chunks.dataSize = chunkSize;
        } else if (Tag(header, "smpl")) {
            chunks.smpl = body;
            chunks.smplSize = chunkSize;
        } else if (Tag(header, "cue ")) {
            chunks.cue = body;
            chunks.cueSize = chunkSize;
        }
        // Chunks are padded to an even size; a pad byte missing at the very
        // end is tolerated.
        at += chunkSize + (chunkSize & 1);
    }
    if (!chunks.fmt)
        return Fail(error, "no fmt chunk");
    if (!chunks.data)
        return Fail(error, "no data chunk");
    return true;
}

bool ReadLoop(const Chunks& chunks, SoundSamples& out, std::string& error)
{
    if (!chunks.smpl)
        return true;
    if (chunks.smplSize < kSampleChunkFixed)
        return Fail(error, "smpl chunk too short");
    const uint32_t loops = Word(chunks.smpl + 28);
    if (loops > (chunks.smplSize - kSampleChunkFixed) / kSampleLoopSize)
        return Fail(error, "smpl loop count runs past the chunk");
    if (loops == 0)
        return true;
    const uint8_t* loop = chunks.smpl + kSampleChunkFixed;
    out.hasLoop = true;
    out.loopStart = Word(loop + 8);
    out.loopEnd = Word(loop + 12);
    if (out.loopStart > out.loopEnd || out.loopEnd >= out.Frames())
        return Fail(error, "smpl loop outside the sound");
    return true;
}

bool ReadCues(const Chunks& chunks, SoundSamples& out, std::string& error)
{
    if (!chunks.cue)
        return true;
    if (chunks.cueSize < 4)
        return Fail(error, "cue chunk too short");
    const uint32_t count = Word(chunks.cue);
    if (count > (chunks.cueSize - 4) / kCuePointSize)
        return Fail(error, "cue count runs past the chunk");
    out.syncPoints.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* point = chunks.cue + 4 + size_t(i) * kCuePointSize;
        SyncPoint sync;
        sync.name = "cue" + std::to_string(Word(point));
        sync.frame = Word(point + 20);
        if (sync.frame >= out.Frames())
            return Fail(error, "cue point outside the sound");
        out.syncPoints.push_back(std::move(sync));
    }
    return true;
}

} // namespace

bool ReadWav(const uint8_t* data, size_t size, SoundSamples& out, std::string& error)
{
    out = SoundSamples{};
    Chunks chunks;
    if (!FindChunks(data, size, chunks, error))
        return false;
    const uint16_t format = Half(chunks.fmt);
    const uint16_t channels = Half(chunks.fmt + 2);
    const uint32_t rate = Word(chunks.fmt + 4);
    const uint16_t blockAlign = Half(chunks.fmt + 12);
    const uint16_t bits = Half(chunks.fmt + 14);
    if (format != kPcmFormat || bits != 16)
        return Fail(error, "only 16-bit PCM is read");
    if (channels != 1 && channels != 2)
        return Fail(error, "only mono and stereo are read");
    if (rate == 0 || rate > 192000)
        return Fail(error, "sample rate out of range");
    if (blockAlign != channels * 2)
        return Fail(error, "block align does not match the channels");
    const size_t frames = chunks.dataSize / blockAlign;
    out.rate = rate;
    out.channels = channels;
    out.samples.resize(frames * channels);
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = int16_t(Half(chunks.data + 2 * i));
    if (!ReadLoop(chunks, out, error) || !ReadCues(chunks, out, error)) {
        out = SoundSamples{};
        return false;
    }
    return true;
}

std::string CheckSamples(const SoundSamples& sound)
{
    if (!sound.subSounds.empty()) {
        if (!sound.samples.empty())
            return "a container holds no samples of its own";
        for (const SoundSamples& sub : sound.subSounds) {
            const std::string problem = CheckSamples(sub);
            if (!problem.empty())
                return "sub-sound: " + problem;
        }
        return {};
    }
    if (sound.channels != 1 && sound.channels != 2)
        return "channels must be 1 or 2";
    if (sound.rate == 0 || sound.rate > 192000)
        return "rate out of range";
    if (sound.samples.size() % sound.channels != 0)
        return "samples are not whole frames";
    if (sound.samples.size() / sound.channels > 0xFFFFFFFFu)
        return "too many frames";
    const uint32_t frames = sound.Frames();
    if (sound.hasLoop && (sound.loopStart > sound.loopEnd || sound.loopEnd >= frames))
        return "loop outside the sound";
    for (const SyncPoint& sync : sound.syncPoints)
        if (sync.frame >= frames)
            return "sync point outside the sound";
    return {};
}

} // namespace AudioStandIn
