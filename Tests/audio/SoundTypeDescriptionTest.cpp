// The sound types' descriptions: their flags and set-name answers, and the
// stored bodies the engine writes against files our script wrote from the
// stored layouts (fuzz_inputs/make_sound_resources.py).

#include "../metastream/MetaStreamFixture.h"
#include "SoundTestSupport.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundFootsteps.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace SoundTypeDescriptionTests {

using namespace MetaStreamTest;
using SoundTest::SavedFile;

// The suite's snapshot handles need the registry.
class SoundTypeDescription : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
    }
    void TearDown() override { StopHandleRegistry(); }
};

// Bits the engine keeps for itself: built, and a value a property may hold.
constexpr uint32_t kEngineFlags = MetaFlag_Initialized | MetaFlag_ValueType;

TEST_F(SoundTypeDescription, FlagsAndSetNameFollowEachType) {
    const struct {
        const char* name;
        MetaClassDescription* type;
        uint32_t flags;
        int32_t setName;   // 2: not handled
    } cases[] = {
        {"reverb definition", GetMetaClassDescription<SoundReverbDefinition>(), 0, eMetaOp_Succeed},
        {"reverb preset", GetMetaClassDescription<SoundReverbPreset>(), 0, eMetaOp_Invalid},
        {"bus snapshot", GetMetaClassDescription<SoundBusSnapshot::Snapshot>(), 0, eMetaOp_Succeed},
        {"snapshot suite", GetMetaClassDescription<SoundBusSnapshot::SnapshotSuite>(), 0, eMetaOp_Succeed},
        {"bank", GetMetaClassDescription<SoundEventBankDummy>(), 0x6000000, eMetaOp_Invalid},
        {"file name", GetMetaClassDescription<FileNameBase>(), 0, eMetaOp_Invalid},
        {"bank file name", GetMetaClassDescription<FileName<SoundEventBankDummy>>(), 0, eMetaOp_Invalid},
        {"footstep material", GetMetaClassDescription<SoundFootsteps::EnumMaterial>(), 0x8008, eMetaOp_Invalid},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.type->mFlags & ~kEngineFlags, row.flags);
        void* const object = row.type->New();
        ASSERT_NE(object, nullptr);
        String name("harbour");
        EXPECT_EQ(PerformMetaOperation(object, row.type, nullptr, eMetaOpSetObjectName, nullptr, &name),
                  row.setName);
        row.type->Delete(object);
    }
}

// What the engine writes is, byte for byte, the body our script wrote from
// the layout: a reverb's 53 bytes, a snapshot's fade time before its
// volumes in ascending key order whatever the order of insertion, a suite's
// names and snapshot handles.
TEST_F(SoundTypeDescription, WrittenBodiesAreTheLayoutsBytes) {
    SoundReverbDefinition silent = SoundTest::SilentReverb();
    SoundReverbDefinition generic;

    SoundBusSnapshot::Snapshot threeBuses;
    threeBuses.mfFadeTime = 2.5f;
    threeBuses.mBusVolumes[Symbol("voice")] = 0.0f;
    threeBuses.mBusVolumes[Symbol("ambience")] = 1.0f;
    threeBuses.mBusVolumes[Symbol("music")] = 0.25f;

    SoundBusSnapshot::SnapshotSuite twoSnapshots;
    twoSnapshots.mSnapshotMap[Symbol("storm")] = Handle<SoundBusSnapshot::Snapshot>(Symbol("storm.bussnapshot"));
    twoSnapshots.mSnapshotMap[Symbol("calm")] = Handle<SoundBusSnapshot::Snapshot>(Symbol("calm.bussnapshot"));

    const struct {
        const char* folder;
        const char* name;
        Bytes written;
        size_t size;
    } cases[] = {
        {"reverb", "silent.reverb", WriteObject(silent), 53},
        {"reverb", "generic.reverb", WriteObject(generic), 53},
        {"bus_snapshot", "three_buses.bussnapshot", WriteObject(threeBuses), 4 + 4 + 4 + 3 * 12},
        {"snapshot_suite", "two_snapshots.snapshotsuite", WriteObject(twoSnapshots), 4 + 4 + 2 * 16},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Bytes layout = FirstSection(SavedFile(row.folder, row.name));
        EXPECT_EQ(layout.size(), row.size);
        EXPECT_EQ(FirstSection(row.written), layout);
    }

    // And the layout's bytes read back as the values they encode.
    SoundReverbDefinition read;
    ASSERT_EQ(ReadObject(SavedFile("reverb", "silent.reverb"), read), eMetaOp_Succeed) << console.Text();
    EXPECT_FALSE(read.mbEnabled);
    EXPECT_EQ(read.mfHighFrequencyReference, 0.0f);
    EXPECT_EQ(read.mfDecayTime, 0.0f);
}

TEST_F(SoundTypeDescription, NewValuesAreTheDefaults) {
    MetaClassDescription* const reverbType = GetMetaClassDescription<SoundReverbDefinition>();
    auto* const reverb = static_cast<SoundReverbDefinition*>(reverbType->New());
    ASSERT_NE(reverb, nullptr);
    EXPECT_TRUE(reverb->mbEnabled);
    EXPECT_EQ(reverb->mfDecayTime, 1.49f);
    EXPECT_EQ(reverb->mfHighFrequencyReference, 5000.0f);
    reverbType->Delete(reverb);

    MetaClassDescription* const snapshotType = GetMetaClassDescription<SoundBusSnapshot::Snapshot>();
    auto* const snapshot = static_cast<SoundBusSnapshot::Snapshot*>(snapshotType->New());
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->mfFadeTime, 1.0f);
    EXPECT_TRUE(snapshot->mBusVolumes.empty());
    snapshotType->Delete(snapshot);

    // A new footstep material is "Default" (1), never an unset word.
    MetaClassDescription* const materialType = GetMetaClassDescription<SoundFootsteps::EnumMaterial>();
    alignas(SoundFootsteps::EnumMaterial) unsigned char place[sizeof(SoundFootsteps::EnumMaterial)];
    std::fill(std::begin(place), std::end(place), 0xA5);
    auto* const constructed = static_cast<SoundFootsteps::EnumMaterial*>(materialType->Construct(place));
    ASSERT_NE(constructed, nullptr);
    EXPECT_EQ(constructed->mVal, SoundFootsteps::EnumMaterial::eDefault);
    materialType->Destroy(constructed);
    auto* const made = static_cast<SoundFootsteps::EnumMaterial*>(materialType->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mVal, 1);
    materialType->Delete(made);
}

} // namespace SoundTypeDescriptionTests
