#pragma once

// Registers this folder's script functions: the query, engine-control, system,
// preference, text-box, platform-services, install and mail functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterServicesScriptFunctions();
