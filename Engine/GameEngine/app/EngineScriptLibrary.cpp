/*
 * Gathers the script function registration of the engine's folders behind one call, so start-up
 * depends on a single name. Each folder keeps its own register function, and a new folder's
 * functions are not part of this set until its call is added here.
 */
#include "GameEngine/app/EngineScriptLibrary.h"

#include "GameEngine/acting/ActingScriptLibrary.h"
#include "GameEngine/input/InputScriptLibrary.h"
#include "GameEngine/language/LanguageScriptLibrary.h"
#include "GameEngine/net/NetScriptLibrary.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/content/ContentScriptLibrary.h"
#include "GameEngine/dialog/DialogScriptLibrary.h"
#include "GameEngine/dialog/legacy/LegacyDialogScriptLibrary.h"
#include "GameEngine/language/LanguageScriptLibrary.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"
#include "GameEngine/render/objects/RenderObjectsScriptLibrary.h"
#include "GameEngine/scene/SceneScriptLibrary.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/soundmodules/SoundModulesScriptLibrary.h"
#include "GameEngine/script/ScriptFunctions.h"

// The calls run in a fixed sequence, from the general functions to the input ones. No result is
// examined, so one folder cannot stop those after it by reporting a failure. Keep a new call at
// its folder's place in the layer order.
void RegisterEngineScriptFunctions() {
    RegisterGeneralScriptFunctions();
    RegisterContentScriptFunctions();
    RegisterServicesScriptFunctions();
    RegisterNetScriptFunctions();
    RegisterLanguageScriptFunctions();
    RegisterRenderCoreScriptFunctions();
    RegisterRenderObjectsScriptFunctions();
    RegisterSceneScriptFunctions();
    RegisterSoundModulesScriptFunctions();
    RegisterChoresScriptFunctions();
    RegisterActingScriptFunctions();
    RegisterLegacyDialogScriptFunctions();
    RegisterDialogScriptFunctions();
    RegisterInputScriptFunctions();
}
