#pragma once

// Registers this folder's script functions: the Dialog family over the
// legacy dialogs. Called once at start-up, in layer order; calling it again
// changes nothing.
void RegisterLegacyDialogScriptFunctions();
