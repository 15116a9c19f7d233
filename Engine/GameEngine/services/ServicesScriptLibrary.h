#pragma once

// Registers this folder's script functions: the query, engine-control, system and preference functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterServicesScriptFunctions();
