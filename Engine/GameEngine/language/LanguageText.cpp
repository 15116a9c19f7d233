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
