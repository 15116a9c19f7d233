#pragma once

// Registers this folder's script functions: the rules functions and the
// Agent functions that reach an agent's animation.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterChoresScriptFunctions();
