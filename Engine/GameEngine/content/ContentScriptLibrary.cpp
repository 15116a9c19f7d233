#include "GameEngine/content/ContentScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterContentScriptFunctions() {}
