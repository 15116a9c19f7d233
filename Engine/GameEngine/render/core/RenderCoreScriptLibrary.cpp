#include "GameEngine/render/core/RenderCoreScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterRenderCoreScriptFunctions() {}
