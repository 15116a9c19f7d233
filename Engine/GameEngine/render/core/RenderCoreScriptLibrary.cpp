/*
 * Hands this folder's script collections to the script system in a fixed order. A new collection
 * needs a line in both lists: the declaration, and the call that registers it.
 */
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

// These lines provide the GetScriptCollection_ functions called below; the name in brackets
// becomes the end of the function's name.
DECLARE_SCRIPT_COLLECTION(Display);
DECLARE_SCRIPT_COLLECTION(EffectCache);
DECLARE_SCRIPT_COLLECTION(EffectPreload);
DECLARE_SCRIPT_COLLECTION(RenderFeatures);
DECLARE_SCRIPT_COLLECTION(RenderFrame);
DECLARE_SCRIPT_COLLECTION(RenderInert);
DECLARE_SCRIPT_COLLECTION(RenderTargets);
DECLARE_SCRIPT_COLLECTION(Viewport);
DECLARE_SCRIPT_COLLECTION(Window);

void RegisterRenderCoreScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Display());
    RegisterScriptCollection(GetScriptCollection_EffectCache());
    RegisterScriptCollection(GetScriptCollection_EffectPreload());
    RegisterScriptCollection(GetScriptCollection_RenderFeatures());
    RegisterScriptCollection(GetScriptCollection_RenderFrame());
    RegisterScriptCollection(GetScriptCollection_RenderInert());
    RegisterScriptCollection(GetScriptCollection_RenderTargets());
    RegisterScriptCollection(GetScriptCollection_Viewport());
    RegisterScriptCollection(GetScriptCollection_Window());
}
