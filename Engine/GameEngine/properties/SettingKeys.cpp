/*
 * Defines the setting keys as Symbols built during static initialisation, with the per-language
 * look-ups and preference defaults that use them. A language's text is found by joining key and
 * language name into a new Symbol, with the plain key as second choice. Defaults are written only
 * where neither the set nor its parents hold the key, so values already present stay as they are.
 */
#include "GameEngine/properties/SettingKeys.h"

#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"

namespace SettingKeys {

const Symbol kGameLanguageDatabase("Game Language Database");
const Symbol kGameLanguage("Game Language");
const Symbol kSystemLanguage("System Language");
const Symbol kDefaultGameLogicProperties("Default Game Logic Properties");
const Symbol kEngineScript("Engine Script");
const Symbol kLuaSystemFile("LUA System File");
const Symbol kEnableSubtitles("Enable Subtitles");
const Symbol kEnableCallbacksForUnchangedKeySets("Enable Callbacks For Unchanged Key Sets");
const Symbol kLangRespectVolumeContribution("Lang Respect Volume Contribution");
// The words in brackets are part of the key: changing them makes another Symbol, and values stored
// under this text are no longer found.
const Symbol kFixRecursiveAnimationContribution("Fix Recursive Animation Contribution (set to false before Corvanth)");
const Symbol kMirrorNonSkeletalAnimations("Mirror Non-skeletal Animations");
const Symbol kProjectName("Project Name");

const Symbol kProjectScript("Project Script");
const Symbol kToolScript("Tool Script");
const Symbol kRemapAsciiToSmartChars("Remap some Ascii chars to unicode smart chars");
const Symbol kScriptRequestSystemResetHardware("Script Request System Reset Hardware");
const Symbol kUseNewSelectionDialogs("Use New Selection Dialogs");
const Symbol kContextMenuTextToFunctionMap("ContextMenu - Text to Function Map");
const Symbol kScaledFrameBufferEnabled("Scaled Frame Buffer Enabled");
const Symbol kScaledFrameBufferFactor("Scaled Frame Buffer Factor");

const Symbol kSaveGameFile("Save Game File");
const Symbol kSaveGameIcon("Save Game Icon");
const Symbol kSaveGameSize("Save Game Size");
const Symbol kRequireSignIn("Require Sign In");
const Symbol kResetTexture("Reset Texture");
const Symbol kSaveGameTitle("Save Game Title");
const Symbol kSaveGameSubtitle("Save Game Subtitle");
const Symbol kSaveGameDescription("Save Game Description");

const Symbol kExecutionCount("Execution Count");

namespace {

// The names become part of key texts through LanguageKey, so respelling or reordering them
// detaches texts already stored under those keys.
constexpr const char* kLanguageNames[kLanguageCount] = {
    "english", "french", "italian", "german",  "spanish",    "japanese",
    "dutch",   "chinese", "korean", "portuguese", "russian", "polish",
};

bool IsLanguageIndex(int32_t index) { return index >= 0 && index < kLanguageCount; }

// The String held under the key in the set or its parents; null otherwise.
const String* FindText(PropertySet& set, Symbol key) { return set.FindKeyValueAs<String>(key, 1); }

void AddMissingText(PropertySet& preferences, Symbol key, const char* value) {
    // The search includes the parents, so a default written here cannot hide a parent's value.
    if (!preferences.ExistKey(key, true))
        preferences.SetKeyValue<String>(key, String(value));
}

} // namespace

const char* GetLanguageName(int32_t languageIndex) {
    // Index 3 gives "german"; -1 and 12 both give entry 0.
    return kLanguageNames[IsLanguageIndex(languageIndex) ? languageIndex : 0];
}

Symbol LanguageKey(Symbol key, int32_t languageIndex) {
    if (languageIndex <= 0 || !IsLanguageIndex(languageIndex))
        return key;
    // Language 3 turns "Save Game Title" into "Save Game Title german".
    return key.Concat(" ").Concat(kLanguageNames[languageIndex]);
}

String FindLanguageText(PropertySet& set, Symbol key, int32_t languageIndex) {
    const String* text = FindText(set, LanguageKey(key, languageIndex));
    // An empty text counts as missing, so a blank translation still yields the plain key's text.
    if (!text || text->empty())
        text = FindText(set, key);
    // Returned as a copy, so the caller does not depend on the set keeping its value.
    return text ? *text : String();
}

void AddMissingLanguageDatabase(PropertySet& preferences) {
    AddMissingText(preferences, kGameLanguageDatabase, kDefaultLanguageDatabase);
}

void AddMissingDefaultGameLogicProperties(PropertySet& preferences) {
    AddMissingText(preferences, kDefaultGameLogicProperties, "");
}

void AddMissingPreferenceDefaults(PropertySet& preferences) {
    AddMissingLanguageDatabase(preferences);
    AddMissingDefaultGameLogicProperties(preferences);
}

} // namespace SettingKeys
