#pragma once

// Registers this folder's script functions: the Http and event-log
// functions. Called once at start-up, in layer order; calling it again
// changes nothing.
void RegisterNetScriptFunctions();
