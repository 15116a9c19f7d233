/*
 * Pins down the 32-bit word in which LocalizeInfo keeps a language id and its tag bits. Words
 * built with LocalizeMask feed MatchScore, while the setters are checked by reading the whole word
 * back, so a stray bit anywhere shows up. The other tests cover the language name table and the
 * conversion that turns a Symbol into such a word.
 */
#include "GameEngine/meta/LocalizeInfo.h"

#include "GameEngine/meta/MetaOperations.h"

#include "LocalizeMask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScoreCase {
    uint32_t candidate;
    uint32_t wanted;
    int32_t score;
};

TEST(LocalizeInfo, MatchScoreWeighsLanguageAboveSharedTags) {
    // An equal language byte is worth 100, and one shared tag is enough to add the candidate's
    // whole tag count. Tags {0, 3} against {3} give 100 + 2 = 102; against {5} nothing is shared
    // and the score stays 100.
    const ScoreCase cases[] = {
        {LocalizeMask(1, {}), LocalizeMask(1, {}), 100},
        {LocalizeMask(1, {}), LocalizeMask(2, {}), 0},
        {LocalizeMask(2, {0, 3}), LocalizeMask(2, {3}), 102},
        {LocalizeMask(2, {0, 3}), LocalizeMask(2, {5}), 100},
        // Shared tags count every tag of the candidate, even without the language.
        {LocalizeMask(2, {0, 3, 23}), LocalizeMask(1, {23}), 3},
        // Both without language: equal bytes score.
        {LocalizeMask(0, {}), LocalizeMask(0, {}), 100},
        {LocalizeMask(0, {}), LocalizeMask(0, {4}), 100},
        {LocalizeMask(7, {4}), LocalizeMask(0, {}), 0},
    };
    for (const ScoreCase& c : cases) {
        LocalizeInfo info;
        info.SetFlags(c.candidate);
        EXPECT_EQ(info.MatchScore(c.wanted), c.score) << std::hex << c.candidate << " vs " << c.wanted;
    }
}

TEST(LocalizeInfo, TagOperationsNeverTouchTheLanguageByte) {
    LocalizeInfo info;
    EXPECT_EQ(info.GetFlags(), 0u);
    info.SetLanguage(0x1FE);            // only the low byte is kept
    EXPECT_EQ(info.GetLanguage(), 0xFEu);
    info.SetTag(23, true);
    // Tag 23 sits at bit 23 + 8 = 31, so 0x80000000 joins 0xFE.
    EXPECT_EQ(info.GetFlags(), 0x800000FEu);
    info.SetTag(0, true);
    EXPECT_TRUE(info.HasTag(0));
    info.SetTag(0, false);
    EXPECT_FALSE(info.HasTag(0));
    // Indices with no bit are refused rather than shifted out of the word.
    info.SetTag(24, true);
    // Shifted blindly, -1 would land on bit 7, inside the language byte. 0xFE has that bit set, so
    // HasTag(-1) must reject the index and not just test the bit.
    info.SetTag(-1, true);
    EXPECT_FALSE(info.HasTag(24));
    EXPECT_FALSE(info.HasTag(-1));
    EXPECT_EQ(info.GetFlags(), 0x800000FEu);
    info.ClearTags();
    EXPECT_EQ(info.GetFlags(), 0xFEu);
    // The new id replaces the old byte; merging would give 0xFE | 3 = 0xFF.
    info.SetLanguage(3);
    EXPECT_EQ(info.GetFlags(), 3u);
    info.Clear();
    EXPECT_EQ(info.GetFlags(), 0u);
}

TEST(LocalizeInfo, LanguageTableByNameAndId) {
    struct Case {
        const char* name;
        uint32_t id;
    };
    // Case is ignored, but the spelling must match in full: a blank in place of the underscore
    // yields 0, the id for no language.
    const Case cases[] = {
        {"english", 1}, {"English", 1}, {"GERMAN", 2}, {"french", 3}, {"italian", 4}, {"japanese", 5},
        {"korean", 6}, {"polish", 7}, {"russian", 8}, {"czech", 9}, {"spanish", 10}, {"portuguese", 11},
        {"dutch", 12}, {"hungarian", 13}, {"chinese", 14}, {"traditional_chinese", 15},
        {"klingon", 0}, {"", 0}, {"traditional chinese", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIdFromName(Symbol(c.name)), c.id) << c.name;
    EXPECT_EQ(LanguageNameFromId(1), String("english"));
    EXPECT_EQ(LanguageNameFromId(15), String("traditional_chinese"));
    EXPECT_TRUE(LanguageNameFromId(0).empty());
    EXPECT_TRUE(LanguageNameFromId(16).empty());
    std::set<String, String::LessThan> names;
    LanguageNames(names);
    EXPECT_EQ(names.size(), 15u);
    EXPECT_EQ(names.count(String("dutch")), 1u);
}

TEST(LocalizeInfo, DescriptionAndConversionFromASymbol) {
    MetaClassDescription* const description = GetMetaClassDescription<LocalizeInfo>();
    EXPECT_STREQ(description->mpTypeInfoName, "class LocalizeInfo");
    const MetaMemberDescription* const member = description->FindMember("mFlags");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->mpMemberDesc, GetMetaClassDescription<Flags>());

    struct Case {
        const char* name;
        uint32_t flags;
    };
    // An unknown or empty name converts to 1, the id of english, although LanguageIdFromName
    // answers 0 for it.
    const Case cases[] = {{"german", 2}, {"klingon", 1}, {"Spanish", 10}, {"", 1}};
    for (const Case& c : cases) {
        LocalizeInfo info;
        // Starts as 0x805 (language 5, tag 3), so a conversion that kept the old tag would fail.
        info.SetFlags(LocalizeMask(5, {3}));
        const Symbol source(c.name);
        MetaConvertFromRecord record = {&source, GetMetaClassDescription<Symbol>()};
        EXPECT_EQ(PerformMetaOperation(&info, description, nullptr, eMetaOpConvertFrom, MetaOperation_ConvertFrom, &record),
                  eMetaOp_Succeed);
        EXPECT_EQ(info.GetFlags(), c.flags) << c.name;
    }
}

} // namespace
