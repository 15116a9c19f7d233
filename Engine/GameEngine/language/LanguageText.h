#pragma once

// What display texts of the language system pass through: the player's game
// language and the markers removed from a line before it is shown.

class String;

// The "Game Language" preference (searched through the preferences'
// parents); empty when it is unset or there are no preferences.
String GetGameLanguage();

// Removes the text's bracketed and braced sections (directions and acting
// commands) and trims it, in place.
void TextApplySubstitutions(String& text);

// The preference "Strip director's comments" (searched through the
// preferences' parents): true unless it is a bool set to false; a missing
// key, another type or preferences not loaded count as true.
bool StripsDirectorsComments();
// The text without its bracketed sections when the preference says so.
String TextForScripts(const String& text);
