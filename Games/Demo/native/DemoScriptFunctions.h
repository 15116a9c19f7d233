#pragma once

// Registers the demo game's own script functions (DemoLog and the save
// bundle's DemoSaveBundle*). The GameEngine executable calls it before the
// engine starts; the engine's library never does.
void RegisterDemoScriptFunctions();
