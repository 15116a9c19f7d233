#include "GameEngine/render/objects/RenderObjectsScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterRenderObjectsScriptFunctions() {}
