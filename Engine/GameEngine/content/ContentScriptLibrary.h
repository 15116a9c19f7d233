#pragma once

// Registers this folder's script functions: the resource, location, resource-set, file and bundle functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterContentScriptFunctions();
