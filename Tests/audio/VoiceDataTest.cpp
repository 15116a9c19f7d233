// The voice data record read from files our script wrote from the stored
// layout (fuzz_inputs/make_voice_data.py), written back, copied and
// attached. Reading a saved input is also what the voice data fuzzer does.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/VoiceDataFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"
#include "SoundTestSupport.h"

#include "GameEngine/audio/VoiceData.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/DataStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MetaStreamTest;
using SoundTest::SavedFile;

// Reads saved voice records into VoiceData and checks the header fields, the packet position table
// and the stream left on the bytes after the header. Further tests read damaged files over a good
// record, write a record back, copy it through its class description and attach handle
// information. Most of them start from three_packets.voice, whose trailing bytes must equal
// kPackets. The last test hands saved fuzz inputs and built seeds to the fuzzer's own check.
class VoiceDataRecord : public MetaStreamFixture {};

// The 12 bytes that follow the header of three_packets.voice. With positions 4 and 9 for the
// second and third packet, the second holds 5 bytes (0x44 to 0x48) and the third the last 3.
const Bytes kPackets = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B};

TEST_F(VoiceDataRecord, ReadingLeavesThePacketStreamOnTheTrailingBytes) {
    VoiceData voice;
    ASSERT_EQ(ReadObject(SavedFile("voice_data", "three_packets.voice"), voice), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(voice.mbEncrypted);
    EXPECT_EQ(voice.mLength, 1.5f);
    EXPECT_EQ(voice.mAllPacketsSize, 12);
    EXPECT_EQ(voice.mPacketSamples, 640);
    EXPECT_EQ(voice.mSampleRate, 16000);
    EXPECT_EQ(voice.mMode, 2);
    ASSERT_EQ(voice.mPacketPositions.GetSize(), 3);
    EXPECT_EQ(voice.mPacketPositions[1], 4);
    EXPECT_EQ(voice.mPacketPositions[2], 9);
    ASSERT_TRUE(voice.mpPacketStream);
    EXPECT_EQ(BytesOf(voice.mpPacketStream), kPackets);
    // Reads into the same object again: a reader that appended to the table instead of clearing it
    // would leave 6 positions.
    ASSERT_EQ(ReadObject(SavedFile("voice_data", "three_packets.voice"), voice), eMetaOp_Succeed);
    EXPECT_EQ(voice.mPacketPositions.GetSize(), 3) << "a second read replaces the table";

    VoiceData empty;
    ASSERT_EQ(ReadObject(SavedFile("voice_data", "no_packets.voice"), empty), eMetaOp_Succeed) << console.Text();
    EXPECT_FALSE(empty.mbEncrypted);
    EXPECT_EQ(empty.mPacketPositions.GetSize(), 0);
    // A record without packets has a null stream, not an empty one, so users of mpPacketStream
    // must test it first.
    EXPECT_FALSE(empty.mpPacketStream) << "no bytes follow the header";
}

TEST_F(VoiceDataRecord, LayoutsOutsideThePacketBytesFailAndKeepTheOldStream) {
    for (const char* name : {"position_past_packets.voice", "descending.voice", "negative_position.voice",
                             "total_past_stream.voice", "negative_total.voice", "cut_in_positions.voice"}) {
        SCOPED_TRACE(name);
        VoiceData voice;
        ASSERT_EQ(ReadObject(SavedFile("voice_data", "three_packets.voice"), voice), eMetaOp_Succeed);
        // Kept only to compare identity after the failed read; it is not dereferenced.
        DataStream* const before = voice.mpPacketStream.Get();
        EXPECT_NE(ReadObject(SavedFile("voice_data", name), voice), eMetaOp_Succeed);
        EXPECT_EQ(voice.mpPacketStream.Get(), before);
    }
}

TEST_F(VoiceDataRecord, WritingWritesTheDescribedMembersOnly) {
    VoiceData voice;
    ASSERT_EQ(ReadObject(SavedFile("voice_data", "three_packets.voice"), voice), eMetaOp_Succeed);
    // Both members get values that would show up in the output if the description listed them.
    voice.mText = "not stored";
    voice.mWord = 0xDEADBEEF;
    const Bytes written = WriteObject(voice);
    ASSERT_FALSE(written.empty()) << console.Text();
    Bytes header = FirstSection(SavedFile("voice_data", "three_packets.voice"));
    // The file's first section is the header plus the 12 packet bytes. Cutting those off gives the
    // expected output, so writing a record does not write its packets.
    header.resize(header.size() - kPackets.size());
    EXPECT_EQ(FirstSection(written), header);
}

TEST_F(VoiceDataRecord, ACopySharesTheStreamAndOwnsItsTables) {
    MetaClassDescription* const description = GetMetaClassDescription<VoiceData>();
    auto* const source = static_cast<VoiceData*>(description->New());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(ReadObject(SavedFile("voice_data", "three_packets.voice"), *source), eMetaOp_Succeed);
    source->mText = "line 12";
    source->mWord = 7;
    // The source needs a block of its own, or the null pointer expected in the copy would prove
    // nothing.
    source->mpRawBlock = MetaDetail::HeapAlloc(32, 16);

    // The copy is built in place on the stack, so it must end with Destroy; Delete is for the
    // source, which came from New.
    alignas(16) unsigned char storage[sizeof(VoiceData)];
    description->CopyConstruct(storage, source);
    auto* const copy = reinterpret_cast<VoiceData*>(storage);
    EXPECT_EQ(copy->mpPacketStream.Get(), source->mpPacketStream.Get());
    EXPECT_EQ(copy->mText, String("line 12"));
    EXPECT_EQ(copy->mWord, 7u);
    EXPECT_EQ(copy->mpRawBlock, nullptr) << "two records never share one raw block";
    // Changing the copy must leave the source at 4, which shows that the position table was copied
    // and not shared.
    copy->mPacketPositions[1] = 5;
    copy->mText = "changed";
    EXPECT_EQ(source->mPacketPositions[1], 4);
    EXPECT_EQ(source->mText, String("line 12"));

    // The copy goes first: the source must still be able to read the shared stream afterwards.
    description->Destroy(copy);
    ASSERT_TRUE(source->mpPacketStream);
    EXPECT_EQ(BytesOf(source->mpPacketStream), kPackets);
    description->Delete(source);
    description->Delete(nullptr);
    description->CopyConstruct(nullptr, source);
}

TEST_F(VoiceDataRecord, AttachingStoresTheHandleInformation) {
    VoiceData voice;
    MetaClassDescription* const description = GetMetaClassDescription<VoiceData>();
    int marker = 0;
    // Only a recognisable address. There is an int behind it and no HandleObjectInfo, so attaching
    // has to store the pointer without reading through it.
    auto* const info = reinterpret_cast<HandleObjectInfo*>(&marker);
    EXPECT_EQ(PerformMetaOperation(&voice, description, nullptr, eMetaOpAttachToHandle, nullptr, info),
              eMetaOp_Succeed);
    EXPECT_EQ(voice.mpHandleInfo, info);
    EXPECT_EQ(PerformMetaOperation(&voice, description, nullptr, eMetaOpTwentyNine, nullptr, nullptr),
              eMetaOp_Succeed);
}

TEST_F(VoiceDataRecord, SavedFuzzInputsAndSeedsKeepTheReadRule) {
    const std::vector<FuzzInputs::SavedInput> saved = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "voice_data");
    // With an empty folder the loop below would pass without checking anything.
    ASSERT_FALSE(saved.empty());
    for (const FuzzInputs::SavedInput& input : saved)
        EXPECT_TRUE(VoiceDataFuzz::ReadVoiceDataInput(input.bytes.data(), input.bytes.size())) << input.name;
    for (const Bytes& seed : VoiceDataFuzz::MakeVoiceDataSeeds()) {
        VoiceData voice;
        ASSERT_EQ(ReadObject(seed, voice), eMetaOp_Succeed) << console.Text();
        // A null stream counts as 0 bytes, so a seed without packets must also store a total of 0.
        EXPECT_EQ(voice.mpPacketStream ? BytesOf(voice.mpPacketStream).size() : 0u, size_t(voice.mAllPacketsSize));
        EXPECT_TRUE(VoiceDataFuzz::ReadVoiceDataInput(seed.data(), seed.size()));
    }
}

} // namespace
