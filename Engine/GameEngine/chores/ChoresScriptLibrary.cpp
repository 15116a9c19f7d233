#include "GameEngine/chores/ChoresScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterChoresScriptFunctions() {}
