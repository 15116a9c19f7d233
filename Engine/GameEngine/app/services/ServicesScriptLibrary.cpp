/*
 * Defines a registration function that does nothing when it is called.
 */
#include "GameEngine/app/services/ServicesScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterServicesScriptFunctions() {}
