#pragma once

// Registers every script function of the engine, folder by folder in layer
// order: what a game's scripts can call. Start-up calls it before the
// engine's state is built; calling it again changes nothing.
void RegisterEngineScriptFunctions();
