#pragma once

// Registers this folder's script functions: the Http, event-log, SyncFs
// and NetworkAPI functions. Called once at start-up, in layer order;
// calling it again changes nothing.
void RegisterNetScriptFunctions();
