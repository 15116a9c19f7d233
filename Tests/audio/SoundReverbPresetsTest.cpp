// The named reverb environments against a table written apart from the
// engine (reverb_presets.py), their conversion into reverb definitions, and
// the reverb level of a playing sound in its scene.

#include "../properties/PropertyTestSupport.h"
#include "../support/CommandOutput.h"
#include "ReverbModelFields.h"

#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/playback/PlaybackController.h"
#include "Platform/audio/Types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ReverbModel::Split;

// Runs the script, splits each printed line into columns and compares them with the engine's
// record at the same index, so both sides must list the presets in the same order.
TEST(SoundReverbPresets, EveryRecordMatchesTheTableWrittenApart) {
    std::string text;
    ASSERT_TRUE(CommandOutput::Read("python3 '" REVERB_PRESETS "'", text));
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        rows.push_back(Split(line));
    const auto records = SoundReverbPresets::GetAll();
    ASSERT_EQ(records.size(), size_t(SoundReverbPresets::kCount));
    // The loop indexes records by row number, so differing counts have to stop the test here.
    ASSERT_EQ(rows.size(), records.size());

    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        const SoundReverbPresetRecord& record = records[i];
        // The trace comes before the column count is checked, so a row without columns must not be
        // indexed yet.
        SCOPED_TRACE(row.empty() ? std::string("(empty)") : row[0]);
        // One name, 8 integers and 12 reals make 21 columns. The two column lists below cover 1 to
        // 20 once each, so a new column must be added to one of them and to this count.
        ASSERT_EQ(row.size(), 21u);
        EXPECT_EQ(record.mName.c_str(), row[0]);
        const long integers[] = {record.mInstance, record.mEnvironment, record.mRoom,       record.mRoomHF,
                                 record.mRoomLF,   record.mReflections, record.mReverb,     long(record.mFlags)};
        // Entry c is the column of integers[c], so both lists must keep the same order. The text
        // is parsed in base 10: a value printed as 0x3f would read as 0.
        const int integerColumns[] = {1, 2, 4, 5, 6, 10, 12, 20};
        for (size_t c = 0; c < std::size(integers); ++c)
            EXPECT_EQ(integers[c], std::strtol(row[size_t(integerColumns[c])].c_str(), nullptr, 10))
                << "column " << integerColumns[c];
        const float reals[] = {record.mfEnvironmentDiffusion, record.mfDecayTime,      record.mfDecayHFRatio,
                               record.mfDecayLFRatio,         record.mfReflectionsDelay, record.mfReverbDelay,
                               record.mfModulationTime,       record.mfModulationDepth,  record.mfHFReference,
                               record.mfLFReference,          record.mfDiffusion,        record.mfDensity};
        const int realColumns[] = {3, 7, 8, 9, 11, 13, 14, 15, 16, 17, 18, 19};
        for (size_t c = 0; c < std::size(reals); ++c)
            EXPECT_FLOAT_EQ(reals[c], std::strtof(row[size_t(realColumns[c])].c_str(), nullptr))
                << "column " << realColumns[c];
        // The table's two rules, whatever the transcription says.
        EXPECT_EQ(record.mInstance, 0);
        // The environment number runs one behind the index: record 0 has -1 and record 22 has 21.
        EXPECT_EQ(record.mEnvironment, int32_t(i) - 1);
    }
}

TEST(SoundReverbPresets, IndicesConvertIntoDefinitions) {
    // Room levels are stored in hundredths, so a stored -1000 becomes -10. An index outside the
    // table gives the enabled generic room, the same values as index 1, and not the disabled "Off"
    // at index 0.
    const struct {
        int32_t mIndex;
        bool mbEnabled;
        float mRoom;
        float mRoomHF;
        float mDecay;
        float mReverb;
        float mDiffusion;
    } cases[] = {
        {0, false, -100.0f, -100.0f, 1.49f, 2.0f, 0.0f},      // "Off"
        {1, true, -10.0f, -1.0f, 1.49f, 2.0f, 100.0f},        // "Generic"
        {9, true, -10.0f, 0.0f, 2.91f, -3.02f, 100.0f},       // "Cave"
        {23, true, -10.0f, -40.0f, 1.49f, 17.0f, 100.0f},     // "Underwater"
        {-1, true, -10.0f, -1.0f, 1.49f, 2.0f, 100.0f},       // no preset: the generic room
        {24, true, -10.0f, -1.0f, 1.49f, 2.0f, 100.0f},       // past the table: the same
        {1 << 30, true, -10.0f, -1.0f, 1.49f, 2.0f, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mIndex);
        const SoundReverbDefinition definition = SoundReverbDefinition::FromPreset(c.mIndex);
        EXPECT_EQ(definition.mbEnabled, c.mbEnabled);
        EXPECT_FLOAT_EQ(definition.mfRoomEffectLevel, c.mRoom);
        EXPECT_FLOAT_EQ(definition.mfRoomEffectLevelHighFrequency, c.mRoomHF);
        EXPECT_FLOAT_EQ(definition.mfDecayTime, c.mDecay);
        EXPECT_FLOAT_EQ(definition.mfReverb, c.mReverb);
        EXPECT_FLOAT_EQ(definition.mfDiffusion, c.mDiffusion);
    }

    // Every field the conversion takes, for one record.
    const SoundReverbPresetRecord& sewer = *SoundReverbPresets::Find(22);
    const SoundReverbDefinition definition = SoundReverbDefinition::FromPreset(sewer);
    // The three room levels are divided by 100 on the way, so they are compared with a float
    // tolerance. The times, ratios and reference frequencies further down are copied as they are
    // and must match exactly.
    EXPECT_FLOAT_EQ(definition.mfRoomEffectLevel, float(sewer.mRoom) / 100.0f);
    EXPECT_FLOAT_EQ(definition.mfRoomEffectLevelHighFrequency, float(sewer.mRoomHF) / 100.0f);
    EXPECT_FLOAT_EQ(definition.mfRoomEffectLevelLowFrequency, float(sewer.mRoomLF) / 100.0f);
    EXPECT_FLOAT_EQ(definition.mfReflections, 4.29f);
    EXPECT_FLOAT_EQ(definition.mfReverb, 6.48f);
    EXPECT_EQ(definition.mfDecayTime, sewer.mfDecayTime);
    EXPECT_EQ(definition.mfDecayHighFrequencyRatio, sewer.mfDecayHFRatio);
    EXPECT_EQ(definition.mfReflectionsDelay, sewer.mfReflectionsDelay);
    EXPECT_EQ(definition.mfReverbDelay, sewer.mfReverbDelay);
    EXPECT_EQ(definition.mfHighFrequencyReference, sewer.mfHFReference);
    EXPECT_EQ(definition.mfLowFrequencyReference, sewer.mfLFReference);
    EXPECT_EQ(definition.mfDiffusion, 80.0f);
    EXPECT_EQ(definition.mfDensity, 60.0f);
    // Find reports a bad index with null, where FromPreset falls back to the generic room. Both
    // ends are tried: one before the first record and one past the last.
    EXPECT_EQ(SoundReverbPresets::Find(-1), nullptr);
    EXPECT_EQ(SoundReverbPresets::Find(SoundReverbPresets::kCount), nullptr);
}

// The middleware reverb of a definition against a numpy model run apart
// from the engine (reverb_fmod_model.py): the generic room, a flat high end,
// and every clamp.
TEST(SoundReverbPresets, DefinitionsConvertToTheMiddlewareReverbOfTheModel) {
    std::string text;
    // The interpreter is the one DEBIAN_PYTHON names, not the python3 that the table test takes
    // from the path, and it must be able to import numpy.
    ASSERT_TRUE(CommandOutput::Read("'" DEBIAN_PYTHON "' '" REVERB_FMOD_MODEL "'", text));
    const auto& members = ReverbModel::kMembers;
    const auto& names = ReverbModel::kFieldNames;
    std::stringstream lines(text);
    size_t cases = 0;
    for (std::string line; std::getline(lines, line); ++cases) {
        const std::vector<std::string> row = Split(line);
        // A row holds the case's name, then the input for each of kMembers, then the expected
        // value for each of kFieldNames. The model must print them in the order of those two
        // lists.
        ASSERT_EQ(row.size(), 1u + std::size(members) + std::size(names)) << line;
        SCOPED_TRACE(row[0]);
        SoundReverbDefinition definition;
        definition.mbEnabled = false;  // not part of the result
        // Each entry of kMembers is a pointer to a member, so the inputs are written into the
        // definition without naming the fields here.
        for (size_t m = 0; m < std::size(members); ++m)
            definition.*members[m] = std::strtof(row[1 + m].c_str(), nullptr);
        const FMOD_REVERB_PROPERTIES props = definition.ToFmodReverb();
        const auto got = ReverbModel::Fields(props);
        for (size_t p = 0; p < std::size(names); ++p) {
            const float want = std::strtof(row[1 + std::size(members) + p].c_str(), nullptr);
            // The tolerance is relative for large values and absolute for small ones: about 0.14
            // for a high cut of 14313.88, but 0.00001 for anything between -1 and 1.
            EXPECT_NEAR(got[p], want, 1e-5f * std::max(1.0f, std::fabs(want))) << names[p];
        }
    }
    // A model that printed nothing would pass the loop above without a single comparison.
    EXPECT_GE(cases, 6u);

    // The default room itself, and a preset record converted directly.
    const FMOD_REVERB_PROPERTIES generic = SoundReverbDefinition().ToFmodReverb();
    // The definition keeps seconds and the middleware takes milliseconds, so 1.49 becomes 1490.
    EXPECT_FLOAT_EQ(generic.DecayTime, 1490.0f);
    EXPECT_NEAR(generic.HighCut, 14313.88f, 0.01f);
    EXPECT_NEAR(generic.EarlyLateMix, 96.180f, 0.001f);
    EXPECT_NEAR(generic.WetLevel, -7.9932f, 0.0001f);
    const SoundReverbPresetRecord& sewer = *SoundReverbPresets::Find(22);
    const FMOD_REVERB_PROPERTIES direct = SoundReverbDefinition::ToFmodReverb(sewer);
    const FMOD_REVERB_PROPERTIES twoSteps = SoundReverbDefinition::FromPreset(sewer).ToFmodReverb();
    // Comparing bytes works because FMOD_REVERB_PROPERTIES is made of floats alone, with no
    // padding between them. It asks for identical bits, so the direct conversion may not round
    // differently from the one in two steps.
    EXPECT_EQ(std::memcmp(&direct, &twoSteps, sizeof direct), 0);
}

TEST(SoundReverbPresets, DefinitionsAreEqualOnlyWhenEveryMemberIs) {
    const SoundReverbDefinition room;
    SoundReverbDefinition copy;
    copy.CopyFromPreset(5);
    EXPECT_NE(copy, room);
    // An index outside the table gives the generic room, which is also what a new definition
    // holds. The copy has to replace every compared member, or something left from preset 5 would
    // keep the two unequal.
    copy.CopyFromPreset(-3);
    EXPECT_EQ(copy, room);
    SoundReverbDefinition changed = room;
    changed.mfDensity = 99.0f;
    EXPECT_NE(changed, room);
    // Put the density back first, so that the enabled flag is the only difference in the last
    // check.
    changed = room;
    changed.mbEnabled = false;
    EXPECT_NE(changed, room);
}

// The scene layer's answer for one scene: its agent's property set.
class OneScene final : public SoundSceneService {
public:
    // Knows one scene and answers null for any other, which is how the test below gets a scene
    // whose properties can't be read.
    PropertySet* GetSceneAgentProperties(const Scene* scene) override {
        ++mAsked;
        return scene == mpScene ? mpProperties : nullptr;
    }
    HandleBase GetSceneSnapshotSuite(const Scene*) override { return HandleBase(); }
    PropertySet* GetAgentPropertySet(const WeakPtr<Agent>&) override { return nullptr; }
    bool GetAgentWorldPosition(const WeakPtr<Agent>&, Vector3&) override { return false; }
    // Both pointers are borrowed. The test that sets them must keep the property set alive while
    // this service is installed.
    const Scene* mpScene = nullptr;
    PropertySet* mpProperties = nullptr;
    int mAsked = 0;
};

class SceneReverb : public PropertyTest::PropertyFixture {
protected:
    // The test's controllers lose their last Ptr before this runs, so they are swept here, while
    // what the base fixture set up still exists.
    void TearDown() override {
        PlaybackController::DestroyUnreferenced();
        PropertyFixture::TearDown();
    }
};

TEST_F(SceneReverb, TheLevelFollowsTheSoundsKindAndItsScene) {
    const Symbol kPreset("Scene Audio Reverb");
    const Symbol kScale("Scene Audio Reverb Scale");
    // Addresses only: the sound code never reads a scene itself.
    const char places[3] = {};
    // Two elements of one array can't share an address, so the two scene pointers are sure to
    // differ.
    const Scene* const open = reinterpret_cast<const Scene*>(&places[0]);
    const Scene* const unknown = reinterpret_cast<const Scene*>(&places[1]);

    PropertySet* const parent = NewSet();
    PropertySet* const agent = NewSet();
    // The parent is linked once for all cases. It lets a key that is missing on the agent be found
    // on the parent, as the last but two and last but one cases expect.
    ASSERT_TRUE(agent->AddParent(parent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
    OneScene scenes;
    scenes.mpScene = open;
    scenes.mpProperties = agent;

    using P = PlaybackController;
    enum Keys { eNone, eScaleHalf, eNoReverb, eNoReverbScaled, eCaveInParent, eScaleInParent };
    // Music and ambient sounds get 0 whatever the scene says, and music wins over voice. Outside a
    // scene a voice gets 1 and an effect 0. Inside one, a preset of -1 gives 0 even with a scale;
    // otherwise the level is the scale, or 1 where none is set or the scene can't be read.
    const struct {
        const char* mpName;
        uint32_t mFlags;
        const Scene* mpScene;
        Keys mKeys;
        float mLevel;
    } cases[] = {
        {"music", P::kFlagMusic, open, eScaleHalf, 0.0f},
        {"ambient", P::kFlagAmbient, open, eScaleHalf, 0.0f},
        {"music outside a scene", P::kFlagMusic, nullptr, eNone, 0.0f},
        {"a music voice", P::kFlagMusic | P::kFlagVoice, nullptr, eNone, 0.0f},
        {"voice outside a scene", P::kFlagVoice, nullptr, eNone, 1.0f},
        {"effect outside a scene", 0, nullptr, eNone, 0.0f},
        {"no keys", 0, open, eNone, 1.0f},
        {"the scale", 0, open, eScaleHalf, 0.5f},
        {"a voice takes the scale", P::kFlagVoice, open, eScaleHalf, 0.5f},
        {"no reverb", 0, open, eNoReverb, 0.0f},
        {"no reverb with a scale", 0, open, eNoReverbScaled, 0.0f},
        {"keys of a parent", 0, open, eScaleInParent, 0.25f},
        {"a preset of a parent", 0, open, eCaveInParent, 1.0f},
        {"a scene it cannot read", 0, unknown, eNoReverb, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Both sets outlive the case, so the keys of the last one must go. Otherwise the 0.25 set
        // on the parent for "keys of a parent" would still be there for "a preset of a parent",
        // which expects 1.
        for (PropertySet* set : {agent, parent}) {
            set->RemoveKey(kPreset);
            set->RemoveKey(kScale);
        }
        SoundReverbPreset none;
        // As a scene's preset, -1 means no reverb and brings the level to 0, although
        // FromPreset(-1) gives the generic room.
        none.mPreset = -1;
        SoundReverbPreset cave;
        cave.mPreset = 9;
        switch (c.mKeys) {
        case eNone:
            break;
        case eScaleHalf:
            agent->SetKeyValue(kScale, 0.5f);
            break;
        case eNoReverb:
            agent->SetKeyValue(kPreset, none);
            break;
        case eNoReverbScaled:
            agent->SetKeyValue(kPreset, none);
            agent->SetKeyValue(kScale, 0.75f);
            break;
        // The cave preset sets no scale, so the level stays at 1: a preset other than -1 does not
        // change it.
        case eCaveInParent:
            parent->SetKeyValue(kPreset, cave);
            break;
        case eScaleInParent:
            parent->SetKeyValue(kScale, 0.25f);
            break;
        }
        // A new controller for each case, because SetFlag only switches flags on here and a reused
        // one would keep those of earlier cases.
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetFlag(c.mFlags, true);
        // The object needs its name: an unnamed one would be destroyed at the end of this
        // statement, before the level is asked for.
        const ScopedService<SoundSceneService> installed(scenes);
        EXPECT_FLOAT_EQ(SceneReverbLevel(controller.Get(), c.mpScene), c.mLevel);
    }
}

TEST_F(SceneReverb, WithoutTheSceneLayerAScenePlaysAtFullLevel) {
    // The answers below hold only with no scene service installed, so one left behind by another
    // test must stop this one.
    ASSERT_EQ(Service<SoundSceneService>::Get(), nullptr);
    const char place = 0;
    const Scene* const scene = reinterpret_cast<const Scene*>(&place);
    // A null controller is accepted and gives the levels of a plain effect: 1 with a scene and 0
    // without one.
    EXPECT_EQ(SceneReverbLevel(nullptr, scene), 1.0f);
    EXPECT_EQ(SceneReverbLevel(nullptr, nullptr), 0.0f);
}

} // namespace
