// Sound data: stored with no members, loaded as an open stream without
// decoding, its length read from the RIFF WAVE header on first request, and
// the fixed answers of its other operations.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/WaveLengthFuzzInputs.h"
#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/handles/ResourceMetaOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace HandleTest;
using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

namespace {

MetaClassDescription* SoundType() { return GetMetaClassDescription<SoundData>(); }

// A RIFF WAVE file from its chunks: a 16-byte "fmt " body whose bytes per
// second is `rate`, then the given chunks.
struct Chunk {
    std::string id;
    uint32_t storedSize;
    uint32_t bodySize;
};

Bytes Wave(uint32_t rate, const std::vector<Chunk>& chunks, const char* form = "WAVE") {
    ByteWriter body;
    body.Text(form);
    body.Text("fmt ").U32(16).U16(1).U16(1).U32(rate).U32(rate).U16(1).U16(8);
    for (const Chunk& chunk : chunks) {
        body.Text(chunk.id).U32(chunk.storedSize);
        body.Append(Bytes(chunk.bodySize, 0x80));
    }
    return ByteWriter().Text("RIFF").U32(uint32_t(body.bytes.size())).Append(body.bytes).bytes;
}

float LengthOf(const Bytes& bytes) {
    SoundData sound;
    sound.mpStream = MetaStreamTest::StreamOf(bytes, "length.wav");
    float seconds = -2.0f;
    EXPECT_EQ(PerformMetaOperation(&sound, SoundType(), nullptr, eMetaOpChoreFloatQuery, MetaOperation_ReturnFailure,
                                   &seconds),
              eMetaOp_Succeed);
    EXPECT_EQ(sound.mLength, seconds) << "cached";
    return seconds;
}

TEST(SoundData, StoresNothingAndIsKnownByItsExtensions) {
    SoundData sound;
    sound.mName = Symbol("gulls.wav");
    sound.mLength = 3.0f;
    EXPECT_TRUE(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(sound)).empty());
    EXPECT_EQ(SoundType()->mpFirstMember, nullptr);
    EXPECT_TRUE(SoundType()->HasFlags(kMetaFlagNeverPreloaded));
    EXPECT_EQ(FindMetaClassDescriptionByExtension("wav"), SoundType());
    EXPECT_EQ(FindMetaClassDescriptionByExtension("ogg"), SoundType());
}

TEST(SoundData, LengthIsTheDataOverTheBytesPerSecond) {
    const struct {
        const char* name;
        Bytes file;
        float seconds;
    } cases[] = {
        {"half a second", Wave(8000, {{"data", 4000, 4000}}), 0.5f},
        // An odd chunk is padded to an even size before the next.
        {"after an odd chunk", Wave(1000, {{"LIST", 3, 4}, {"data", 250, 250}}), 0.25f},
        {"data cut short", Wave(1000, {{"data", 100000, 500}}), 0.5f},
        {"no data chunk", Wave(1000, {{"LIST", 4, 4}}), 0.0f},
        {"not a wave", Wave(1000, {{"data", 1000, 1000}}, "AVI "), 0.0f},
        {"zero rate", Wave(0, {{"data", 1000, 1000}}), 0.0f},
        {"empty", Bytes(), 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LengthOf(c.file), c.seconds) << c.name;

    SoundData unopened;
    EXPECT_EQ(unopened.mLength, SoundData::kUnknownLength);
    EXPECT_EQ(unopened.GetLength(), 0.0f) << "no stream";
    // A fmt chunk too short to hold the rate.
    Bytes shortFormat = ByteWriter().Text("RIFF").U32(12).Text("WAVE").Text("fmt ").U32(4).U32(8000).bytes;
    EXPECT_EQ(LengthOf(shortFormat), 0.0f);
}

TEST(SoundData, FixedAnswers) {
    SoundData sound;
    float seconds = -1.0f;
    int32_t kind = 0;
    EXPECT_EQ(PerformMetaOperation(&sound, SoundType(), nullptr, eMetaOpThirty, nullptr, &seconds), eMetaOp_Succeed);
    EXPECT_EQ(seconds, 0.0f);
    EXPECT_EQ(PerformMetaOperation(&sound, SoundType(), nullptr, eMetaOpSixtyNine, nullptr, &kind), eMetaOp_Succeed);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(PerformMetaOperation(&sound, SoundType(), nullptr, eMetaOpLoadDependentResources, nullptr, nullptr),
              eMetaOp_Succeed);
    EXPECT_EQ(PerformMetaOperation(&sound, SoundType(), nullptr, eMetaOpChoreValue, nullptr, nullptr), eMetaOp_Fail)
        << "no output device: nothing plays";
}

class SoundDataLoad : public HandleFixture {};

TEST_F(SoundDataLoad, OpensTheStreamWithoutDecoding) {
    // Bytes no decoder could take: the load only opens them.
    const Bytes bytes = {0xFF, 0x00, 0x13, 0x37};
    WriteFile("gulls.wav", bytes);
    const struct {
        const char* name;
        int32_t mode;
        const char* file;
        int32_t result;
        bool found;
        bool object;
    } cases[] = {
        {"load a present sound", ResourceLoadRequest::eMode_Load, "gulls.wav", 1, false, true},
        {"load a missing sound", ResourceLoadRequest::eMode_Load, "waves.wav", 0, false, false},
        {"probe a present sound", ResourceLoadRequest::eMode_Locate, "gulls.wav", 1, true, false},
        {"probe a missing sound", ResourceLoadRequest::eMode_Locate, "waves.wav", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceLoadRequest request;
        request.mMode = c.mode;
        request.mName = Symbol(c.file);
        EXPECT_EQ(PerformMetaOperation(nullptr, SoundType(), nullptr, eMetaOpLoadObject, &LoadObjectDefault, &request),
                  c.result);
        EXPECT_EQ(request.mbFound, c.found);
        ASSERT_EQ(request.mpObject != nullptr, c.object);
        if (!request.mpObject)
            continue;
        auto* const sound = static_cast<SoundData*>(request.mpObject);
        EXPECT_EQ(sound->mName, Symbol(c.file));
        EXPECT_EQ(sound->mLength, SoundData::kUnknownLength);
        EXPECT_EQ(MetaStreamTest::BytesOf(sound->mpStream), bytes);
        SoundType()->Delete(sound);
    }

    // Through a handle: the object remembers the record it is attached under.
    Handle<SoundData> gulls(Symbol("gulls.wav"));
    ASSERT_NE(gulls.Get(), nullptr);
    EXPECT_EQ(gulls->mpHandleInfo, gulls.GetHandleObjectInfo());
    EXPECT_EQ(gulls->GetLength(), 0.0f) << "not a wave";
}

// The wave-length fuzzer's seeds and saved inputs keep its rule: a finite
// length, zero for what is no RIFF WAVE file, never more than the file's size.
TEST(SoundData, WaveLengthFuzzInputsReplay) {
    for (const Bytes& seed : WaveLengthFuzz::MakeSeeds())
        EXPECT_TRUE(WaveLengthFuzz::ReadWaveLengthInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "wave_length");
    EXPECT_GE(inputs.size(), 11u);
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(WaveLengthFuzz::ReadWaveLengthInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
