#include "GameEngine/scene/SceneScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterSceneScriptFunctions() {}
