// Voice data decoded against Debian's speexdec: make_speex_voice.py codes a
// synthetic voice with speexenc in each band, writes the packets it lifts
// from the Ogg pages as a voice data record (every 64th packet enciphered
// under our test key) and keeps speexdec's samples. The record must decode
// to those samples exactly, the cipher must stop at the packet's last whole
// block, and whatever the record says that does not hold must fail with a
// message and leave silence rather than stale samples.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/VoiceDecodeFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/audio/SpeexAllocators.h"
#include "GameEngine/audio/VoiceData.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStream.h"

#include <speex/speex.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

// Runs the Python writer once for the suite, then reads the records it made and decodes them,
// whole through DecodeAll or packet by packet between BeginDecode and EndDecode. Decoded samples
// are compared with speexdec's, or with those of a clear copy of the same record. The cipher key
// is overridden before each test and put back after it, because the shared key outlives a test.
// Buffers start out filled with 0x5A5A, so that a sample nobody wrote can be told from silence.
constexpr char kTestKey[] = "voice test key";

// One folder per process: runs of other build trees share the temporary
// folder.
std::string OutputFolder() { return ::testing::TempDir() + "speex_voice_" + std::to_string(getpid()) + "/"; }

// A file that cannot be opened gives empty bytes and no error, so the tests check for emptiness or
// let the read fail.
Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int16_t> Samples(const Bytes& bytes) {
    // An odd last byte is dropped: 5 bytes give 2 samples, and 4 bytes are copied.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The decoder's look-ahead for a mode: what speexdec drops after the
// encoder's own skip.
int DecoderLookahead(int mode) {
    // The decoder exists only to answer this question. The mode is not checked here, so it has to
    // be a valid one; the caller passes the mode of a record that has already decoded.
    void* const decoder = speex_decoder_init(speex_lib_get_mode(mode));
    int lookahead = 0;
    speex_decoder_ctl(decoder, SPEEX_GET_LOOKAHEAD, &lookahead);
    speex_decoder_destroy(decoder);
    return lookahead;
}

class VoiceDecode : public MetaStreamFixture {
protected:
    static void SetUpTestSuite() {
        // The macros are string literals joined to the quotes around them. The single quotes keep
        // a path with spaces one argument for the shell.
        const std::string command = "'" DEBIAN_PYTHON "' '" SPEEX_VOICE_WRITER "' '" + OutputFolder() + "'";
        // The result is only remembered here, so that SetUp can fail each test with a message
        // naming the packages the writer needs.
        sWriterRan = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // The overload taking an error code does not throw, so a folder that was never made does
        // no harm.
        std::error_code ignored;
        std::filesystem::remove_all(OutputFolder(), ignored);
    }

    void SetUp() override {
        MetaStreamFixture::SetUp();
        ASSERT_TRUE(sWriterRan) << "make_speex_voice.py failed (speex, python3-numpy, python3-cryptography)";
        // The override has to be in place before InitSharedKey, which takes up the key. The size
        // less one leaves out the terminating zero, so the key is 14 bytes long.
        ASSERT_TRUE(Blowfish::SetStoredKeyOverride(reinterpret_cast<const uint8_t*>(kTestKey), sizeof(kTestKey) - 1));
        Blowfish::InitSharedKey();
    }

    void TearDown() override {
        // Same order as in SetUp: clear the override first, then set up the shared key again, or
        // later tests of the process would go on with the test key.
        Blowfish::SetStoredKeyOverride(nullptr, 0);
        Blowfish::InitSharedKey();
    }

    void Read(const char* name, VoiceData& voice) {
        // A failed assertion here leaves only this helper; the calling test goes on with whatever
        // the record holds.
        ASSERT_EQ(ReadObject(FileBytes(OutputFolder() + name), voice), eMetaOp_Succeed) << name << console.Text();
    }

    // DecodeAll into a buffer `extra` bytes longer than the frames, first
    // filled with a pattern; empty when it fails.
    std::vector<int16_t> DecodeAll(VoiceData& voice, size_t extra = 0) {
        // The size is asked for before decoding, so GetDecodedBytes must already count true frames
        // even when the record stores a wrong frame size. DecodeAll takes its size in bytes, hence
        // the doubling in the call.
        std::vector<int16_t> out((voice.GetDecodedBytes() + extra) / 2, int16_t(0x5A5A));
        if (!voice.DecodeAll(out.data(), out.size() * 2))
            return {};
        return out;
    }

    static bool sWriterRan;
};

bool VoiceDecode::sWriterRan = false;

TEST_F(VoiceDecode, EachBandDecodesToSpeexdecsSamples) {
    for (const char* band : {"narrow", "wide", "ultra"}) {
        SCOPED_TRACE(band);
        const Bytes text = FileBytes(OutputFolder() + band + ".txt");
        std::istringstream facts(std::string(text.begin(), text.end()));
        std::string word;
        int skip = 0, frame = 0, packets = 0;
        // The facts are pairs of a label and a number, read by position with the labels thrown
        // away. If the file is missing the numbers stay 0 and the next assertion stops the test.
        facts >> word >> skip >> word >> frame >> word >> packets;
        // Packets count from 0, so index 192 needs at least 193 of them. The enciphered ones
        // reached are then 0, 64, 128 and 192.
        ASSERT_GT(packets, 192) << "packet 192 is enciphered too";

        VoiceData voice;
        Read((std::string(band) + ".voice").c_str(), voice);
        ASSERT_TRUE(voice.mbEncrypted);
        ASSERT_EQ(voice.mPacketPositions.GetSize(), packets);
        EXPECT_EQ(voice.mPacketSamples, 100) << "the writer stores a wrong frame size";
        // In bytes: 500 samples past the last frame, which DecodeAll must overwrite with zeros.
        const size_t tail = 1000;
        const std::vector<int16_t> decoded = DecodeAll(voice, tail);
        ASSERT_FALSE(decoded.empty()) << console.Text();
        EXPECT_EQ(voice.mPacketSamples, frame) << "the frame size comes from the decoder";
        ASSERT_EQ(decoded.size(), size_t(packets) * frame + tail / 2);

        const std::vector<int16_t> expected = Samples(FileBytes(OutputFolder() + band + ".pcm"));
        // speexdec's output lacks the encoder's skip and the decoder's look-ahead, while DecodeAll
        // keeps both, so the comparison starts that many samples in.
        const size_t start = size_t(skip + DecoderLookahead(voice.mMode));
        ASSERT_FALSE(expected.empty());
        // Keeps the loop below inside the decoded frames.
        ASSERT_LE(start + expected.size(), size_t(packets) * frame);
        size_t differing = 0;
        // Each mismatch adds 1, so a bad decode gives one count instead of thousands of failures.
        for (size_t i = 0; i < expected.size(); ++i)
            differing += decoded[start + i] != expected[i];
        EXPECT_EQ(differing, 0u) << "of " << expected.size() << " samples";
        EXPECT_TRUE(std::all_of(decoded.end() - tail / 2, decoded.end(), [](int16_t s) { return s == 0; }))
            << "the buffer past the frames is zero-filled";
    }
}

TEST_F(VoiceDecode, TheCipherCoversWholeBlocksOfEvery64thPacketLongerThanABlock) {
    // Packet 0 holds 13 bytes, 64 exactly 8, 128 16 and 192 21 (see the writer).
    VoiceData enciphered, clear, storedClear;
    // The three records differ in how their packets are stored and marked: enciphered, clear, and
    // marked as encrypted with clear bytes.
    Read("edges_enciphered.voice", enciphered);
    Read("edges_clear.voice", clear);
    Read("edges_stored_clear.voice", storedClear);
    ASSERT_EQ(enciphered.mPacketPositions[1], 13);
    ASSERT_EQ(enciphered.mPacketPositions[65] - enciphered.mPacketPositions[64], 8);

    // The clear record is the reference. It must hold some sound, since two silent results would
    // be equal whatever the cipher did.
    const std::vector<int16_t> fromClear = DecodeAll(clear);
    ASSERT_FALSE(fromClear.empty()) << console.Text();
    EXPECT_TRUE(std::any_of(fromClear.begin(), fromClear.end(), [](int16_t s) { return s != 0; }));
    // Blowfish works on blocks of 8 bytes. Packet 128 is two whole blocks, and packet 192 has two
    // blocks deciphered and 5 of its 21 bytes left as stored. Packet 64 is not longer than one
    // block, so it is skipped although its index is a multiple of 64.
    EXPECT_EQ(DecodeAll(enciphered), fromClear)
        << "13 bytes: one block deciphered, 5 left; 8 bytes at 64: left as stored";
    // Deciphering clear bytes garbles them: the frames differ or do not decode.
    EXPECT_NE(DecodeAll(storedClear), fromClear) << "an encrypted record's packets go through the cipher";
}

struct FailureRow {
    const char* name;
    const char* file;
    // Applied to a record that has read well; null when the file itself or the short output is
    // what fails.
    std::function<void(VoiceData&)> change;
    int64_t outputShortBy;  // bytes below GetDecodedBytes
    // A part of the expected message, looked up in the console text, so that a row cannot pass by
    // failing for another reason.
    const char* message;
};

TEST_F(VoiceDecode, WhatDoesNotHoldFailsWithAMessageAndLeavesSilence) {
    // Rows change one thing each. The short read, for instance, keeps mAllPacketsSize but cuts 5
    // bytes off the stream, so the positions still hold and only the reading can fail.
    const std::vector<FailureRow> rows = {
        {"mode 3", "narrow.voice", [](VoiceData& v) { v.mMode = 3; }, 0, "not a Speex mode"},
        {"mode -1", "narrow.voice", [](VoiceData& v) { v.mMode = -1; }, 0, "not a Speex mode"},
        {"a position below the one before", "narrow.voice",
         [](VoiceData& v) { v.mPacketPositions[7] = v.mPacketPositions[6] - 1; }, 0, "outside the"},
        {"a negative position", "narrow.voice", [](VoiceData& v) { v.mPacketPositions[0] = -4; }, 0, "outside the"},
        {"the last position past the packet bytes", "narrow.voice",
         [](VoiceData& v) { v.mPacketPositions[v.mPacketPositions.GetSize() - 1] = v.mAllPacketsSize + 1; }, 0,
         "outside the"},
        {"a packet longer than the bit reader holds", "ultra.voice",
         [](VoiceData& v) {
             // Two positions make packet 0 run from 0 to 2400, above the limit of 2000 bytes. The
             // ultra record is used so that 2400 still lies inside the packet bytes.
             v.mPacketPositions.Clear();
             v.mPacketPositions.Append(0);
             v.mPacketPositions.Append(2400);
         },
         0, "more than the 2000"},
        {"a short read", "narrow.voice",
         [](VoiceData& v) { v.mpPacketStream = v.mpPacketStream->GetSubStream(0, uint64_t(v.mAllPacketsSize) - 5); },
         0, "read"},
        {"no packet stream", "narrow.voice", [](VoiceData& v) { v.mpPacketStream = nullptr; }, 0, "no packet bytes"},
        {"an output one sample short", "narrow.voice", nullptr, 2, "output bytes"},
        {"a packet naming a sub-mode that does not exist", "undecodable.voice", nullptr, 0, "does not decode"},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        VoiceData voice;
        Read(row.file, voice);
        // Asked for before the change, because a changed mode or table could alter the answer. The
        // 4096 gives a record that reports 0 bytes a buffer to check all the same.
        const uint64_t bytes = voice.GetDecodedBytes() ? voice.GetDecodedBytes() : 4096;
        if (row.change)
            row.change(voice);
        // Drops earlier text, so the message found below comes from this row's decode.
        console.Clear();
        // The 16 extra samples are guards. With 320 decoded bytes and an output 2 bytes short,
        // DecodeAll is told 318: samples 0 to 158 must end as zeros and the 16 after them must
        // keep the pattern.
        std::vector<int16_t> out((bytes - row.outputShortBy) / 2 + 16, int16_t(0x5A5A));
        EXPECT_FALSE(voice.DecodeAll(out.data(), bytes - row.outputShortBy));
        EXPECT_NE(console.Text().find(row.message), std::string::npos) << console.Text();
        const size_t given = size_t(bytes - row.outputShortBy) / 2;
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + given, [](int16_t s) { return s == 0; }))
            << "a failed pass leaves silence";
        EXPECT_TRUE(std::all_of(out.begin() + given, out.end(),
                                [](int16_t s) { return s == int16_t(0x5A5A); }))
            << "nothing is written past the given size";
    }
}

TEST_F(VoiceDecode, OnePacketChecksItsIndexAndOutputAndDecodesWithoutAllocating) {
    VoiceData voice;
    Read("narrow.voice", voice);
    SpeexBits bits;
    void* decoder = nullptr;
    ASSERT_TRUE(voice.BeginDecode(bits, decoder)) << console.Text();
    // Read after BeginDecode, since the stored frame size is wrong and the calls below expect a
    // true one. A narrow-band frame is 160 samples, so each packet should return 320 bytes.
    const int32_t frame = voice.mPacketSamples;
    std::vector<int16_t> out(frame + 8, int16_t(0x5A5A));

    // Counted after BeginDecode, whose allocations for the decoder and bit reader are not part of
    // the claim.
    const uint64_t allocations = EngineHeap::GetThreadAllocationCount();
    EXPECT_EQ(voice.DecodePacket(bits, decoder, 0, out.data(), frame * 2), frame * 2) << console.Text();
    EXPECT_EQ(voice.DecodePacket(bits, decoder, 1, out.data(), frame * 2), frame * 2) << console.Text();
    EXPECT_EQ(EngineHeap::GetThreadAllocationCount(), allocations) << "a packet of 240 bytes or less uses the stack";
    // The first guard sample: a frame that ran over its output would have changed it.
    EXPECT_EQ(out[frame], int16_t(0x5A5A));

    struct Row {
        const char* name;
        int32_t index;
        uint64_t outputBytes;
        const char* message;
    };
    // Each row breaks one argument and keeps the others valid. The last index is the count less
    // one, so the count itself is already out of range, and for a 320-byte frame 319 bytes must be
    // refused, not partly filled.
    const Row rows[] = {
        {"the index one past the count", voice.mPacketPositions.GetSize(), uint64_t(frame) * 2, "asked for"},
        {"a negative index", -1, uint64_t(frame) * 2, "asked for"},
        {"an output one byte short", 3, uint64_t(frame) * 2 - 1, "output bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        console.Clear();
        // Failure is -1 and not 0, so callers must test the sign before using the result as a byte
        // count.
        EXPECT_EQ(voice.DecodePacket(bits, decoder, row.index, out.data(), row.outputBytes), -1);
        EXPECT_NE(console.Text().find(row.message), std::string::npos) << console.Text();
    }
    VoiceData::EndDecode(bits, decoder);
    // The bits were already ended by the call above, so a null decoder has to be accepted without
    // releasing them again.
    VoiceData::EndDecode(bits, nullptr);
}

TEST_F(VoiceDecode, SpeexMemoryComesFromTheEngineHeap) {
    VoiceData voice;
    Read("wide.voice", voice);
    // This thread's own share: other threads of the process allocate too.
    const int64_t before = EngineHeap::GetThreadBytesInUse();
    SpeexBits bits;
    void* decoder = nullptr;
    ASSERT_TRUE(voice.BeginDecode(bits, decoder));
    EXPECT_TRUE(SpeexAllocatorsInstalled());
    // The bit reader's buffer alone holds 2000 bytes, so exceeding that means the decoder state
    // comes from the engine heap as well.
    EXPECT_GT(EngineHeap::GetThreadBytesInUse(), before + 2000) << "the decoder state and the bit reader's buffer";
    VoiceData::EndDecode(bits, decoder);
    // An exact match: whatever BeginDecode took, EndDecode has given back.
    EXPECT_EQ(EngineHeap::GetThreadBytesInUse(), before);

    // Asks for 3 times 100 bytes. The heap may round the size up, so the check below is for at
    // least 300, and exactly those 300 are tested for zeros.
    void* const block = SpeexHookCalloc(3, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    EXPECT_GE(EngineHeap::GetSize(block), 300u);
    EXPECT_TRUE(std::all_of(static_cast<unsigned char*>(block), static_cast<unsigned char*>(block) + 300,
                            [](unsigned char b) { return b == 0; }));
    // The refused call leaves the old block with its owner, who still has to free it.
    EXPECT_EQ(SpeexHookRealloc(block, 600), nullptr) << "a block never grows";
    SpeexHookFree(block);
    SpeexHookFree(nullptr);
    EXPECT_EQ(EngineHeap::GetThreadBytesInUse(), before);
    // The product is 8,589,934,592 bytes, which is 0 when cut to 32 bits. A size worked out in 32
    // bits would give back a tiny block here instead of null.
    EXPECT_EQ(SpeexHookCalloc(size_t(1) << 31, 4), nullptr);
}

TEST_F(VoiceDecode, SavedFuzzInputsAndSeedsKeepTheDecodingRule) {
    const std::vector<FuzzInputs::SavedInput> saved = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "voice_decode");
    ASSERT_FALSE(saved.empty());
    for (const FuzzInputs::SavedInput& input : saved)
        EXPECT_TRUE(VoiceDecodeFuzz::DecodeVoiceInput(input.bytes.data(), input.bytes.size())) << input.name;
    for (const std::vector<uint8_t>& seed : VoiceDecodeFuzz::MakeVoiceDecodeSeeds()) {
        EXPECT_TRUE(VoiceDecodeFuzz::DecodeVoiceInput(seed.data(), seed.size()));
        // The seeds are whole streams: all four packets decode.
        VoiceData voice;
        // Takes the seed apart by hand to build the same record: byte 0 is the mode, bit 0 of byte
        // 1 says whether it is encrypted, and byte 3 is the number of packets.
        voice.mMode = int8_t(seed[0]);
        // The positions start at byte 4 with 2 bytes each, and 2 more bytes come before the
        // packets. With 4 packets that is 4 + 8 + 2, so the packet bytes start at 14.
        std::vector<uint8_t> packets(seed.begin() + 4 + 2 * seed[3] + 2, seed.end());
        for (int i = 0; i < seed[3]; ++i)
            voice.mPacketPositions.Append(VoiceDecodeFuzz::U16(&seed[4 + 2 * i]));
        voice.mAllPacketsSize = int32_t(packets.size());
        voice.mbEncrypted = seed[1] & 1;
        voice.mpPacketStream = DataStreamBuffer::Create(Symbol("seed"), packets.data(), packets.size());
        // The mode and positions must be set by now, because the buffer is sized from what the
        // record says it decodes to.
        std::vector<uint8_t> out(voice.GetDecodedBytes());
        EXPECT_TRUE(voice.DecodeAll(out.data(), out.size())) << console.Text();
    }
}

} // namespace
