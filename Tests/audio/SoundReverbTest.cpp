// The sound types scene keys hold, through both meta streams, and the
// process-wide audio factors the scene keys write.

#include "../metastream/MetaStreamFixture.h"
#include "SoundTestSupport.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundReverb.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

// Objects are written and read back through the stored forms the fixture offers, and then compared
// field by field, so a change in how a type is described or laid out shows up as a wrong name, a
// failed read or a different byte count. The audio factors are tested apart from this, without the
// stream fixture, as they are process-wide state that outlives a test. That test therefore resets
// them at both ends.
class SoundReverbStream : public MetaStreamFixture {};

TEST_F(SoundReverbStream, TypesAreNamedWithTheirExtensions) {
    const struct {
        MetaClassDescription* type;
        const char* name;
        const char* extension;
    } cases[] = {
        {GetMetaClassDescription<SoundReverbDefinition>(), "class SoundReverbDefinition", "reverb"},
        {GetMetaClassDescription<SoundReverbPreset>(), "class SoundReverbPreset", nullptr},
        {GetMetaClassDescription<SoundBusSnapshot::Snapshot>(), "class SoundBusSnapshot::Snapshot", "bussnapshot"},
        {GetMetaClassDescription<SoundBusSnapshot::SnapshotSuite>(), "class SoundBusSnapshot::SnapshotSuite",
         "snapshotsuite"},
        {GetMetaClassDescription<SoundEventBankDummy>(), "class SoundEventBankDummy", "bank"},
        {GetMetaClassDescription<FileName<SoundEventBankDummy>>(), "class FileName<class SoundEventBankDummy>",
         nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.type->mpTypeInfoName, row.name);
        // A null extension in the row demands a null mpExt, so a type that came back with an empty
        // string would fail.
        if (row.extension)
            EXPECT_STREQ(row.type->mpExt, row.extension);
        else
            EXPECT_EQ(row.type->mpExt, nullptr);
    }
}

TEST_F(SoundReverbStream, ReverbValuesReadBackThroughEveryForm) {
    SoundReverbDefinition silent = SoundTest::SilentReverb();
    SoundReverbPreset cave;
    cave.mPreset = 9;
    SoundBusSnapshot::Snapshot quiet;
    quiet.mfFadeTime = 2.5f;
    quiet.mBusVolumes[Symbol("music")] = 0.25f;

    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        SoundReverbDefinition readReverb;
        ASSERT_EQ(WriteAndReadBack(silent, readReverb, form), eMetaOp_Succeed) << console.Text();
        EXPECT_FALSE(readReverb.mbEnabled);
        EXPECT_EQ(readReverb.mfDensity, 0.0f);
        EXPECT_EQ(readReverb.mfDecayTime, 0.0f);
        SoundReverbPreset readPreset;
        ASSERT_EQ(WriteAndReadBack(cave, readPreset, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(readPreset, cave);
        SoundBusSnapshot::Snapshot readSnapshot;
        ASSERT_EQ(WriteAndReadBack(quiet, readSnapshot, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(readSnapshot.mfFadeTime, 2.5f);
        EXPECT_EQ(readSnapshot.mBusVolumes.size(), 1u);
        EXPECT_EQ(readSnapshot.mBusVolumes[Symbol("music")], 0.25f);
    }
    // Both files have the same header; the preset body is its 4 bytes, the
    // reverb body one byte of the switch, then thirteen 4-byte floats.
    const Bytes bytes = WriteObject(silent);
    // The size check below subtracts unsigned values, so an empty write has to stop the test
    // first.
    ASSERT_FALSE(bytes.empty());
    // The shared header cancels out: (header + 53) - (header + 4) + 4 leaves 53, which is 1 + 13 *
    // 4. A field added to the reverb body changes this sum.
    EXPECT_EQ(bytes.size() - WriteObject(cave).size() + 4, 53u);
}

TEST_F(SoundReverbStream, BankNamesKeepTheirResourceTypeAndReadBack) {
    DCArray<FileName<SoundEventBankDummy>> written;
    written.PushBack(FileName<SoundEventBankDummy>(Symbol("sea.bank")));
    written.PushBack(FileName<SoundEventBankDummy>(Symbol("gulls.bank")));
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        DCArray<FileName<SoundEventBankDummy>> read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        // The loop below indexes two entries, so a short array has to end the test here.
        ASSERT_EQ(read.GetSize(), 2);
        for (int32_t index = 0; index < 2; ++index) {
            EXPECT_EQ(read[index].mFileName, written[index].mFileName);
            // The type is checked beside the name because a name read back as a plain FileNameBase
            // would still compare equal by mFileName.
            EXPECT_EQ(read[index].GetResourceType(), GetMetaClassDescription<SoundEventBankDummy>());
        }
    }
    // A plain name copied from a bank name is a plain name again.
    const FileNameBase plain(written[0]);
    EXPECT_EQ(plain.mFileName, Symbol("sea.bank"));
    EXPECT_EQ(plain.GetResourceType(), GetMetaClassDescription<FileNameBase>());
}

TEST(AudioFactorsTest, NegativeValuesAreRefusedAndResetRestoresOne) {
    // The eAmbient row expects 1.0 after a refused value, which holds only if nothing set earlier
    // in the process is left.
    AudioFactors::Reset();
    const struct {
        AudioFactors::Factor factor;
        float value;
        bool bTaken;
        float after;
    } cases[] = {
        {AudioFactors::eMaster, 0.5f, true, 0.5f},
        {AudioFactors::eMaster, -1.0f, false, 0.5f},
        {AudioFactors::eVoice, 0.0f, true, 0.0f},
        {AudioFactors::eMusic, 3.0f, true, 3.0f},
        {AudioFactors::eAmbient, -0.001f, false, 1.0f},
    };
    // The rows build on each other: the refused -1.0 for eMaster must leave the 0.5 that the row
    // before it stored. Zero is taken, and so is 3.0, so there is no upper limit at one.
    for (const auto& row : cases) {
        EXPECT_EQ(AudioFactors::Set(row.factor, row.value), row.bTaken) << row.value;
        EXPECT_EQ(AudioFactors::Get(row.factor), row.after) << row.value;
    }
    // The count is one past the last factor, so it is refused even with a value that is valid in
    // itself.
    EXPECT_FALSE(AudioFactors::Set(AudioFactors::eFactorCount, 1.0f));
    EXPECT_TRUE(AudioFactors::SetReverbPreset(4));
    EXPECT_FALSE(AudioFactors::SetReverbPreset(-1));
    EXPECT_EQ(AudioFactors::GetReverbPreset(), 4);
    // This second reset is under test, and it also hands the defaults on to whatever runs next.
    AudioFactors::Reset();
    EXPECT_EQ(AudioFactors::Get(AudioFactors::eMusic), 1.0f);
    EXPECT_EQ(AudioFactors::GetReverbPreset(), 0);
}

} // namespace
