#pragma once

// Registers this folder's script functions: the rules functions, the
// Agent functions that reach an agent's animation and the PathAgent family.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterChoresScriptFunctions();
