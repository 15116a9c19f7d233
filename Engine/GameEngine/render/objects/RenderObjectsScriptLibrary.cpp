/*
 * Hands the Overlay, Mesh and PhotoTexture script collections to the script registry in one call,
 * one after the other in that order.
 */
#include "GameEngine/render/objects/RenderObjectsScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Overlay);
DECLARE_SCRIPT_COLLECTION(Mesh);
DECLARE_SCRIPT_COLLECTION(PhotoTexture);

void RegisterRenderObjectsScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Overlay());
    RegisterScriptCollection(GetScriptCollection_Mesh());
    RegisterScriptCollection(GetScriptCollection_PhotoTexture());
}
