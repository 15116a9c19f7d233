#pragma once

// The setting keys the engine reads, each one Symbol made from its text at
// program start. Readers look them up in the preferences set and its parents
// (or in the file named beside the key) and supply the defaults given here.
// Key texts are matched through their Symbols, so spelling, blanks and
// punctuation must be exact. Do not read these during static
// initialisation of another file.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class PropertySet;
class String;

namespace SettingKeys {

// ---- Project keys (preferences and their parents) -------------------------------
extern const Symbol kGameLanguageDatabase;           // String
extern const Symbol kGameLanguage;                   // String, empty when missing
extern const Symbol kSystemLanguage;                 // String, written at start-up
extern const Symbol kDefaultGameLogicProperties;     // String
extern const Symbol kEngineScript;                   // String, run when not empty
extern const Symbol kLuaSystemFile;                  // String, run when not empty
extern const Symbol kEnableSubtitles;                // bool
extern const Symbol kEnableCallbacksForUnchangedKeySets;   // bool
extern const Symbol kLangRespectVolumeContribution;  // bool
extern const Symbol kFixRecursiveAnimationContribution;    // bool
extern const Symbol kMirrorNonSkeletalAnimations;    // bool
extern const Symbol kProjectName;                    // String

// Declared for the project files that hold them; the runtime reads none.
extern const Symbol kProjectScript;
extern const Symbol kToolScript;
extern const Symbol kRemapAsciiToSmartChars;
extern const Symbol kScriptRequestSystemResetHardware;
extern const Symbol kUseNewSelectionDialogs;
extern const Symbol kContextMenuTextToFunctionMap;
extern const Symbol kScaledFrameBufferEnabled;
extern const Symbol kScaledFrameBufferFactor;

constexpr const char* kDefaultLanguageDatabase = "english.langdb";
constexpr bool kDefaultEnableSubtitles = true;

// ---- Platform keys ("platform.prop") ---------------------------------------------
extern const Symbol kSaveGameFile;                   // String
extern const Symbol kSaveGameIcon;                   // String
extern const Symbol kSaveGameSize;                   // int32
extern const Symbol kRequireSignIn;                  // bool
extern const Symbol kResetTexture;                   // Handle<K3Texture>
// Per-language text keys: see LanguageKey.
extern const Symbol kSaveGameTitle;                  // String
extern const Symbol kSaveGameSubtitle;               // String
extern const Symbol kSaveGameDescription;            // String

constexpr const char* kPlatformFileName = "platform.prop";
constexpr const char* kDefaultSaveGameFile = "QBN";
constexpr const char* kDefaultSaveGameIcon = "icon.png";
constexpr int32_t kDefaultSaveGameSize = 64 * 1024 * 1024;
constexpr bool kDefaultRequireSignIn = false;

// ---- Game-logic keys ---------------------------------------------------------------
extern const Symbol kExecutionCount;                 // int32

// Not a key: the item name under which a logic group keeps the item that
// tests or changes the game-logic set.
constexpr const char* kGameLogicItemName = "Game Logic";

// ---- Languages of the per-language keys ---------------------------------------------
constexpr int32_t kLanguageCount = 12;

// "english", "french", "italian", "german", "spanish", "japanese", "dutch",
// "chinese", "korean", "portuguese", "russian", "polish" by index; any other
// index gives "english".
const char* GetLanguageName(int32_t languageIndex);

// The key of one language: language 0 (and any index outside the table) uses
// the key as written, language n the key text, a blank and the language's
// name.
Symbol LanguageKey(Symbol key, int32_t languageIndex);

// The String the set or its parents hold under the language's key when it is
// not empty, else the String under the key as written; empty when neither
// holds one.
String FindLanguageText(PropertySet& set, Symbol key, int32_t languageIndex);

// ---- Defaults written into the preferences -------------------------------------------
// Writes "english.langdb" under "Game Language Database" into the set when
// neither it nor its parents hold the key.
void AddMissingLanguageDatabase(PropertySet& preferences);
// Writes the empty String under "Default Game Logic Properties" into the set
// when neither it nor its parents hold the key.
void AddMissingDefaultGameLogicProperties(PropertySet& preferences);
// Both of the above, as start-up does.
void AddMissingPreferenceDefaults(PropertySet& preferences);

} // namespace SettingKeys
