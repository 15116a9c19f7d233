/*
 * Turns the player's settings into a localisation mask: the language comes from the preferences,
 * the tags from the patch sets that are enabled. Both parts go through LanguageIdFromName, whose 0
 * stands for no language.
 */
#include "GameEngine/content/LocalizePreferences.h"

#include "GameEngine/containers/LocalizationRegistry.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"

#include <map>

void SetLocalizeInfoFromPreferences(LocalizeInfo& info, const LocalizationRegistry& registry,
                                    PropertySet* preferences) {
    info.Clear();
    String language;
    if (preferences && preferences->GetKeyValue<String>(SettingKeys::kGameLanguage, language))
        info.SetLanguage(LanguageIdFromName(Symbol(language)));

    std::map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::GetAll(sets);
    for (const auto& [name, set] : sets) {
        // A set named after a language gets no tag, as the language is set from the preference
        // alone.
        if (!set->IsEnabled() || LanguageIdFromName(name) != 0)
            continue;
        const int32_t index = registry.IndexOf(name);
        if (index >= 0)
            info.SetTag(index, true);
    }
}
