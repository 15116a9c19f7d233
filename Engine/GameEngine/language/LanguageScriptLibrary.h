#pragma once

// Registers this folder's script functions: the Lang and Language families
// over the language databases, the Localization family and the Subtitle
// family. Called once at start-up, in layer order; calling it again changes
// nothing.
void RegisterLanguageScriptFunctions();
