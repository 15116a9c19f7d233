#pragma once

// Registers this folder's script functions: the Style family's translations
// between actors, agents and models. Called once at start-up, in layer
// order; calling it again changes nothing.
void RegisterActingScriptFunctions();
