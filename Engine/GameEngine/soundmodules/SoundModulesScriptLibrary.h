#pragma once

// Registers this folder's script functions: the sound event, sound system,
// sound play, and audio and voice functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterSoundModulesScriptFunctions();
