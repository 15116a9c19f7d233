// The stand-in's WAV reader over files assembled from the RIFF layout: what
// it reads from well-formed files, and a refusal for each way the bytes can
// lie about their sizes and counts.

#include "AudioTestSupport.h"

#include "../../fuzz/FuzzReplay.h"

#include "Platform/audio/WavReader.h"

#include <functional>

namespace {

using namespace AudioTest;
using AudioStandIn::ReadWav;
using AudioStandIn::SoundSamples;

// Ramp(2 * 50) gives 100 interleaved samples, which two channels turn into 50 frames. The loop end
// is the last frame played, so 39 is read back as 39 and not as a length or an end one past it.
// The cues go in as 39 then 5 and must come out in that order: the reader does not sort them.
TEST(StandInWav, ReadsFramesLoopAndCuePoints)
{
    WavParts parts;
    parts.channels = 2;
    parts.rate = 44100;
    parts.samples = Ramp(2 * 50);
    parts.withLoop = true;
    parts.loopStart = 10;
    parts.loopEnd = 39;
    parts.cues = {39, 5};
    const Bytes file = MakeWav(parts);

    SoundSamples sound;
    std::string error;
    ASSERT_TRUE(ReadWav(file.data(), file.size(), sound, error)) << error;
    EXPECT_EQ(sound.rate, 44100u);
    EXPECT_EQ(sound.channels, 2u);
    EXPECT_EQ(sound.Frames(), 50u);
    EXPECT_EQ(sound.samples, parts.samples);
    EXPECT_TRUE(sound.hasLoop);
    EXPECT_EQ(sound.loopStart, 10u);
    EXPECT_EQ(sound.loopEnd, 39u);
    ASSERT_EQ(sound.syncPoints.size(), 2u);
    EXPECT_EQ(sound.syncPoints[0].frame, 39u);
    EXPECT_EQ(sound.syncPoints[1].frame, 5u);
}

TEST(StandInWav, SkipsUnknownChunksAndOddPadding)
{
    WavParts parts;
    parts.samples = Ramp(9);
    Bytes file = MakeWav(parts);
    // An odd-sized "note" chunk with its pad byte, put before "fmt ".
    Bytes extra{'n', 'o', 't', 'e', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 12 is just past "RIFF", the size and "WAVE", so the unknown chunk is the first the
    // reader meets. Its size says 3 but it takes 12 bytes: 8 of header, 3 of data and 1 of
    // padding. A reader that ignored the padding would look for "fmt " one byte early.
    file.insert(file.begin() + 12, extra.begin(), extra.end());
    // The RIFF size leaves out its own eight header bytes, and has to grow with the insertion or
    // the last chunk would run past it.
    const uint32_t riff = uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + size_t(i)] = uint8_t(riff >> (8 * i));

    SoundSamples sound;
    std::string error;
    ASSERT_TRUE(ReadWav(file.data(), file.size(), sound, error)) << error;
    EXPECT_EQ(sound.samples, parts.samples);
    EXPECT_FALSE(sound.hasLoop);
}

TEST(StandInWav, RefusesFilesThatLie)
{
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    };
    // Changes the description before the file is assembled, for lies told in a header field. The
    // returned lambda copies the change, because it runs after this call has ended.
    const auto withParts = [](const std::function<void(WavParts&)>& change) {
        return [change] {
            WavParts parts;
            parts.samples = Ramp(40);
            change(parts);
            return MakeWav(parts);
        };
    };
    // Changes the finished bytes, for lies about the layout itself. Byte 4 starts the RIFF size,
    // byte 16 the fmt size and byte 20 the fmt body.
    const auto withBytes = [](const std::function<void(Bytes&)>& change) {
        return [change] {
            WavParts parts;
            parts.samples = Ramp(40);
            Bytes file = MakeWav(parts);
            change(file);
            return file;
        };
    };
    const Case cases[] = {
        {"empty", [] { return Bytes{}; }, "not a RIFF WAVE file"},
        {"not RIFF", withBytes([](Bytes& b) { b[0] = 'X'; }), "not a RIFF WAVE file"},
        {"RIFF size past the end", withBytes([](Bytes& b) { b[4] = 0xFF; b[5] = 0xFF; }), "RIFF size runs past the file"},
        {"chunk past the end", withBytes([](Bytes& b) { b[16] = 0xF0; }), "chunk runs past the RIFF data"},
        {"truncated header", withBytes([](Bytes& b) {
             // Three bytes cannot hold an eight-byte chunk header. The RIFF size is raised to
             // cover them, so that the earlier size check passes.
             b.insert(b.end(), {'x', 'y', 'z'});
             b[4] = uint8_t(b.size() - 8);
         }), "truncated chunk header"},
        {"short fmt", withBytes([](Bytes& b) {
             // fmt size 16 -> 14, and the two bytes gone
             b[16] = 14;
             b.erase(b.begin() + 20 + 14, b.begin() + 20 + 16);
             b[4] = uint8_t(b.size() - 8);
         }), "fmt chunk too short"},
        {"no data", withBytes([](Bytes& b) {
             b.resize(12 + 8 + 16);
             b[4] = uint8_t(b.size() - 8);
             b[5] = 0;
         }), "no data chunk"},
        {"8-bit", withParts([](WavParts& p) { p.bits = 8; }), "only 16-bit PCM is read"},
        {"float format", withParts([](WavParts& p) { p.format = 3; }), "only 16-bit PCM is read"},
        {"three channels", withParts([](WavParts& p) { p.channels = 3; }), "only mono and stereo are read"},
        {"no rate", withParts([](WavParts& p) { p.rate = 0; }), "sample rate out of range"},
        {"block align", withParts([](WavParts& p) { p.blockAlign = 4; }), "block align does not match the channels"},
        {"loop count past the chunk", withParts([](WavParts& p) {
             // With 24-byte loop records, 0x7FFFFFFF of them plus the 36-byte header wraps to 12
             // in 32 bits, which would seem to fit.
             p.withLoop = true;
             p.loopCountField = 0x7FFFFFFF;
         }), "smpl loop count runs past the chunk"},
        {"loop end past the sound", withParts([](WavParts& p) {
             // The sound has frames 0 to 39, so an end of 40 is the first value outside.
             p.withLoop = true;
             p.loopStart = 2;
             p.loopEnd = 40;
         }), "smpl loop outside the sound"},
        {"loop backwards", withParts([](WavParts& p) {
             p.withLoop = true;
             p.loopStart = 20;
             p.loopEnd = 10;
         }), "smpl loop outside the sound"},
        {"cue count past the chunk", withParts([](WavParts& p) {
             // 0x20000000 cue records of 24 bytes come to exactly 0 in 32 bits, so a wrapped
             // product would pass.
             p.cues = {3};
             p.cueCountField = 0x20000000;
         }), "cue count runs past the chunk"},
        {"cue past the sound", withParts([](WavParts& p) { p.cues = {3, 40}; }), "cue point outside the sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = c.make();
        SoundSamples sound;
        std::string error;
        EXPECT_FALSE(ReadWav(file.data(), file.size(), sound, error));
        EXPECT_EQ(error, c.message);
        // A refusal must leave no samples behind, even when the fault lies in a chunk after the
        // data.
        EXPECT_TRUE(sound.samples.empty());
    }
}

TEST(StandInWavFuzz, SeedsAndSavedInputsKeepTheRules)
{
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS,
                                         {"wav", &StandInWavFuzz::MakeSeeds, &StandInWavFuzz::ReadWavInput});
}

} // namespace
