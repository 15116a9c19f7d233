/*
 * Checks how a localization flag word is built from the language preference and the enabled patch
 * sets. Each case starts from a word with all bits set, runs SetLocalizeInfoFromPreferences and
 * compares the whole result, so stale bits would show. The registry and the patch sets are built
 * once and shared by the cases, while the preferences and the flag word are made anew for each.
 */
#include "GameEngine/content/LocalizePreferences.h"

#include "GameEngine/containers/LocalizationRegistry.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"

#include <gtest/gtest.h>

namespace {

class LocalizePreferences : public testing::Test {
protected:
    // The sets are created with plain new and never deleted by the test, so DestroyAll has to
    // clear them away before another test runs.
    void TearDown() override { ResourcePatchSet::DestroyAll(); }

    static void NewSet(const char* name, bool enabled) {
        ResourcePatchSet* const set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        if (enabled)
            set->GetFlags() |= ResourcePatchSet::eFlag_Enabled;
    }
};

TEST_F(LocalizePreferences, LanguageFromTheSettingAndTagsFromEnabledNonLanguageSets) {
    LocalizationRegistry registry;
    registry.Add(Symbol("unused"));       // 0
    registry.Add(Symbol("dlc_one"));      // 1
    registry.Add(Symbol("disabled"));     // 2
    registry.Add(Symbol("German"));       // 3: a language name, never a tag
    registry.Add(Symbol("dlc_two"));      // 4
    NewSet("dlc_one", true);
    NewSet("disabled", false);
    NewSet("german", true);
    NewSet("dlc_two", true);
    NewSet("unregistered", true);

    struct Case {
        const char* language;    // null: no setting
        uint32_t flags;
    };
    // A tag's bit is 8 plus its registry index: dlc_one at 1 gives bit 9, dlc_two at 4 gives bit
    // 12. Counted as a tag, german would add bit 11. An unknown language leaves the low bits zero.
    const Case cases[] = {
        {"French", 3 | (1u << 9) | (1u << 12)},
        {"klingon", (1u << 9) | (1u << 12)},
        {nullptr, (1u << 9) | (1u << 12)},
    };
    for (const Case& c : cases) {
        PropertySet preferences;
        if (c.language)
            preferences.SetKeyValue<String>(SettingKeys::kGameLanguage, String(c.language));
        LocalizeInfo info;
        info.SetFlags(0xFFFFFFFFu);      // cleared first
        SetLocalizeInfoFromPreferences(info, registry, &preferences);
        EXPECT_EQ(info.GetFlags(), c.flags) << (c.language ? c.language : "none");
    }
    LocalizeInfo info;
    SetLocalizeInfoFromPreferences(info, registry, nullptr);
    EXPECT_EQ(info.GetFlags(), (1u << 9) | (1u << 12));
}

} // namespace
