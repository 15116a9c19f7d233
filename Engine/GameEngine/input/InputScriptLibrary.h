#pragma once

// Registers this folder's script functions: the input, cursor and rollover functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterInputScriptFunctions();
