#pragma once

// The localisation mask the player's settings ask for.

class LocalizationRegistry;
class LocalizeInfo;
class PropertySet;

// Clears info, sets its language from the "Game Language" preference (none
// when it names no language or preferences is null), then sets the tag of
// every enabled patch set whose name is no language name; sets whose name has
// no index in the registry are skipped.
void SetLocalizeInfoFromPreferences(LocalizeInfo& info, const LocalizationRegistry& registry,
                                    PropertySet* preferences);
