#pragma once

// Registers this folder's script functions: the input, cursor, rollover and joystick functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterInputScriptFunctions();
