/*
 * Provides the input script registration call, which does nothing when run.
 */
#include "GameEngine/app/input/InputScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterInputScriptFunctions() {}
