/*
 * Turns 16-bit PCM RIFF WAVE data into sound records and checks finished records for consistency.
 * ReadWavLayout walks the chunks of a ByteSource, checks the format, then takes the loop and sync
 * points, leaving the sample bytes unread and reporting where they lie. ReadWav runs that same
 * path over a memory block and then decodes the samples. A failing parse returns false with a
 * reason in the error string and leaves the output reset, while CheckSamples returns its reason
 * directly, empty when the record is consistent.
 */
#include "Platform/audio/WavReader.h"

#include <cstring>

namespace AudioStandIn {
namespace {

constexpr uint16_t kPcmFormat = 1;
constexpr size_t kRiffHeader = 12;
constexpr size_t kChunkHeader = 8;
constexpr size_t kFmtSize = 16;
constexpr size_t kSampleChunkFixed = 36; // the fields before the loop list
constexpr size_t kSampleLoopSize = 24;
constexpr size_t kCuePointSize = 24;
// "smpl" and "cue " chunks are read whole; no sound needs more.
constexpr size_t kMostInfoChunk = 1 << 20;

// Assembles a little-endian value byte by byte, so neither alignment nor host byte order matters:
// 44 AC 00 00 gives 44100. The casts come before the shifts because a plain int could overflow at
// the top byte.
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

// Always returns false, so a caller can set the reason and leave in one statement.
bool Fail(std::string& error, const char* message)
{
    error = message;
    return false;
}

// Borrows the bytes without owning them, so the block must outlive the source. A null pointer
// counts as size 0, which makes any non-empty read fail.
class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : mData(data), mSize(data ? size : 0) {}
    uint64_t Size() const override { return mSize; }
    bool Read(uint64_t offset, size_t count, uint8_t* out) override
    {
        // Testing the offset first keeps the subtraction from wrapping; adding offset and count
        // instead could overflow and let a bad range through.
        if (offset > mSize || count > mSize - offset)
            return false;
        if (count != 0)
            std::memcpy(out, mData + offset, count);
        return true;
    }

private:
    const uint8_t* mData;
    size_t mSize;
};

// What the chunk walk gathers. If a chunk type appears twice, the later one replaces the earlier.
struct Chunks {
    uint8_t fmt[kFmtSize] = {};
    bool hasFmt = false;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
    bool hasData = false;
    std::vector<uint8_t> smpl;
    bool hasSmpl = false;
    std::vector<uint8_t> cue;
    bool hasCue = false;
};

bool ReadInfoChunk(ByteSource& file, uint64_t at, uint64_t size, std::vector<uint8_t>& out, std::string& error)
{
    if (size > kMostInfoChunk)
        return Fail(error, "smpl or cue chunk too large");
    // An empty chunk is accepted here and leaves an empty vector; ReadLoop and ReadCues then
    // refuse it as too short.
    out.resize(size_t(size));
    return file.Read(at, out.size(), out.data()) || Fail(error, "unreadable chunk");
}

bool FindChunks(ByteSource& file, Chunks& chunks, std::string& error)
{
    uint8_t header[kRiffHeader];
    const uint64_t size = file.Size();
    if (size < kRiffHeader || !file.Read(0, kRiffHeader, header) || !Tag(header, "RIFF") || !Tag(header + 8, "WAVE"))
        return Fail(error, "not a RIFF WAVE file");
    const uint32_t riffSize = Word(header + 4);
    // The RIFF size counts what follows its own field, including the 4-byte WAVE tag, hence the
    // minimum of 4. In a 52-byte file it may be at most 44, which puts the end at offset 52.
    if (riffSize < 4 || riffSize > size - 8)
        return Fail(error, "RIFF size runs past the file");
    uint64_t at = kRiffHeader;
    const uint64_t end = 8 + uint64_t(riffSize);
    while (at < end) {
        uint8_t chunk[kChunkHeader];
        if (end - at < kChunkHeader)
            return Fail(error, "truncated chunk header");
        if (!file.Read(at, kChunkHeader, chunk))
            return Fail(error, "unreadable chunk");
        // Held in 64 bits so that advancing past a huge chunk cannot wrap the offset and restart
        // the walk.
        const uint64_t chunkSize = Word(chunk + 4);
        at += kChunkHeader;
        if (chunkSize > end - at)
            return Fail(error, "chunk runs past the RIFF data");
        if (Tag(chunk, "fmt ")) {
            if (chunkSize < kFmtSize)
                return Fail(error, "fmt chunk too short");
            // Only the first 16 bytes are kept; a longer fmt chunk is stepped over by its full
            // size below.
            if (!file.Read(at, kFmtSize, chunks.fmt))
                return Fail(error, "unreadable chunk");
            chunks.hasFmt = true;
        } else if (Tag(chunk, "data")) {
            chunks.dataOffset = at;
            chunks.dataSize = chunkSize;
            chunks.hasData = true;
        } else if (Tag(chunk, "smpl")) {
            if (!ReadInfoChunk(file, at, chunkSize, chunks.smpl, error))
                return false;
            chunks.hasSmpl = true;
        } else if (Tag(chunk, "cue ")) {
            if (!ReadInfoChunk(file, at, chunkSize, chunks.cue, error))
                return false;
            chunks.hasCue = true;
        }
        // Chunks are padded to an even size; a pad byte missing at the very
        // end is tolerated.
        at += chunkSize + (chunkSize & 1);
    }
    if (!chunks.hasFmt)
        return Fail(error, "no fmt chunk");
    if (!chunks.hasData)
        return Fail(error, "no data chunk");
    return true;
}

bool ReadLoop(const Chunks& chunks, uint32_t frames, SoundSamples& out, std::string& error)
{
    if (!chunks.hasSmpl)
        return true;
    const std::vector<uint8_t>& smpl = chunks.smpl;
    if (smpl.size() < kSampleChunkFixed)
        return Fail(error, "smpl chunk too short");
    const uint32_t loops = Word(smpl.data() + 28);
    // Dividing the room left avoids overflow from a huge count: a 60-byte chunk has (60 - 36) / 24
    // = 1 loop at most.
    if (loops > (smpl.size() - kSampleChunkFixed) / kSampleLoopSize)
        return Fail(error, "smpl loop count runs past the chunk");
    if (loops == 0)
        return true;
    // Only the first loop is used. Its end is the last frame played, inclusive, so with 100 frames
    // the highest valid end is 99.
    const uint8_t* loop = smpl.data() + kSampleChunkFixed;
    out.hasLoop = true;
    out.loopStart = Word(loop + 8);
    out.loopEnd = Word(loop + 12);
    if (out.loopStart > out.loopEnd || out.loopEnd >= frames)
        return Fail(error, "smpl loop outside the sound");
    return true;
}

bool ReadCues(const Chunks& chunks, uint32_t frames, SoundSamples& out, std::string& error)
{
    if (!chunks.hasCue)
        return true;
    const std::vector<uint8_t>& cue = chunks.cue;
    if (cue.size() < 4)
        return Fail(error, "cue chunk too short");
    const uint32_t count = Word(cue.data());
    // Bounds the count before it sizes the reservation: 52 bytes hold at most (52 - 4) / 24 = 2
    // points.
    if (count > (cue.size() - 4) / kCuePointSize)
        return Fail(error, "cue count runs past the chunk");
    out.syncPoints.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* point = cue.data() + 4 + size_t(i) * kCuePointSize;
        SyncPoint sync;
        // The name comes from the point's stored id, not its position in the list, so id 3 becomes
        // "cue3" and repeated ids give repeated names.
        sync.name = "cue" + std::to_string(Word(point));
        sync.frame = Word(point + 20);
        if (sync.frame >= frames)
            return Fail(error, "cue point outside the sound");
        out.syncPoints.push_back(std::move(sync));
    }
    return true;
}

} // namespace

bool ReadWavLayout(ByteSource& file, WavLayout& out, std::string& error)
{
    out = WavLayout{};
    Chunks chunks;
    if (!FindChunks(file, chunks, error))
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
    // Channels are 1 or 2 by now, so this pins the block size to 2 or 4 and the division below
    // cannot be by zero. That division drops a trailing partial frame: 10 bytes of stereo give 2
    // frames.
    if (blockAlign != channels * 2)
        return Fail(error, "block align does not match the channels");
    // The RIFF size field keeps the data below 4 GiB, so the frames fit.
    out.frames = uint32_t(chunks.dataSize / blockAlign);
    out.dataOffset = chunks.dataOffset;
    out.info.rate = rate;
    out.info.channels = channels;
    if (!ReadLoop(chunks, out.frames, out.info, error) || !ReadCues(chunks, out.frames, out.info, error)) {
        // The loop or some sync points may already be stored when a later check fails, so the
        // whole layout is cleared.
        out = WavLayout{};
        return false;
    }
    return true;
}

bool ReadWav(const uint8_t* data, size_t size, SoundSamples& out, std::string& error)
{
    out = SoundSamples{};
    MemorySource file(data, size);
    WavLayout layout;
    if (!ReadWavLayout(file, layout, error))
        return false;
    out = std::move(layout.info);
    out.samples.resize(size_t(layout.frames) * out.channels);
    // Needs no further bounds check: FindChunks accepted the data chunk only if it lies within the
    // RIFF size, itself within the block.
    const uint8_t* samples = data + layout.dataOffset;
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = int16_t(Half(samples + 2 * i));
    return true;
}

std::string CheckSamples(const SoundSamples& sound)
{
    // A container is judged by its sub-sounds alone; its own rate, channels, loop and sync points
    // are not looked at. The first problem found is returned, prefixed once per nesting level.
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
    // Must precede the divisions below, which would otherwise divide by zero channels.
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
