#include "GameEngine/net/NetScriptLibrary.h"

#include "GameEngine/net/HttpScriptFunctions.h"
#include "GameEngine/script/ScriptFunctions.h"

void RegisterNetScriptFunctions() { RegisterScriptCollection(GetScriptCollection_Http()); }
