// The setting-key catalogue: the key texts, the per-language keys and the
// defaults written into the preferences.

#include "PropertyTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/properties/SettingKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SettingKeysTest {

using PropertyTest::PropertyFixture;

// Pairs each constant with its text written out a second time. Values are found through the symbol
// of that text, so a changed letter or blank would separate the key from values already stored
// under it.
TEST(SettingKeys, EachKeyIsTheSymbolOfItsExactText) {
    struct Case {
        // Refers to the catalogue's own constant, so the comparison below is made on that object
        // and not on a copy.
        const Symbol& key;
        const char* text;
    };
    // Irregular spellings, such as the capitals in "LUA System File" or the blanks around the
    // hyphen in "ContextMenu - Text to Function Map", are part of the keys and are not to be
    // tidied up.
    const Case cases[] = {
        {SettingKeys::kGameLanguageDatabase, "Game Language Database"},
        {SettingKeys::kGameLanguage, "Game Language"},
        {SettingKeys::kSystemLanguage, "System Language"},
        {SettingKeys::kDefaultGameLogicProperties, "Default Game Logic Properties"},
        {SettingKeys::kEngineScript, "Engine Script"},
        {SettingKeys::kLuaSystemFile, "LUA System File"},
        {SettingKeys::kEnableSubtitles, "Enable Subtitles"},
        {SettingKeys::kEnableCallbacksForUnchangedKeySets, "Enable Callbacks For Unchanged Key Sets"},
        {SettingKeys::kLangRespectVolumeContribution, "Lang Respect Volume Contribution"},
        {SettingKeys::kFixRecursiveAnimationContribution,
         "Fix Recursive Animation Contribution (set to false before Corvanth)"},
        {SettingKeys::kMirrorNonSkeletalAnimations, "Mirror Non-skeletal Animations"},
        {SettingKeys::kProjectName, "Project Name"},
        {SettingKeys::kProjectScript, "Project Script"},
        {SettingKeys::kToolScript, "Tool Script"},
        {SettingKeys::kRemapAsciiToSmartChars, "Remap some Ascii chars to unicode smart chars"},
        {SettingKeys::kScriptRequestSystemResetHardware, "Script Request System Reset Hardware"},
        {SettingKeys::kUseNewSelectionDialogs, "Use New Selection Dialogs"},
        {SettingKeys::kContextMenuTextToFunctionMap, "ContextMenu - Text to Function Map"},
        {SettingKeys::kScaledFrameBufferEnabled, "Scaled Frame Buffer Enabled"},
        {SettingKeys::kScaledFrameBufferFactor, "Scaled Frame Buffer Factor"},
        {SettingKeys::kSaveGameFile, "Save Game File"},
        {SettingKeys::kSaveGameIcon, "Save Game Icon"},
        {SettingKeys::kSaveGameSize, "Save Game Size"},
        {SettingKeys::kRequireSignIn, "Require Sign In"},
        {SettingKeys::kResetTexture, "Reset Texture"},
        {SettingKeys::kSaveGameTitle, "Save Game Title"},
        {SettingKeys::kSaveGameSubtitle, "Save Game Subtitle"},
        {SettingKeys::kSaveGameDescription, "Save Game Description"},
        {SettingKeys::kExecutionCount, "Execution Count"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, Symbol(c.text)) << c.text;

    // Only the exact text names the key: the parentheses belong to it.
    EXPECT_NE(SettingKeys::kFixRecursiveAnimationContribution, Symbol("Fix Recursive Animation Contribution"));
}

// An index becomes a language name, and the name is added to the key after a blank: 3 gives
// "german" and so "Save Game Title german". English is the exception, its key being the plain one
// without a suffix.
TEST(SettingKeys, LanguageKeysJoinTheKeyAndTheLanguageNameWithABlank) {
    struct Case {
        int32_t index;
        const char* name;
        const char* titleKey;
    };
    // The valid indices run from 0 to 11. The last two rows, 12 and -1, lie just outside at either
    // end and must act as English instead of reading past the names. The numbers are fixed, so a
    // language put in the middle would shift those after it.
    const Case cases[] = {
        {0, "english", "Save Game Title"},
        {1, "french", "Save Game Title french"},
        {2, "italian", "Save Game Title italian"},
        {3, "german", "Save Game Title german"},
        {4, "spanish", "Save Game Title spanish"},
        {5, "japanese", "Save Game Title japanese"},
        {6, "dutch", "Save Game Title dutch"},
        {7, "chinese", "Save Game Title chinese"},
        {8, "korean", "Save Game Title korean"},
        {9, "portuguese", "Save Game Title portuguese"},
        {10, "russian", "Save Game Title russian"},
        {11, "polish", "Save Game Title polish"},
        {12, "english", "Save Game Title"},
        {-1, "english", "Save Game Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_STREQ(SettingKeys::GetLanguageName(c.index), c.name);
        EXPECT_EQ(SettingKeys::LanguageKey(SettingKeys::kSaveGameTitle, c.index), Symbol(c.titleKey));
    }
    // Two other base keys, to show that the suffix is joined to the key passed in and is not tied
    // to the title.
    EXPECT_EQ(SettingKeys::LanguageKey(SettingKeys::kSaveGameDescription, 3), Symbol("Save Game Description german"));
    EXPECT_EQ(SettingKeys::LanguageKey(SettingKeys::kSaveGameSubtitle, 1), Symbol("Save Game Subtitle french"));
}

class SettingKeysInSets : public PropertyFixture {};

// FindLanguageText takes the language's own key if it holds a text that is not empty, then the
// plain key, and returns an empty text when neither helps. Index 3 is German throughout the table.
TEST_F(SettingKeysInSets, ALanguageTextFallsBackToTheKeyAsWritten) {
    const Symbol german("Save Game Title german");
    const Symbol plain = SettingKeys::kSaveGameTitle;
    struct Case {
        const char* name;
        bool bGermanText;       // the German key holds "Titel" (else an int)
        const char* germanText;
        bool bPlain;            // the plain key holds "Title"
        const char* expected;
    };
    // The first row fills both keys, to show that the German text wins. In the third the German
    // key holds the number 5, which must be passed over and not turned into text. The last shows
    // that finding nothing ends in an empty result.
    const Case cases[] = {
        {"the language's own text", true, "Titel", true, "Titel"},
        {"an empty text falls back", true, "", true, "Title"},
        {"a value of another type falls back", false, nullptr, true, "Title"},
        {"nothing to fall back to", true, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each row, since a row may leave the plain key out and must not see the one
        // stored by the row before.
        PropertySet* const set = NewSet();
        if (c.bGermanText)
            set->SetKeyValue<String>(german, String(c.germanText));
        else
            set->SetKeyValue<int32_t>(german, 5);
        if (c.bPlain)
            set->SetKeyValue<String>(plain, String("Title"));
        EXPECT_EQ(SettingKeys::FindLanguageText(*set, plain, 3).ToStdString(), c.expected);
    }

    // The key is found through the parents, and another language's key is
    // never taken.
    const Handle<PropertySet> parent = NewSetHandle();
    // Only the parent gets texts. The child has no keys of its own, so both answers below must
    // come through the parent.
    parent->SetKeyValue<String>(german, String("Titel"));
    parent->SetKeyValue<String>(plain, String("Title"));
    PropertySet* const child = NewSet();
    ASSERT_TRUE(child->AddParent(parent));
    EXPECT_EQ(SettingKeys::FindLanguageText(*child, plain, 3).ToStdString(), "Titel");
    // Index 1 asks for the French key, which neither set holds. The answer is the plain "Title",
    // even though a German text is within reach.
    EXPECT_EQ(SettingKeys::FindLanguageText(*child, plain, 1).ToStdString(), "Title");
}

// Runs the four cases for both settings, which makes eight preference sets. A default is written
// only if neither the preferences nor a parent holds the key, so an inherited value is not hidden
// by a default of the set's own.
TEST_F(SettingKeysInSets, MissingPreferenceDefaultsAreWrittenIntoThePreferencesOnly) {
    struct Case {
        const char* name;
        const char* own;        // the preferences' own value, or null
        const char* inherited;  // the parent's value, or null
        bool bOwnAfter;         // the preferences hold the key themselves afterwards
        const char* seen;       // the value the preferences see afterwards
    };
    // A null in the last column stands for the default of the setting being tested, which lets one
    // table serve both settings.
    const Case cases[] = {
        {"missing everywhere", nullptr, nullptr, true, nullptr},
        {"held by the preferences", "own.langdb", nullptr, true, "own.langdb"},
        {"held by a parent", nullptr, "parent.langdb", false, "parent.langdb"},
        {"an empty value is kept", "", nullptr, true, ""},
    };
    struct Setting {
        const Symbol& key;
        const char* fallback;
    };
    const Setting settings[] = {
        {SettingKeys::kGameLanguageDatabase, "english.langdb"},
        {SettingKeys::kDefaultGameLogicProperties, ""},
    };
    for (const Setting& setting : settings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", default " + setting.fallback);
            // Starts without keys or parents, so the row alone decides what the preferences hold
            // before the call.
            PropertySet* const preferences = NewSet();
            if (c.own)
                preferences->SetKeyValue<String>(setting.key, String(c.own));
            if (c.inherited) {
                // The handle ends with this block, but the set behind it belongs to the fixture
                // and stays alive for the checks below.
                const Handle<PropertySet> parent = NewSetHandle();
                parent->SetKeyValue<String>(setting.key, String(c.inherited));
                ASSERT_TRUE(preferences->AddParent(parent));
            }
            SettingKeys::AddMissingPreferenceDefaults(*preferences);
            // With false the question is limited to the set's own keys: when a parent holds the
            // value the answer must be no, while the read below still finds the value through that
            // parent.
            EXPECT_EQ(preferences->ExistKey(setting.key, false), c.bOwnAfter);
            String seen;
            // The read must succeed in all four cases, because the key now exists either in the
            // preferences or in their parent.
            EXPECT_TRUE(preferences->GetKeyValue<String>(setting.key, seen));
            EXPECT_EQ(seen.ToStdString(), c.seen ? c.seen : setting.fallback);
        }
    }

    // A value of another type counts as present.
    PropertySet* const preferences = NewSet();
    // The default for this key is a text, so a number shows that presence alone counts: the 3 must
    // be left in place and not replaced by a text.
    preferences->SetKeyValue<int32_t>(SettingKeys::kGameLanguageDatabase, 3);
    // This call deals with the language database alone, unlike AddMissingPreferenceDefaults, which
    // also covers the game logic properties.
    SettingKeys::AddMissingLanguageDatabase(*preferences);
    int32_t stored = 0;
    EXPECT_TRUE(preferences->GetKeyValue<int32_t>(SettingKeys::kGameLanguageDatabase, stored));
    EXPECT_EQ(stored, 3);
    // The other default must not have been written along with it. Passing true extends the
    // question to parents, of which this set has none.
    EXPECT_FALSE(preferences->ExistKey(SettingKeys::kDefaultGameLogicProperties, true));
}

} // namespace SettingKeysTest
