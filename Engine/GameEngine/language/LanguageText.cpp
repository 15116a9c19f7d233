/*
 * Reads the language and comment-stripping preferences afresh on each call, so a changed setting
 * counts from the next text, and removes bracketed sections from display texts.
 */
#include "GameEngine/language/LanguageText.h"

#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/services/EnginePreferences.h"

String GetGameLanguage() {
    String language;
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue(SettingKeys::kGameLanguage, language);
    return language;
}

void TextApplySubstitutions(String& text) { text = StripBracketedText(text); }

bool StripsDirectorsComments() {
    static const Symbol kStripComments("Strip director's comments");
    PropertySet* const preferences = ArePreferencesLoaded() ? GetPreferences() : nullptr;
    const bool* const bStrip = preferences ? preferences->FindBoolValue(kStripComments, true) : nullptr;
    // No pointer means no usable setting, which counts as true; only a stored false keeps the
    // brackets.
    return !bStrip || *bStrip;
}

String TextForScripts(const String& text) { return StripsDirectorsComments() ? StripBracketedText(text) : text; }
