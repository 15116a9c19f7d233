// Sound data: stored with no members, loaded as a record of its name and
// location without opening it, its length asked of the sound system and
// cached, the RIFF WAVE header reader the sound system falls back on, and
// the fixed answers of its other operations.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/WaveLengthFuzzInputs.h"
#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <cmath>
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
    const Ptr<DataStream> stream = MetaStreamTest::StreamOf(bytes, "length.wav");
    return ReadWaveLength(*stream);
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

    SoundData unasked;
    EXPECT_EQ(unasked.mLength, SoundData::kUnknownLength);
    EXPECT_EQ(unasked.GetLengthSeconds(), SoundData::kUnknownLength) << "no sound system to ask";
    // A fmt chunk too short to hold the rate.
    Bytes shortFormat = ByteWriter().Text("RIFF").U32(12).Text("WAVE").Text("fmt ").U32(4).U32(8000).bytes;
    EXPECT_EQ(LengthOf(shortFormat), 0.0f);
}

// The module set of sound settings holds its eleven keys, each of its type,
// at the defaults a sound without settings of its own plays by.
TEST(SoundData, TheModuleSetHoldsTheElevenSettingsAtTheirDefaults) {
    PropertySet set;
    SoundData::BuildModuleProperties(set);
    EXPECT_EQ(set.GetNumKeys(false), 11);
    const auto expectValue = [&set](const char* key, auto expected) {
        decltype(expected) value{};
        EXPECT_TRUE(set.GetKeyValue(Symbol(key), value)) << key << " of its type";
        EXPECT_TRUE(value == expected) << key;
    };
    expectValue("Sound Data: Volume dB", 0.0f);
    expectValue("Sound Data: Reverb Wet Mix dB", 0.0f);
    expectValue("Sound Data: Pitch Cents", int32_t(0));
    expectValue("Sound Data: Bus Override", Symbol());
    expectValue("Sound Data: Play as Stream", false);
    expectValue("Sound Data: Play in 3d On Chore Agent", false);
    expectValue("Sound Data: Enable Low Pass Filter", false);
    expectValue("Sound Data: Enable High Pass Filter", false);
    expectValue("Sound Data: Low Pass Filter Cutoff Frequence", 22000.0f);
    expectValue("Sound Data: High Pass Filter Cutoff Frequence", 0.0f);
    Handle<SoundBusSnapshot::Snapshot> snapshot;
    EXPECT_TRUE(set.GetKeyValue(Symbol("Sound Data: Snapshot Override"), snapshot));
    EXPECT_TRUE(snapshot.IsEmpty());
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

TEST_F(SoundDataLoad, MakesARecordOfTheNameAndItsLocation) {
    // Bytes no decoder could take: the load does not open them.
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
        {"find a present sound's location", ResourceLoadRequest::eMode_FindLocation, "gulls.wav", 1, false, false},
        {"find a missing sound's location", ResourceLoadRequest::eMode_FindLocation, "waves.wav", 0, false, false},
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
        EXPECT_EQ(sound->GetFlags(), 0);
        EXPECT_EQ(sound->mpLocation.Get(), mLocation.Get());
        EXPECT_EQ(sound->GetLocationName(), mLocation->GetName());
        SoundType()->Delete(sound);
    }

    // Through a handle: the object remembers the record it is attached under.
    Handle<SoundData> gulls(Symbol("gulls.wav"));
    ASSERT_NE(gulls.Get(), nullptr);
    EXPECT_EQ(gulls->mpHandleInfo, gulls.GetHandleObjectInfo());
    EXPECT_EQ(gulls->mpLocation.Get(), mLocation.Get());
}

// The record lets go of its location once, and a record that still names it
// is left empty rather than pointing at freed memory.
TEST_F(SoundDataLoad, ARecordDestroyedWhileAttachedLetsGoOnce) {
    WriteFile("gulls.wav", {0x00});
    Handle<SoundData> gulls(Symbol("gulls.wav"));
    SoundData* const sound = gulls.Get();
    ASSERT_NE(sound, nullptr);
    HandleObjectInfo* const record = gulls.GetHandleObjectInfo();
    ASSERT_EQ(record->GetObject(), sound);
    const int32_t held = mLocation->GetConcreteRefCount();
    SoundType()->Delete(sound);
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_EQ(mLocation->GetConcreteRefCount(), held - 1);
}

// A 16-bit mono wave of `seconds` at 8000 Hz, as the middleware reads it.
Bytes Wave16(float seconds) {
    const uint32_t rate = 8000;
    const uint32_t dataBytes = uint32_t(seconds * float(rate)) * 2;
    ByteWriter body;
    body.Text("WAVE");
    body.Text("fmt ").U32(16).U16(1).U16(1).U32(rate).U32(rate * 2).U16(2).U16(16);
    body.Text("data").U32(dataBytes).Append(Bytes(dataBytes, 0));
    return ByteWriter().Text("RIFF").U32(uint32_t(body.bytes.size())).Append(body.bytes).bytes;
}

// The length is the sound system's answer, asked again only when refreshed
// or when the cached length is not above 0.
class SoundDataLength : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        AudioStandIn::ResetMemory();
        HandleFixture::TearDown();
    }
};

TEST_F(SoundDataLength, AskedOnceThenOnRefreshOrWhenNotAboveZero) {
    WriteFile("quarter.wav", Wave16(0.25f));
    Handle<SoundData> quarter(Symbol("quarter.wav"));
    SoundData* const sound = quarter.Get();
    ASSERT_NE(sound, nullptr);
    const struct {
        const char* mpName;
        float mCached;   // set before asking; NAN leaves the cache alone
        bool mbRefresh;
        float mAnswer;
        bool mbAsked;
    } cases[] = {
        {"first ask", NAN, false, 0.25f, true},
        {"then the cached length", NAN, false, 0.25f, false},
        {"a length set is kept", 4.0f, false, 4.0f, false},
        {"a refresh asks again", 4.0f, true, 0.25f, true},
        {"zero asks again", 0.0f, false, 0.25f, true},
        {"unknown asks again", SoundData::kUnknownLength, false, 0.25f, true},
        {"below zero asks again", -7.0f, false, 0.25f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        if (!std::isnan(c.mCached))
            sound->SetLengthSeconds(c.mCached);
        const size_t asked = AudioStandIn::CallsOf("Sound::getLength").size();
        EXPECT_NEAR(sound->GetLengthSeconds(c.mbRefresh), c.mAnswer, 0.001f);
        EXPECT_NEAR(sound->mLength, c.mAnswer, 0.001f) << "cached";
        EXPECT_EQ(AudioStandIn::CallsOf("Sound::getLength").size() > asked, c.mbAsked);
    }
    float seconds = 0.0f;
    sound->SetLengthSeconds(2.0f);
    EXPECT_EQ(PerformMetaOperation(sound, SoundType(), nullptr, eMetaOpChoreFloatQuery, MetaOperation_ReturnFailure,
                                   &seconds),
              eMetaOp_Succeed);
    EXPECT_EQ(seconds, 2.0f);

    // Without the audio side the sound system reads the file's header.
    SoundSystem::Shutdown();
    AudioStandIn::ResetMemory();
    AudioStandIn::InjectResult("System::init", FMOD_ERR_INJECTED);
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    AudioStandIn::ClearInjections();
    sound->SetLengthSeconds(0.0f);
    AudioStandIn::ClearCallLog();
    EXPECT_NEAR(sound->GetLengthSeconds(), 0.25f, 0.001f);
    EXPECT_TRUE(AudioStandIn::CallsOf("System::createSound").empty()) << "the middleware is not asked";

    // Without a sound system there is no one to ask: the cached value stays.
    SoundSystem::Shutdown();
    sound->SetLengthSeconds(0.0f);
    EXPECT_EQ(sound->GetLengthSeconds(true), 0.0f);
}

TEST_F(SoundDataLength, ASoundThatCannotOpenIsZeroLongAndAskedAgain) {
    WriteFile("broken.wav", {'R', 'I', 'F', 'F'});
    Handle<SoundData> broken(Symbol("broken.wav"));
    SoundData* const sound = broken.Get();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetLengthSeconds(), 0.0f);
    // Now a sound is there: the zero length was not kept.
    sound->mName = Symbol("whole.wav");
    WriteFile("whole.wav", Wave16(0.5f));
    EXPECT_NEAR(sound->GetLengthSeconds(), 0.5f, 0.001f);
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
