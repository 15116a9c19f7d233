// Compiled material data: material property sets written by
// material/make_materials.py from the stored layout load with the script's
// records; a written value carries version 1 and both entries and has the
// script's layout; entries the stream does not name stay empty; the index
// tables take the last record of a property and ignore rows outside their
// tables; entry indices other than 0 and 1 and more than two entries are
// refused; the fuzzer's seeds and saved inputs keep its rules.

#include "../../fuzz/MaterialDataFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/ConsoleCapture.h"
#include "../../support/HandleRegistryFixture.h"
#include "../../support/StoredLayouts.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3MaterialData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace K3MaterialDataTests {

using namespace MetaStreamTest;

// Reads the file unformatted and in binary mode, so no byte is skipped or translated. A file that
// cannot be opened gives empty Bytes instead of a failure here; the test notices at its read or
// its null check.
Bytes MaterialFixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_MATERIAL_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Copies with memcpy because a word can sit at an unaligned place in the stream. With fewer than
// four bytes left at the offset the answer is 0, so a nonzero expectation also shows that the data
// reaches that far.
uint32_t WordAt(const Bytes& bytes, size_t at) {
    uint32_t word = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// The script's records, as make_materials.py builds them.
K3MaterialParameter Parameter(const char* name, int32_t propertyType, int32_t valueType, uint32_t flags,
                              int32_t pixelOffset, int32_t preShaderOffset, int32_t nested) {
    // Only the pixel stage's scalar offset, index 1, is set. Index 0 keeps the type's default, and
    // the comparisons expect the read record to hold that default there as well.
    K3MaterialParameter p;
    p.mName = Symbol(name);
    p.mPropertyType = propertyType;
    p.mValueType = valueType;
    p.mFlags = flags;
    p.mScalarOffset[1] = pixelOffset;
    p.mPreShaderScalarOffset = preShaderOffset;
    p.mNestedMaterialIndex = nested;
    return p;
}

K3MaterialTexture Texture(const char* name, const char* file, const char* stem, int32_t propertyType,
                          uint32_t types, uint32_t first, uint32_t count, int32_t index) {
    // The nested material index is left at its default, and the texture types go into word 0 of
    // the bit set.
    K3MaterialTexture t;
    t.mName = Symbol(name);
    t.mTextureName = Symbol(file);
    t.mTextureNameWithoutExtension = Symbol(stem);
    t.mPropertyType = propertyType;
    t.mTextureTypes.mWords[0] = types;
    t.mFirstParamIndex = first;
    t.mParamCount = count;
    t.mTextureIndex = index;
    return t;
}

// The expected first entry, which has to change together with the script. The pixel-stage offsets
// fit in its 24 floats: HullColor at 0, SpecularPower at 4, TrimGloss at 5, FadeColor at 8, the
// transform at 12 and 16, the texture parameter at 20. The pre-shader offsets 0, 4 and 8 fit in
// its 12 floats in the same way.
K3MaterialCompiledData ScriptHighEntry() {
    K3MaterialCompiledData e;
    e.mParameters.PushBack(Parameter("HullColor", -1, 4, 0, 0, -1, -1));
    e.mParameters.PushBack(Parameter("SpecularPower", 2, 0, 1, 4, -1, -1));
    e.mParameters.PushBack(Parameter("FadeColor", -1, 4, 0, 8, 0, -1));
    e.mParameters.PushBack(Parameter("TrimGloss", 0, 0, 0, 5, -1, 0));
    // The first index and count select a run of mTextureParams: HullTexture takes the one record
    // pushed below, and ToonRamp, with a count of 0, takes none.
    e.mTextures.PushBack(Texture("HullTexture", "boat_hull.d3dtx", "boat_hull", -1, 0x1, 0, 1, 0));
    e.mTextures.PushBack(Texture("ToonRamp", "boat_ramp.d3dtx", "boat_ramp", 0, 0x20, 0, 0, 1));
    K3MaterialTransform2D transform;
    transform.mParameterPrefix = Symbol("Hull UV");
    transform.mScalarOffset0[1] = 12;
    transform.mScalarOffset1[1] = 16;
    transform.mPreShaderScalarOffset0 = 4;
    transform.mPreShaderScalarOffset1 = 8;
    e.mTransforms.PushBack(transform);
    // TrimGloss names nested material 0, so one record must exist. It carries no handle name here
    // because ExpectEntry compares only the number of nested materials; the loading test checks
    // the name itself.
    e.mNestedMaterials.PushBack(K3MaterialNestedMaterial());
    // The pre-shader's second scalar offset is 8, the pixel offset of FadeColor, which is also the
    // parameter with pre-shader offset 0.
    e.mPreShaders.PushBack({3, 0, {-1, 8}});
    e.mStaticParameters.PushBack({Symbol("UseDetail"), -1});
    e.mTextureParams.PushBack({1, 1, {-1, 20}});
    e.mPasses.PushBack({eMaterialPass_Main, eMaterialBlendMode_Opaque, 0x1122334455667788ull});
    e.mPasses.PushBack({eMaterialPass_ShadowMap, eMaterialBlendMode_Opaque, 0x99AABBCCDDEEFF00ull});
    e.mMaterialBlendModes.mWords[0] = 0x1;
    // The bit words go with the passes pushed above. The low entry, with a Main pass alone, has
    // the word 0x1, and the ShadowMap pass here adds 0x10. A pass added to this list needs its bit
    // added as well.
    e.mMaterialPasses.mWords[0] = 0x11;
    e.mMaterialChannels.mWords[0] = 0x4A;
    e.mShaderInputs.mWords[0] = 0x20004;
    e.mOptionalPropertyTypes.mWords[0] = 0x1;
    const uint8_t program[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    e.mPreShaderBuffer.SetData(int32_t(sizeof(program)), program);
    e.mFlags.mFlags = 0x3;
    e.mParameterBufferScalarSize[1] = 24;
    e.mPreShaderParameterBufferScalarSize = 12;
    return e;
}

// The second entry differs from the first in its blend mode, pass CRC and sizes, so entries placed
// in the wrong slot are noticed. Its one parameter has property type -1, which leaves every row of
// its property table at -1.
K3MaterialCompiledData ScriptLowEntry() {
    K3MaterialCompiledData e;
    e.mParameters.PushBack(Parameter("HullColor", -1, 4, 0, 0, -1, -1));
    e.mPasses.PushBack({eMaterialPass_Main, eMaterialBlendMode_AlphaTest, 0x42});
    e.mMaterialBlendModes.mWords[0] = 0x2;
    e.mMaterialPasses.mWords[0] = 0x1;
    e.mMaterialChannels.mWords[0] = 0x40;
    e.mParameterBufferScalarSize[1] = 4;
    return e;
}

// Field by field: the records have padding.
bool Same(const K3MaterialParameter& a, const K3MaterialParameter& b) {
    // A field added to one of these records must be added to its overload too, otherwise a wrong
    // value in it goes unnoticed by all the tests that compare entries.
    return a.mName == b.mName && a.mPropertyType == b.mPropertyType && a.mValueType == b.mValueType &&
           a.mFlags == b.mFlags && a.mScalarOffset[0] == b.mScalarOffset[0] &&
           a.mScalarOffset[1] == b.mScalarOffset[1] &&
           a.mPreShaderScalarOffset == b.mPreShaderScalarOffset && a.mNestedMaterialIndex == b.mNestedMaterialIndex;
}
bool Same(const K3MaterialTexture& a, const K3MaterialTexture& b) {
    return a.mName == b.mName && a.mTextureName == b.mTextureName &&
           a.mTextureNameWithoutExtension == b.mTextureNameWithoutExtension && a.mPropertyType == b.mPropertyType &&
           a.mTextureTypes == b.mTextureTypes && a.mFirstParamIndex == b.mFirstParamIndex &&
           a.mParamCount == b.mParamCount && a.mTextureIndex == b.mTextureIndex &&
           a.mNestedMaterialIndex == b.mNestedMaterialIndex;
}
bool Same(const K3MaterialTransform2D& a, const K3MaterialTransform2D& b) {
    return a.mParameterPrefix == b.mParameterPrefix && a.mScalarOffset0[0] == b.mScalarOffset0[0] &&
           a.mScalarOffset0[1] == b.mScalarOffset0[1] && a.mScalarOffset1[0] == b.mScalarOffset1[0] &&
           a.mScalarOffset1[1] == b.mScalarOffset1[1] && a.mPreShaderScalarOffset0 == b.mPreShaderScalarOffset0 &&
           a.mPreShaderScalarOffset1 == b.mPreShaderScalarOffset1 && a.mNestedMaterialIndex == b.mNestedMaterialIndex;
}
bool Same(const K3MaterialPreShader& a, const K3MaterialPreShader& b) {
    return a.mValueType == b.mValueType && a.mPreShaderOffset == b.mPreShaderOffset &&
           a.mScalarParameterOffset[0] == b.mScalarParameterOffset[0] &&
           a.mScalarParameterOffset[1] == b.mScalarParameterOffset[1];
}
bool Same(const K3MaterialStaticParameter& a, const K3MaterialStaticParameter& b) {
    return a.mName == b.mName && a.mNestedMaterialIndex == b.mNestedMaterialIndex;
}
bool Same(const K3MaterialTextureParam& a, const K3MaterialTextureParam& b) {
    return a.mParamType == b.mParamType && a.mValueType == b.mValueType && a.mScalarOffset[0] == b.mScalarOffset[0] &&
           a.mScalarOffset[1] == b.mScalarOffset[1];
}
bool Same(const K3MaterialPassData& a, const K3MaterialPassData& b) {
    return a.mPassType == b.mPassType && a.mBlendMode == b.mBlendMode && a.mMaterialCrc == b.mMaterialCrc;
}

// Works for each record type that has a Same overload. It returns void because the ASSERT inside
// needs that.
template <class T>
void ExpectSameRecords(const DCArray<T>& got, const DCArray<T>& expected, const char* what) {
    // A size mismatch leaves this helper only, and the caller goes on with its next array.
    // Stopping here keeps the loop from indexing past the end of a shorter expected array.
    ASSERT_EQ(got.GetSize(), expected.GetSize()) << what;
    for (int32_t i = 0; i < got.GetSize(); ++i)
        EXPECT_TRUE(Same(got[i], expected[i])) << what << " " << i;
}

// Compares one entry with its expected records, or with a default-constructed entry when the slot
// should be empty. The index tables are not compared, since the expected entries are built by hand
// and never have theirs filled; ExpectTables does that.
void ExpectEntry(const K3MaterialCompiledData& got, const K3MaterialCompiledData& expected) {
    ExpectSameRecords(got.mParameters, expected.mParameters, "parameters");
    ExpectSameRecords(got.mTextures, expected.mTextures, "textures");
    ExpectSameRecords(got.mTransforms, expected.mTransforms, "transforms");
    ExpectSameRecords(got.mPreShaders, expected.mPreShaders, "pre-shaders");
    ExpectSameRecords(got.mStaticParameters, expected.mStaticParameters, "static parameters");
    ExpectSameRecords(got.mTextureParams, expected.mTextureParams, "texture params");
    ExpectSameRecords(got.mPasses, expected.mPasses, "passes");
    EXPECT_EQ(got.mNestedMaterials.GetSize(), expected.mNestedMaterials.GetSize());
    EXPECT_EQ(got.mMaterialBlendModes, expected.mMaterialBlendModes);
    EXPECT_EQ(got.mMaterialPasses, expected.mMaterialPasses);
    EXPECT_EQ(got.mMaterialChannels, expected.mMaterialChannels);
    EXPECT_EQ(got.mShaderInputs, expected.mShaderInputs);
    EXPECT_EQ(got.mOptionalPropertyTypes, expected.mOptionalPropertyTypes);
    // The sizes must agree before memcmp, which reads the same number of bytes from both buffers.
    // An empty buffer skips the comparison, so its data pointer is not used.
    ASSERT_EQ(got.mPreShaderBuffer.GetSize(), expected.mPreShaderBuffer.GetSize());
    if (got.mPreShaderBuffer.GetSize() > 0) {
        EXPECT_EQ(std::memcmp(got.mPreShaderBuffer.GetData(), expected.mPreShaderBuffer.GetData(),
                              size_t(got.mPreShaderBuffer.GetSize())),
                  0);
    }
    EXPECT_EQ(got.mFlags.mFlags, expected.mFlags.mFlags);
    EXPECT_EQ(got.mParameterBufferScalarSize[0], expected.mParameterBufferScalarSize[0]);
    EXPECT_EQ(got.mParameterBufferScalarSize[1], expected.mParameterBufferScalarSize[1]);
    EXPECT_EQ(got.mPreShaderParameterBufferScalarSize, expected.mPreShaderParameterBufferScalarSize);
}

// The parameters list is indexed without a check and needs one element for each property row. The
// written-out lists have seven, so a larger eMaterialProperty_Count means lengthening them. For
// textures only row 0 is looked at.
void ExpectTables(const K3MaterialCompiledData& entry, const std::vector<int32_t>& parameters, int32_t texture) {
    for (int32_t row = 0; row < eMaterialProperty_Count; ++row)
        EXPECT_EQ(entry.mPropertyParameterIndex[row], parameters[size_t(row)]) << "property row " << row;
    EXPECT_EQ(entry.mTexturePropertyTextureIndex[0], texture);
}

// -1 in a row means that no record of the entry carries that property.
const std::vector<int32_t> kNoProperties(eMaterialProperty_Count, -1);
// SpecularPower carries row 2, TrimGloss row 0.
const std::vector<int32_t> kScriptHighProperties = {3, -1, 1, -1, -1, -1, -1};

// Reads fixtures into property sets that it owns until the end of the test. The material pointers
// it hands out point into those sets, so tests must not delete them or use them after TearDown.
class K3MaterialDataRead : public HandleRegistryFixture {
protected:
    // Both class descriptions are requested after the base set-up and before a test reads or
    // writes anything.
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        GetMetaClassDescription<PropertySet>();
        GetMetaClassDescription<K3MaterialData>();
    }

    // The set read from a fixture, and its material value (null when it has none).
    K3MaterialData* ReadMaterial(const char* file, int32_t expectedResult = eMetaOp_Succeed) {
        // Each set has its own allocation, so a later read that grows the vector does not move
        // earlier sets, and material pointers already handed out stay valid.
        mSets.push_back(std::make_unique<PropertySet>());
        // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        // Callers therefore still check the returned pointer before they use it.
        EXPECT_EQ(ReadObject(MaterialFixture(file), *mSets.back()), expectedResult) << file << console.Text();
        return mSets.back()->FindKeyValueAs<K3MaterialData>(Symbol(K3MaterialData::kPropertyKey));
    }

    // The same whatever the read answers, with the console cleared first.
    const K3MaterialData* ReadMaterialReporting(const char* file) {
        // Without this, a message left by an earlier case of the same loop could satisfy a search
        // for this file's message, or spoil a check that there is none.
        console.Clear();
        mSets.push_back(std::make_unique<PropertySet>());
        ReadObject(MaterialFixture(file), *mSets.back());
        return mSets.back()->FindKeyValueAs<K3MaterialData>(Symbol(K3MaterialData::kPropertyKey));
    }

    // The sets go first because their materials hold handles, such as mhMaterial of a nested
    // material, and the base fixture should find them already released.
    void TearDown() override {
        mSets.clear();
        HandleRegistryFixture::TearDown();
    }

    ConsoleCapture console;
    // The last element is the set of the latest read, which is how a test reaches the owner of the
    // material it just got.
    std::vector<std::unique_ptr<PropertySet>> mSets;
};

TEST_F(K3MaterialDataRead, ScriptWrittenMaterialLoadsWithTheScriptsRecords) {
    const K3MaterialData* const data = ReadMaterial("boat_hull.prop");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mMaterialName, Symbol("boat_hull"));
    EXPECT_EQ(data->mRuntimePropertiesName, Symbol("boat_hull Runtime"));
    EXPECT_TRUE(data->mLegacyRenderTextureProperty.IsEmpty());
    EXPECT_TRUE(data->mLegacyBlendModeRuntimeProperty.IsEmpty());
    // An ASSERT, since the order check below indexes both elements.
    ASSERT_EQ(data->mRuntimeProperties.GetSize(), 2);
    // Sorted by the key's Symbol, as the script stored them.
    for (const K3MaterialRuntimeProperty& rename : data->mRuntimeProperties) {
        if (rename.mName == Symbol("Material - Specular Power"))
            EXPECT_EQ(rename.mRuntimeName, Symbol("Hull Shine"));
        else
            EXPECT_EQ(rename.mRuntimeName, Symbol("Hull Blend"));
    }
    // The order is that of Symbol values, not of the text, so the loop accepts the two names
    // either way round. The strict comparison also rules out the same name stored twice.
    EXPECT_LT(data->mRuntimeProperties[0].mName, data->mRuntimeProperties[1].mName);
    EXPECT_EQ(data->mFlags.mFlags, 0x10u);
    EXPECT_EQ(data->mVersion, 1);

    ExpectEntry(data->mCompiledData[0], ScriptHighEntry());
    ExpectEntry(data->mCompiledData[1], ScriptLowEntry());
    EXPECT_EQ(data->mCompiledData[0].mNestedMaterials[0].mhMaterial.GetObjectName(), Symbol("boat_trim.prop"));

    // The ramp is the toon texture.
    ExpectTables(data->mCompiledData[0], kScriptHighProperties, 1);
    // The low entry has no texture at all, so its texture row is -1 as well.
    ExpectTables(data->mCompiledData[1], kNoProperties, -1);
    EXPECT_EQ(data->mCompiledData[0].FindPropertyParameter(eMaterialProperty_SpecularPower)->mName,
              Symbol("SpecularPower"));
    // Follows the table to the record: the toon row holds 1, and texture 1 is ToonRamp. In the
    // same way the specular power row holds 1, which is the parameter SpecularPower.
    EXPECT_EQ(data->mCompiledData[0].FindPropertyTexture(eMaterialTextureProperty_Toon)->mName, Symbol("ToonRamp"));
    // Two ways to get null: a row that holds -1, and on the next line a property equal to the
    // count, one past the last row, which must not be looked up in the table.
    EXPECT_EQ(data->mCompiledData[1].FindPropertyParameter(eMaterialProperty_SpecularPower), nullptr);
    EXPECT_EQ(data->mCompiledData[0].FindPropertyParameter(eMaterialProperty_Count), nullptr);
}

TEST_F(K3MaterialDataRead, EntriesFollowTheirStoredIndex) {
    // In the first file nothing names entry 0, so that slot stays at its defaults and the script's
    // first entry is in slot 1. The second file must come out exactly as boat_hull.prop does.
    const struct {
        const char* file;
        bool highIsEmpty;
        bool lowIsHigh;   // entry 1 holds the script's first entry
    } cases[] = {
        {"only_entry_1.prop", true, true},
        {"entries_reversed.prop", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const K3MaterialData* const data = ReadMaterial(c.file);
        ASSERT_NE(data, nullptr);
        ExpectEntry(data->mCompiledData[0], c.highIsEmpty ? K3MaterialCompiledData() : ScriptHighEntry());
        ExpectEntry(data->mCompiledData[1], c.lowIsHigh ? ScriptHighEntry() : ScriptLowEntry());
        // The tables are built for whatever the entries hold.
        ExpectTables(data->mCompiledData[0], c.highIsEmpty ? kNoProperties : kScriptHighProperties,
                     c.highIsEmpty ? -1 : 1);
        // The tables belong to the records and not to the slot: the high entry read into slot 1
        // gives the same rows, {3, -1, 1, -1, -1, -1, -1}, that it gives in slot 0.
        ExpectTables(data->mCompiledData[1], c.lowIsHigh ? kScriptHighProperties : kNoProperties, c.lowIsHigh ? 1 : -1);
    }
}

TEST_F(K3MaterialDataRead, IndexTablesTakeTheLastRecordAndIgnoreRowsOutsideTheTables) {
    const K3MaterialData* const data = ReadMaterial("odd_property_rows.prop");
    ASSERT_NE(data, nullptr);
    // Parameters A (7), B (-2) and F (0x7FFFFFFF) name no row; E follows C
    // on row 2; D is row 6. Textures T0 (1) and T2 (-7) name no row.
    ExpectTables(data->mCompiledData[0], {-1, -1, 4, -1, -1, -1, 3}, 1);
}

// A refused entry ends the value's read: the set keeps the key with the
// entries read before it, and the reason is reported.
TEST_F(K3MaterialDataRead, EntryIndicesAndCountsOutsideTheEntriesAreRefused) {
    // The cases stop at different points. A bad index is met after the first entry was read, so
    // that entry stays. A bad count is refused before the first entry, so both slots keep their
    // defaults.
    const struct {
        const char* file;
        const char* message;
        bool highRead;
    } cases[] = {
        {"bad_entry_index.prop", "quality entry 2", true},
        {"bad_entry_count.prop", "3 quality entries", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const K3MaterialData* const data = ReadMaterialReporting(c.file);
        // The key is there even though its value was refused part way, so code that finds a
        // material in a set cannot conclude that both entries were read.
        ASSERT_NE(data, nullptr);
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        ExpectEntry(data->mCompiledData[0], c.highRead ? ScriptHighEntry() : K3MaterialCompiledData());
        // No passes in slot 1 shows that the entry with the bad index was not put into the last
        // valid slot instead.
        EXPECT_EQ(data->mCompiledData[1].mPasses.GetSize(), 0);
    }
}

// Every instance lays out storage of its entry's buffer sizes: a size past
// its stage's shader constants (or, for the pre-shader, both stages') is
// refused, and the refused entry keeps none of it.
TEST_F(K3MaterialDataRead, ParameterBuffersPastTheirLimitsAreRefused) {
    // The limits are 1024 floats for stage 0, 896 for stage 1, and 1024 + 896 = 1920 for the
    // pre-shader. Each refused file is one float over a single limit, and the first file sits on
    // all three at once.
    const struct {
        const char* file;
        const char* message;   // null: the entry loads
    } cases[] = {
        {"buffers_at_limits.prop", nullptr},
        {"vertex_buffer_past_limit.prop", "quality entry 1: stage 0 takes 1025 floats, at most 1024"},
        {"pixel_buffer_past_limit.prop", "quality entry 1: stage 1 takes 897 floats, at most 896"},
        {"pre_shader_buffer_past_limit.prop", "quality entry 1: the pre-shader takes 1921 floats, at most 1920"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const K3MaterialData* const data = ReadMaterialReporting(c.file);
        ASSERT_NE(data, nullptr);
        // The size under test is in entry 1, so entry 0 has been read in full in all the cases,
        // the refused ones included.
        ExpectEntry(data->mCompiledData[0], ScriptHighEntry());
        const K3MaterialCompiledData& sized = data->mCompiledData[1];
        if (!c.message) {
            // A size equal to its limit is accepted, and nothing is reported for it.
            EXPECT_EQ(console.Text().find("ERROR"), std::string::npos) << console.Text();
            EXPECT_EQ(sized.mParameterBufferScalarSize[0], 1024u);
            EXPECT_EQ(sized.mParameterBufferScalarSize[1], 896u);
            EXPECT_EQ(sized.mPreShaderParameterBufferScalarSize, 1920u);
            continue;
        }
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        // The whole entry is back at its defaults, records as well as sizes, so no parameter is
        // left with an offset into storage that was never laid out.
        ExpectEntry(sized, K3MaterialCompiledData());
    }
}

// The stream's section is shorter than the set's block says: the set is
// refused before its keys.
TEST_F(K3MaterialDataRead, CutMaterialIsRefusedWithItsSet) {
    // Checks two things: the read itself answers with a failure, and the set has no material under
    // the key, unlike a refused entry, which leaves the key in place.
    EXPECT_EQ(ReadMaterial("cut_entry.prop", eMetaOp_Fail), nullptr);
}

TEST_F(K3MaterialDataRead, WrittenValueHasTheScriptsLayoutWithVersion1AndTwoEntries) {
    K3MaterialData* const data = ReadMaterial("boat_hull.prop");
    ASSERT_NE(data, nullptr);
    // The value inside the script's set: after the stream head (20 bytes),
    // the set's version, flags and block size, its parent count, group
    // count, type and key count, and the key.
    const Bytes script = FirstSection(MaterialFixture("boat_hull.prop"));
    // The sum is 40 and counts from the start of the section, so the stream head is not part of
    // it. It holds only for a set with no parents and a single key, and the comparison up to the
    // end of the section needs the material to be the last thing stored.
    constexpr size_t kValueStart = 12 + 4 + 4 + 8 + 4 + 8;
    ASSERT_GT(script.size(), kValueStart);
    const Bytes written = FirstSection(WriteObject(*data));
    // Byte for byte, so a change in the order, width or blocks of any stored member fails here
    // even if the reader was changed along with the writer.
    EXPECT_EQ(written, Bytes(script.begin() + kValueStart, script.end()));

    // Whatever the value held, a write stores version 1 and both entries,
    // the empty second one too.
    const K3MaterialData* const old = ReadMaterial("boat_hull_version_0.prop");
    ASSERT_NE(old, nullptr);
    // Reading keeps the version the stream had. Only a write raises it to the current one.
    EXPECT_EQ(old->mVersion, 0);
    K3MaterialData fresh;
    // A version that is not the current one, so the check after the write shows that writing
    // replaced it, in the object as well as in the stream.
    fresh.mVersion = 7;
    fresh.mCompiledData[0].mPasses.PushBack({eMaterialPass_Glow, eMaterialBlendMode_AlphaBlend, 5});
    const Bytes section = FirstSection(WriteObject(fresh));
    EXPECT_EQ(fresh.mVersion, K3MaterialData::kVersion);
    // Four Symbols, the renames' block with its count, the flags, the version.
    constexpr size_t kVersionAt = 4 * 8 + 8 + 4;
    EXPECT_EQ(WordAt(section, kVersionAt), 1u);
    EXPECT_EQ(WordAt(section, kVersionAt + 4), 2u) << "entry count";
    EXPECT_EQ(WordAt(section, kVersionAt + 8), 0u) << "first entry index";
    K3MaterialData again;
    ASSERT_EQ(ReadObject(WriteObject(fresh), again), eMetaOp_Succeed);
    ExpectEntry(again.mCompiledData[0], fresh.mCompiledData[0]);
    // The second entry was never filled, and it comes back as a default entry.
    ExpectEntry(again.mCompiledData[1], K3MaterialCompiledData());
}

// Arrays append on a read; a value read twice holds the stream's records once.
TEST_F(K3MaterialDataRead, ReadingAgainReplacesWhatTheValueHeld) {
    K3MaterialData* const data = ReadMaterial("boat_hull.prop");
    ASSERT_NE(data, nullptr);
    const Bytes written = WriteObject(*data);
    // The target is the value the bytes were written from, so it already holds every record that
    // the stream is about to deliver.
    ASSERT_EQ(ReadObject(written, *data), eMetaOp_Succeed);
    // If the read appended to what was there, this would be 4.
    EXPECT_EQ(data->mRuntimeProperties.GetSize(), 2);
    ExpectEntry(data->mCompiledData[0], ScriptHighEntry());
    ExpectEntry(data->mCompiledData[1], ScriptLowEntry());
    // With appended records the tables would shift too: the high entry would have eight
    // parameters, and the last records for rows 0 and 2 would be 7 and 5 instead of 3 and 1.
    ExpectTables(data->mCompiledData[0], kScriptHighProperties, 1);
}

TEST_F(K3MaterialDataRead, CopiesKeepTheStoredDataButNoRunTimeLinks) {
    K3MaterialData* const data = ReadMaterial("boat_hull.prop");
    ASSERT_NE(data, nullptr);
    // Both run-time members get a value other than the one expected in the copy, so the checks
    // below cannot pass on a member that was copied.
    data->mpOwner = mSets.back().get();
    data->mRuntimeLightModel = eMaterialLightModel_Toon;
    const K3MaterialData copy(*data);
    EXPECT_EQ(copy.mpOwner, nullptr);
    EXPECT_EQ(copy.mRuntimeLightModel, eMaterialLightModel_Default);
    EXPECT_EQ(copy.mMaterialName, data->mMaterialName);
    ExpectEntry(copy.mCompiledData[0], ScriptHighEntry());
    ExpectTables(copy.mCompiledData[0], kScriptHighProperties, 1);
    // Comparing the written bytes also covers stored members that have no check of their own
    // above, such as the renames and the flags.
    EXPECT_EQ(WriteObject(const_cast<K3MaterialData&>(copy)), WriteObject(*data));
}

// A set skips a value equal to the one it holds: values that differ only in
// an entry must not compare equal.
TEST_F(K3MaterialDataRead, EquivalenceSeesTheEntries) {
    K3MaterialData* const data = ReadMaterial("boat_hull.prop");
    ASSERT_NE(data, nullptr);
    K3MaterialData copy(*data);
    EXPECT_TRUE(Equivalent(copy, *data));
    // Each case alters one stored value and leaves all counts as they were: the CRC 0x42 becomes
    // 1, FadeColor's offset 8 becomes 9, the program's fourth byte 4 becomes 0. A comparison of
    // sizes alone would miss all of them.
    const struct {
        const char* name;
        void (*change)(K3MaterialData&);
    } cases[] = {
        {"a pass of the second entry", [](K3MaterialData& d) { d.mCompiledData[1].mPasses[0].mMaterialCrc = 1; }},
        {"a parameter offset", [](K3MaterialData& d) { d.mCompiledData[0].mParameters[2].mScalarOffset[1] = 9; }},
        {"the program",
         [](K3MaterialData& d) { static_cast<uint8_t*>(d.mCompiledData[0].mPreShaderBuffer.GetData())[3] = 0; }},
        {"a rename", [](K3MaterialData& d) { d.mRuntimeProperties[0].mRuntimeName = Symbol("other"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so a difference cannot come from the case before. It also
        // needs the copy to have its own program bytes: with a shared buffer the change would show
        // in both values, and they would compare equal.
        K3MaterialData changed(*data);
        c.change(changed);
        EXPECT_FALSE(Equivalent(changed, *data));
    }
}

// K3MaterialParameter as an older compiler stored it: without its nested
// material index.
class ParameterWithoutNestedIndex : public MetaStoredLayout {
public:
    // The test patches this number into the stream's version table and Retrieve matches on it, so
    // the two must use the same constant.
    static constexpr uint32_t kVersionCrc = 0xFEED0001u;
    ParameterWithoutNestedIndex() {
        // Builds the member list from the current description, in its order, and leaves out one
        // member by name. Members added to the parameter later are therefore part of this layout
        // too, and the test's byte offsets would have to follow them.
        for (MetaMemberDescription* m = GetMetaClassDescription<K3MaterialParameter>()->mpFirstMember; m;
             m = m->mpNextMember) {
            if (std::strcmp(m->mpName, "mNestedMaterialIndex") != 0)
                mMembers.push_back({m->mpName, m->mpMemberDesc->mHash.GetCRC(), m->mpMemberDesc->mClassSize,
                                    !(m->mpMemberDesc->mFlags & MetaFlag_NoBlock), nullptr});
        }
    }
    uint32_t GetMemberCount() const override { return uint32_t(mMembers.size()); }
    // The index is not checked; it must be below GetMemberCount.
    MetaStoredMember GetMember(uint32_t index) const override { return mMembers[index]; }

    // Retrieve is static and used as a template argument, so it has no object to ask. The test
    // sets this pointer before it reads.
    static inline const ParameterWithoutNestedIndex* spLayout = nullptr;
    // Answers for one type at one version only and gives null for everything else.
    static const MetaStoredLayout* Retrieve(uint64_t symbol, uint32_t versionCrc) {
        return symbol == GetMetaClassDescription<K3MaterialParameter>()->mHash.GetCRC() && versionCrc == kVersionCrc
            ? spLayout
            : nullptr;
    }

private:
    std::vector<MetaStoredMember> mMembers;
};

template <class T>
void PutAt(Bytes& bytes, size_t at, T value) {
    // Overwrites in place without a bounds check, so the caller makes sure that the value fits.
    // The width written is that of the argument's type: the uint32_t values passed here replace
    // exactly four bytes.
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

TEST_F(K3MaterialDataRead, ParameterOfAnOlderLayoutKeepsTheDefaultNestedIndex) {
    K3MaterialData data;
    // The nested index is 5 so that it can be recognised in the stream and told apart from the
    // default of -1 that the read should leave.
    K3MaterialParameter parameter = Parameter("Shine", 2, 0, 0, 4, -1, 5);
    data.mCompiledData[0].mParameters.PushBack(parameter);
    Bytes file = WriteObject(data);
    ASSERT_FALSE(file.empty());

    // The version table (12-byte rows after the 20-byte head) names the
    // parameter with the older layout's CRC.
    const uint64_t parameterType = GetMetaClassDescription<K3MaterialParameter>()->mHash.GetCRC();
    // The word at 16 counts the rows. A row is an 8-byte type hash followed by a 4-byte CRC, so
    // row 2 starts at 20 + 24 = 44 and its CRC is at 52.
    const uint32_t rows = WordAt(file, 16);
    bool renamed = false;
    for (uint32_t row = 0; row < rows; ++row) {
        uint64_t type = 0;
        std::memcpy(&type, file.data() + 20 + 12 * row, 8);
        if (type == parameterType) {
            PutAt(file, 20 + 12 * row + 8, ParameterWithoutNestedIndex::kVersionCrc);
            renamed = true;
        }
    }
    // If the parameter had no row, its records would be read with the current layout and the test
    // would prove nothing about the older one.
    ASSERT_TRUE(renamed);
    // Take the record's last word out: its array's block and the section shrink.
    const size_t sectionStart = 20 + size_t(rows) * 12;
    const uint64_t name = Symbol("Shine").GetCRC();
    // Looks for the name's 8-byte CRC one byte at a time, starting after the version table. If it
    // is not there, the loop ends near the end of the file and the next ASSERT stops the test.
    size_t record = sectionStart;
    while (record + 8 <= file.size() && std::memcmp(file.data() + record, &name, 8) != 0)
        ++record;
    ASSERT_LT(record + 36, file.size());
    // Name 8 bytes, property type, value type and flags 4 each, two scalar offsets 8, pre-shader
    // offset 4: the nested index is at 32. Finding the 5 there confirms the layout before anything
    // is cut.
    ASSERT_EQ(int32_t(WordAt(file, record + 32)), 5);
    file.erase(file.begin() + std::ptrdiff_t(record + 32), file.begin() + std::ptrdiff_t(record + 36));
    // The array's block size is 8 bytes before its first record, with the count between them,
    // which stays 1. The word at 4 in the head is the section's size. Both lie before the erased
    // bytes, so their offsets are still right after the erase.
    PutAt(file, record - 8, WordAt(file, record - 8) - 4);
    PutAt(file, 4, WordAt(file, 4) - 4);

    ParameterWithoutNestedIndex layout;
    ParameterWithoutNestedIndex::spLayout = &layout;
    StoredLayoutsFrom<&ParameterWithoutNestedIndex::Retrieve> layouts;
    // Held in an optional so that the service can be taken away right after the one read that
    // needs it, before an ASSERT can leave the test.
    std::optional<ScopedService<MetaStoredLayoutService>> installed(std::in_place, layouts);
    K3MaterialData read;
    const int32_t result = ReadObject(file, read);
    installed.reset();

    ASSERT_EQ(result, eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(read.mCompiledData[0].mParameters.GetSize(), 1);
    // The expected record differs from the one written only in the nested index, so every other
    // member must have been read from its proper place.
    parameter.mNestedMaterialIndex = -1;
    EXPECT_TRUE(Same(read.mCompiledData[0].mParameters[0], parameter));
    // The index table is built for a record of the older layout too: property type 2 makes row 2
    // name record 0.
    EXPECT_EQ(read.mCompiledData[0].mPropertyParameterIndex[2], 0);
}

// The fuzzer's seeds, written from the stored layout, all load with their
// records, each entry where its index puts it; they and the saved inputs
// replay through the fuzzer's own code.
class K3MaterialDataFuzz : public K3MaterialDataRead {};

TEST_F(K3MaterialDataFuzz, SeedsAndSavedInputsKeepTheReadersRules) {
    Thread::Initialize();
    for (const MaterialDataFuzz::StoredMaterial& m : MaterialDataFuzz::StoredMaterials()) {
        SCOPED_TRACE(m.mpName);
        const Bytes seed = MaterialDataFuzz::WriteStoredMaterial(m);
        auto data = std::make_unique<K3MaterialData>();
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(seed, *data)) << console.Text();
        EXPECT_EQ(Symbol(m.mpName), data->mMaterialName);
        EXPECT_EQ(Symbol(m.mpRuntimeName), data->mRuntimePropertiesName);
        ASSERT_EQ(int32_t(m.mRenames.size()), data->mRuntimeProperties.GetSize());
        // Compared by position, so a seed must list its renames in the order in which the read
        // leaves them.
        for (size_t i = 0; i < m.mRenames.size(); ++i)
            EXPECT_EQ(Symbol(m.mRenames[i].second), data->mRuntimeProperties[int32_t(i)].mRuntimeName);
        EXPECT_EQ(m.mFlags, data->mFlags.mFlags);
        EXPECT_EQ(m.mVersion, data->mVersion);
        // Only the slots that the seed names are checked, and the stored index is used directly,
        // so it must be 0 or 1. The last parameter's property type is used as a table row further
        // down, so a seed's parameter list has to end with one that names a row.
        for (const MaterialDataFuzz::StoredEntry& stored : m.mEntries) {
            SCOPED_TRACE(stored.mIndex);
            const K3MaterialCompiledData& e = data->mCompiledData[stored.mIndex];
            // The count checks here and below are ASSERTs because each loop after them indexes the
            // read array by the seed's size.
            ASSERT_EQ(int32_t(stored.mParameters.size()), e.mParameters.GetSize());
            for (size_t i = 0; i < stored.mParameters.size(); ++i) {
                EXPECT_EQ(Symbol(stored.mParameters[i].mpName), e.mParameters[int32_t(i)].mName);
                EXPECT_EQ(stored.mParameters[i].mScalarOffsets[1], e.mParameters[int32_t(i)].mScalarOffset[1]);
                EXPECT_EQ(stored.mParameters[i].mNestedIndex, e.mParameters[int32_t(i)].mNestedMaterialIndex);
            }
            ASSERT_EQ(int32_t(stored.mTextures.size()), e.mTextures.GetSize());
            for (size_t i = 0; i < stored.mTextures.size(); ++i) {
                EXPECT_EQ(Symbol(stored.mTextures[i].mpStem), e.mTextures[int32_t(i)].mTextureNameWithoutExtension);
                EXPECT_EQ(stored.mTextures[i].mTextureTypes, e.mTextures[int32_t(i)].mTextureTypes.mWords[0]);
                EXPECT_EQ(stored.mTextures[i].mTextureIndex, e.mTextures[int32_t(i)].mTextureIndex);
            }
            ASSERT_EQ(int32_t(stored.mTransforms.size()), e.mTransforms.GetSize());
            for (size_t i = 0; i < stored.mTransforms.size(); ++i) {
                // The seed keeps a transform's offsets in one flat list. Places 2 and 5 are the
                // first offset's pixel stage and the second pre-shader offset, so a read that
                // slipped by one member is noticed.
                EXPECT_EQ(stored.mTransforms[i].mOffsets[2], e.mTransforms[int32_t(i)].mScalarOffset0[1]);
                EXPECT_EQ(stored.mTransforms[i].mOffsets[5], e.mTransforms[int32_t(i)].mPreShaderScalarOffset1);
            }
            ASSERT_EQ(int32_t(stored.mNestedMaterials.size()), e.mNestedMaterials.GetSize());
            for (size_t i = 0; i < stored.mNestedMaterials.size(); ++i)
                EXPECT_EQ(Symbol(stored.mNestedMaterials[i]),
                          e.mNestedMaterials[int32_t(i)].mhMaterial.GetObjectName());
            ASSERT_EQ(int32_t(stored.mPreShaders.size()), e.mPreShaders.GetSize());
            // Place 3 of a stored pre-shader is its second scalar offset, the 8 in a record such
            // as {3, 0, {-1, 8}}.
            for (size_t i = 0; i < stored.mPreShaders.size(); ++i)
                EXPECT_EQ(stored.mPreShaders[i][3], e.mPreShaders[int32_t(i)].mScalarParameterOffset[1]);
            ASSERT_EQ(int32_t(stored.mStaticParameters.size()), e.mStaticParameters.GetSize());
            for (size_t i = 0; i < stored.mStaticParameters.size(); ++i)
                EXPECT_EQ(Symbol(stored.mStaticParameters[i].first), e.mStaticParameters[int32_t(i)].mName);
            ASSERT_EQ(int32_t(stored.mTextureParams.size()), e.mTextureParams.GetSize());
            for (size_t i = 0; i < stored.mTextureParams.size(); ++i)
                EXPECT_EQ(stored.mTextureParams[i][3], e.mTextureParams[int32_t(i)].mScalarOffset[1]);
            ASSERT_EQ(int32_t(stored.mPasses.size()), e.mPasses.GetSize());
            for (size_t i = 0; i < stored.mPasses.size(); ++i) {
                EXPECT_EQ(stored.mPasses[i].mPassType, e.mPasses[int32_t(i)].mPassType);
                EXPECT_EQ(stored.mPasses[i].mCrc, e.mPasses[int32_t(i)].mMaterialCrc);
            }
            // The order of this list has to match the order of mBits in the seed, since the two
            // are compared by position.
            const BitSetBase<1>* const bits[] = {&e.mMaterialBlendModes, &e.mMaterialPasses, &e.mMaterialChannels,
                                                 &e.mShaderInputs, &e.mOptionalPropertyTypes};
            for (size_t i = 0; i < std::size(bits); ++i)
                EXPECT_EQ(stored.mBits[i], bits[i]->mWords[0]) << "bit set " << i;
            ASSERT_EQ(int32_t(stored.mProgram.size()), e.mPreShaderBuffer.GetSize());
            if (!stored.mProgram.empty())
                EXPECT_EQ(0,
                          std::memcmp(stored.mProgram.data(), e.mPreShaderBuffer.GetData(), stored.mProgram.size()));
            EXPECT_EQ(stored.mFlags, e.mFlags.mFlags);
            // Size 1 is the pixel stage's and size 2 the pre-shader's.
            EXPECT_EQ(stored.mSizes[1], e.mParameterBufferScalarSize[1]);
            EXPECT_EQ(stored.mSizes[2], e.mPreShaderParameterBufferScalarSize);
            // The later of two parameters of one property is the one the table names.
            if (!stored.mParameters.empty())
                EXPECT_EQ(int32_t(stored.mParameters.size()) - 1,
                          e.mPropertyParameterIndex[stored.mParameters.back().mPropertyType]);
        }
        // Runs the same bytes through the function the fuzzer uses, so a seed that loads here but
        // breaks one of the fuzzer's own checks fails in this test.
        EXPECT_TRUE(MaterialDataFuzz::ReadMaterialDataInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "material_data");
    // With an empty list the loop below would pass without replaying anything, for example when
    // the inputs' directory is wrong.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(MaterialDataFuzz::ReadMaterialDataInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace K3MaterialDataTests
