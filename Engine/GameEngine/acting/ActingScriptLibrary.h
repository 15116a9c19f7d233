#pragma once

// Registers this folder's script functions: the Style family's translations
// between actors, agents and models, and the Idle family's slot defaults.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterActingScriptFunctions();
