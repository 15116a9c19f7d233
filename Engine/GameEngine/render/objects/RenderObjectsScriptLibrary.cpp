#include "GameEngine/render/objects/RenderObjectsScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Overlay);

void RegisterRenderObjectsScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Overlay());
}
