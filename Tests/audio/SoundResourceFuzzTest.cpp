// The reverb, bus snapshot and snapshot suite fuzzers' seeds and saved
// inputs, replayed through their own code. The seeds are written from the
// stored layouts, so what they read to shows the readers follow them.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/SoundResourceFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"
#include "../support/HandleRegistryFixture.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace MetaStreamTest;
using SoundTest::SavedFile;

// The suite's snapshot handles need the registry.
class SoundResourceFuzz : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
    }
    void TearDown() override { StopHandleRegistry(); }
};

// Each object is read in full and then checked value by value. The seeds are taken by position, so
// changing their order in the functions that make them breaks these checks.
TEST_F(SoundResourceFuzz, HandWrittenFilesReadAsTheirLayoutSays) {
    // The leading :: is needed, because inside this test the plain name means the fixture class
    // and not the namespace that holds the seed functions.
    const std::vector<Bytes> reverbs = ::SoundResourceFuzz::MakeReverbSeeds();
    SoundReverbDefinition generic;
    // Overwrite the starting value, so that the 100 checked below can only have come from the
    // file.
    generic.mfDensity = 0.0f;
    ASSERT_EQ(ReadObject(reverbs[0], generic), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(generic.mbEnabled);
    EXPECT_EQ(generic.mfRoomEffectLevel, -10.0f);
    EXPECT_EQ(generic.mfDecayTime, 1.49f);
    EXPECT_EQ(generic.mfDensity, 100.0f);
    SoundReverbDefinition silent;
    ASSERT_EQ(ReadObject(reverbs[1], silent), eMetaOp_Succeed) << console.Text();
    EXPECT_FALSE(silent.mbEnabled);
    EXPECT_EQ(silent.mfHighFrequencyReference, 0.0f);
    // The 13 float members take 52 bytes and the enabled flag takes one more, which makes 53.
    EXPECT_EQ(FirstSection(reverbs[1]).size(), 53u);
    SoundReverbDefinition extreme;
    ASSERT_EQ(ReadObject(reverbs[2], extreme), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(std::isinf(extreme.mfRoomEffectLevel));
    // NaN never compares equal, even to itself, so this has to ask isnan where an EXPECT_EQ would
    // fail. Infinity and NaN are stored values like any other here, and the read still succeeds.
    EXPECT_TRUE(std::isnan(extreme.mfRoomEffectLevelLowFrequency));

    SoundBusSnapshot::Snapshot snapshot;
    // This entry is in the map before the read, to show that reading doesn't clear it. With the
    // three stored pairs the map then holds four.
    snapshot.mBusVolumes[Symbol("stale")] = 0.75f;
    ASSERT_EQ(ReadObject(::SoundResourceFuzz::MakeBusSnapshotSeeds()[2], snapshot), eMetaOp_Succeed)
        << console.Text();
    EXPECT_EQ(snapshot.mfFadeTime, 2.5f);
    // Count before looking anything up: operator[] adds a missing key, as the line that sets
    // "stale" relies on, so a later count could hide a pair that was never read.
    ASSERT_EQ(snapshot.mBusVolumes.size(), 4u) << "stored pairs merge into those present";
    EXPECT_EQ(snapshot.mBusVolumes[Symbol("stale")], 0.75f);
    EXPECT_EQ(snapshot.mBusVolumes[Symbol("music")], 0.25f);
    EXPECT_EQ(snapshot.mBusVolumes[Symbol("ambience")], 1.0f);
    EXPECT_EQ(snapshot.mBusVolumes[Symbol("voice")], 0.0f);

    SoundBusSnapshot::SnapshotSuite suite;
    ASSERT_EQ(ReadObject(::SoundResourceFuzz::MakeSnapshotSuiteSeeds()[2], suite), eMetaOp_Succeed)
        << console.Text();
    // Only two of the three entries are looked up by name below, so the count is the sole check on
    // the third.
    ASSERT_EQ(suite.mSnapshotMap.size(), 3u);
    EXPECT_EQ(suite.mSnapshotMap[Symbol("cellar")].GetObjectName(), Symbol("quiet.bussnapshot"));
    EXPECT_EQ(suite.mSnapshotMap[Symbol("storm")].GetObjectName(), Symbol("storm.bussnapshot"));
}

// Files our script wrote from the stored layouts: the older bool form, keys
// out of order and repeated keys read; counts and sizes that lie fail.
TEST_F(SoundResourceFuzz, ScriptWrittenFilesReadOrFailAsTheyShould) {
    SoundReverbDefinition older;
    // Start from false, so that a true afterwards proves the flag was read from its older form.
    older.mbEnabled = false;
    ASSERT_EQ(ReadObject(SavedFile("reverb", "older_bool.reverb"), older), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(older.mbEnabled);
    EXPECT_EQ(older.mfDensity, 100.0f);

    SoundBusSnapshot::Snapshot unsorted;
    ASSERT_EQ(ReadObject(SavedFile("bus_snapshot", "unsorted.bussnapshot"), unsorted), eMetaOp_Succeed);
    EXPECT_EQ(unsorted.mBusVolumes.size(), 3u);
    SoundBusSnapshot::Snapshot repeated;
    ASSERT_EQ(ReadObject(SavedFile("bus_snapshot", "repeated_bus.bussnapshot"), repeated), eMetaOp_Succeed);
    ASSERT_EQ(repeated.mBusVolumes.size(), 1u);
    EXPECT_EQ(repeated.mBusVolumes[Symbol("music")], 0.75f) << "the later pair wins";

    const struct {
        const char* folder;
        const char* name;
    } lying[] = {
        {"reverb", "one_float_short.reverb"},
        {"reverb", "section_longer_than_file.reverb"},
        {"bus_snapshot", "huge_count.bussnapshot"},
        {"bus_snapshot", "block_too_long.bussnapshot"},
        {"snapshot_suite", "huge_count.snapshotsuite"},
        {"snapshot_suite", "cut_in_a_pair.snapshotsuite"},
    };
    for (const auto& file : lying) {
        SCOPED_TRACE(file.name);
        const Bytes bytes = SavedFile(file.folder, file.name);
        SoundReverbDefinition reverb;
        SoundBusSnapshot::Snapshot snapshot;
        SoundBusSnapshot::SnapshotSuite suite;
        // Held as a std::string so that == compares the characters. On two const char pointers it
        // would compare addresses.
        const std::string folder = file.folder;
        // The folder picks the type to read into. Whatever is neither "reverb" nor "bus_snapshot"
        // is read as a suite, so a new kind of file in the table needs its own branch here.
        const int32_t result = folder == "reverb"         ? ReadObject(bytes, reverb)
                               : folder == "bus_snapshot" ? ReadObject(bytes, snapshot)
                                                          : ReadObject(bytes, suite);
        // Which error comes back is left open, and the loop goes on to the remaining files after a
        // mismatch.
        EXPECT_NE(result, eMetaOp_Succeed);
    }
}

// Every seed reads, and every seed and saved input either fails to read or
// reads back the same.
TEST_F(SoundResourceFuzz, SeedsAndSavedInputsReadConsistently) {
    // Two functions per target, because read also returns true for input that fails to read.
    // readOnly returns the result itself, which is what shows that a seed is well formed. The
    // lambdas must stay without captures to convert to plain function pointers.
    const struct {
        const char* folder;
        std::vector<Bytes> seeds;
        bool (*read)(const uint8_t*, size_t);
        int32_t (*readOnly)(const Bytes&);
    } targets[] = {
        {"reverb", ::SoundResourceFuzz::MakeReverbSeeds(), &::SoundResourceFuzz::ReadReverbInput,
         [](const Bytes& file) {
             SoundReverbDefinition record;
             return ReadObject(file, record);
         }},
        {"bus_snapshot", ::SoundResourceFuzz::MakeBusSnapshotSeeds(), &::SoundResourceFuzz::ReadBusSnapshotInput,
         [](const Bytes& file) {
             // A new record for each file matters here: reading merges pairs into those present,
             // so a shared one would carry buses from seed to seed.
             SoundBusSnapshot::Snapshot record;
             return ReadObject(file, record);
         }},
        {"snapshot_suite", ::SoundResourceFuzz::MakeSnapshotSuiteSeeds(),
         &::SoundResourceFuzz::ReadSnapshotSuiteInput,
         [](const Bytes& file) {
             SoundBusSnapshot::SnapshotSuite record;
             return ReadObject(file, record);
         }},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.folder);
        for (const Bytes& seed : target.seeds) {
            EXPECT_EQ(target.readOnly(seed), eMetaOp_Succeed) << console.Text();
            EXPECT_TRUE(target.read(seed.data(), seed.size()));
        }
        const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, target.folder);
        // Without this, a wrong path or an empty folder would pass, since the loop below would
        // have nothing to check.
        EXPECT_FALSE(inputs.empty());
        for (const FuzzInputs::SavedInput& input : inputs)
            EXPECT_TRUE(target.read(input.bytes.data(), input.bytes.size())) << input.name;
    }
}

} // namespace
