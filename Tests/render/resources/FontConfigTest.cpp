// Font export settings: what their description stores, what copies keep,
// and their arrays and maps through both meta streams.

#include "../../metastream/MetaStreamFixture.h"
#include "../../support/MetaExpect.h"

#include "GameEngine/render/resources/FontConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

// Apart from pointSize, which the caller picks, these values all differ from the defaults (weight
// 700 against 0, bSuperSampling false against true), so a field that a copy or a read skips shows
// up as its default.
FontConfig Exported(const char* location, const char* name, int32_t pointSize) {
    FontConfig config;
    config.mbEnabled = false;
    config.mGroup = Symbol("group");
    config.mExportLocation = Symbol(location);
    config.mExportName = Symbol(name);
    config.mCreateParams.faceName = "Serif";
    config.mCreateParams.pointSize = pointSize;
    config.mCreateParams.weight = 700;
    config.mCreateParams.outlineThickness = 2;
    config.mCreateParams.bUnfiltered = true;
    config.mCreateParams.bSuperSampling = false;
    config.mCreateParams.pageWidth = 1024;   // not stored
    return config;
}

// Compares the two symbols and the six creation parameters the description lists. mbEnabled,
// mGroup and pageWidth are left to the caller, because a copy keeps them and a stream does not.
void ExpectStoredFieldsEqual(const FontConfig& a, const FontConfig& b) {
    EXPECT_EQ(a.mExportLocation, b.mExportLocation);
    EXPECT_EQ(a.mExportName, b.mExportName);
    EXPECT_EQ(a.mCreateParams.faceName, b.mCreateParams.faceName);
    EXPECT_EQ(a.mCreateParams.pointSize, b.mCreateParams.pointSize);
    EXPECT_EQ(a.mCreateParams.weight, b.mCreateParams.weight);
    EXPECT_EQ(a.mCreateParams.outlineThickness, b.mCreateParams.outlineThickness);
    EXPECT_EQ(a.mCreateParams.bUnfiltered, b.mCreateParams.bUnfiltered);
    EXPECT_EQ(a.mCreateParams.bSuperSampling, b.mCreateParams.bSuperSampling);
}

class FontConfigStream : public MetaStreamFixture {};

TEST(FontConfigDescription, NamesMembersAndDefaults) {
    MetaClassDescription* const description = GetMetaClassDescription<FontConfig>();
    EXPECT_STREQ(description->mpTypeInfoName, "struct FontConfig");
    EXPECT_EQ(description->mClassSize, sizeof(FontConfig));
    using Names = std::vector<std::string>;
    // The lists are compared as ordered vectors, so a reordered member fails as well as a missing
    // one. mbEnabled and mGroup are absent here, which is why the streams skip them.
    EXPECT_EQ(MetaExpect::MemberNames(description), (Names{"mExportLocation", "mExportName", "mCreateParams"}));
    EXPECT_EQ(MetaExpect::MemberNames(GetMetaClassDescription<Font::FontCreateParam>()),
              (Names{"faceName", "pointSize", "weight", "outlineThickness", "bUnfiltered", "bSuperSampling"}));

    // New builds the defaults of the creation parameters, every field.
    const MetaObjectOperations* const ops = description->mpObjectOperations;
    auto* made = static_cast<FontConfig*>(ops->mpNew());
    ASSERT_NE(made, nullptr);
    const Font::FontCreateParam& p = made->mCreateParams;
    EXPECT_TRUE(made->mbEnabled);
    EXPECT_EQ(made->mGroup, Symbol());
    EXPECT_EQ(p.faceName, "");
    // Lined up by index with the expected values below: index 3 is pageWidth and must be 512. A
    // failure prints that index.
    const int32_t ints[] = {p.pointSize, p.weight, p.charSet, p.pageWidth, p.pageHeight,
                            p.outlineThickness, p.paddingX, p.paddingY};
    const int32_t expected[] = {20, 0, 0, 512, 512, 0, 4, 4};
    for (size_t i = 0; i < std::size(ints); ++i)
        EXPECT_EQ(ints[i], expected[i]) << "field " << i;
    EXPECT_TRUE(p.bAntiAliased);
    EXPECT_STREQ(p.pCharacterRanges, "32-126,160-255");
    EXPECT_EQ(p.outlineStyle, 0);
    EXPECT_FALSE(p.bUnfiltered);
    EXPECT_TRUE(p.bSuperSampling);
    ops->mpDelete(made);

    // Null objects and addresses are ignored.
    ops->mpDelete(nullptr);
    // Constructing at a null address hands null back. The copy construction after it has no result
    // to check; it only has to return without touching the address.
    EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
    const FontConfig source;
    ops->mpCopyConstruct(nullptr, &source);
}

TEST(FontConfigCopies, KeepTheUnstoredFields) {
    const FontConfig source = Exported("fonts", "title", 32);
    const MetaObjectOperations* const ops = GetMetaClassDescription<FontConfig>()->mpObjectOperations;
    // Raw bytes with the type's alignment. The copy is built in place, so nothing destroys it
    // automatically and the test must call mpDestroy itself.
    alignas(FontConfig) unsigned char storage[sizeof(FontConfig)];
    ops->mpCopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<FontConfig*>(storage);

    // Through the description, and through an array's set and insert.
    DCArray<FontConfig> array;
    array.DoInsertElement(0, nullptr, &source, GetMetaClassDescription<FontConfig>());
    // Inserting at 0 with no value puts a default setting in front and moves the copy from index 0
    // to 1. Checking array[1] therefore covers the move as well as the insert.
    array.DoInsertElement(0, nullptr, nullptr, nullptr);
    const FontConfig* copies[] = {copy, &array[1]};
    for (const FontConfig* c : copies) {
        EXPECT_FALSE(c->mbEnabled);
        EXPECT_EQ(c->mGroup, Symbol("group"));
        EXPECT_EQ(c->mCreateParams.pageWidth, 1024);
        ExpectStoredFieldsEqual(*c, source);
    }
    // Setting with no value stores a default setting.
    array.DoSetElement(1, nullptr, nullptr, nullptr);
    // This element held the copy named "title" with point size 32, so the default values prove it
    // was overwritten and not left as it was.
    EXPECT_TRUE(array[1].mbEnabled);
    EXPECT_EQ(array[1].mExportName, Symbol());
    EXPECT_EQ(array[1].mCreateParams.pointSize, 20);
    // Ends the copy's life without freeing memory, since the storage belongs to the stack;
    // mpDelete would be wrong here.
    ops->mpDestroy(copy);
}

TEST_F(FontConfigStream, DefaultSettingStoresOnlyDescribedMembers) {
    FontConfig config;
    config.mGroup = Symbol("never written");
    const std::string text = WriteJSON(config);
    ASSERT_FALSE(text.empty()) << console.Text();
    for (const char* name : {"mExportLocation", "mExportName", "mCreateParams", "faceName", "pointSize",
                             "bSuperSampling"})
        EXPECT_NE(text.find(Key(name)), std::string::npos) << name << "\n" << text;
    // An empty symbol is eight zero bytes, "AAAAAAAAAAA=" in Base64.
    for (const char* name : {"mExportLocation", "mExportName"})
        EXPECT_NE(text.find(Member(name) + "\"AAAAAAAAAAA=\""), std::string::npos) << name << "\n" << text;
    // The comma ends the number, so 200 would not match.
    EXPECT_NE(text.find(Member("pointSize") + "20,"), std::string::npos) << text;
    // 512 is the default of both pageWidth and pageHeight, so finding it would mean an undescribed
    // creation parameter was written.
    for (const char* absent : {"never written", "pageWidth", "512", "mbEnabled"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
}

TEST_F(FontConfigStream, MapOfArraysReadsBackThroughBothStreams) {
    Map<int32_t, DCArray<FontConfig>> written;
    written[3].PushBack(Exported("fonts", "title", 32));
    written[3].PushBack(Exported("ui", "body", 12));
    written[-7].PushBack(FontConfig());
    // Indexing alone adds key 9 with an empty array. The map then covers an array of two, an array
    // of one under a negative key, and an empty one.
    written[9];

    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A new map for each form, so entries read through the first stream cannot satisfy the
        // checks on the second.
        Map<int32_t, DCArray<FontConfig>> read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        // Must come before the loop: read[key] adds a key that is missing, which would change the
        // size being compared.
        ASSERT_EQ(read.size(), written.size());
        for (const auto& [key, configs] : written) {
            const DCArray<FontConfig>& back = read[key];
            ASSERT_EQ(back.GetSize(), configs.GetSize()) << key;
            for (int32_t i = 0; i < configs.GetSize(); ++i) {
                ExpectStoredFieldsEqual(back[i], configs[i]);
                // Unstored fields come back as a new element has them.
                EXPECT_TRUE(back[i].mbEnabled);
                // The settings under key 3 were written with the group "group" and a page width of
                // 1024, so an empty group and 512 show that neither value travelled through the
                // stream.
                EXPECT_EQ(back[i].mGroup, Symbol());
                EXPECT_EQ(back[i].mCreateParams.pageWidth, 512);
            }
        }
    }
}

TEST_F(FontConfigStream, ReadingLeavesTheUnstoredFieldsAlone) {
    FontConfig written = Exported("fonts", "title", 32);
    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty()) << console.Text();
    FontConfig read;
    // The target starts with values that are neither the defaults nor, for the group and padding,
    // those of the written setting. A read that reset the object first, or stored too much, would
    // change one of them.
    read.mbEnabled = false;
    read.mGroup = Symbol("kept");
    read.mCreateParams.paddingX = 9;
    ASSERT_EQ(ReadObject(file, read), eMetaOp_Succeed) << console.Text();
    ExpectStoredFieldsEqual(read, written);
    EXPECT_FALSE(read.mbEnabled);
    EXPECT_EQ(read.mGroup, Symbol("kept"));
    EXPECT_EQ(read.mCreateParams.paddingX, 9);
    // The written setting had 1024; 512 is the target's own default, left in place.
    EXPECT_EQ(read.mCreateParams.pageWidth, 512);
}

} // namespace
