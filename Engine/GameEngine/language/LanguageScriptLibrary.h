#pragma once

// The language layer's script functions, registered at start-up in layer
// order (see script/ScriptFunctions.h).
void RegisterLanguageScriptFunctions();
