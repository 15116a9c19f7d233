// The demo game's script functions: a console line from the script, the
// values the demo cannot make otherwise until their script families exist,
// and the tours of the engine's layers, each of which prints what it saw and
// answers whether it held.

#include "GameEngine/app/DemoProperties.h"
#include "GameEngine/app/DemoResources.h"
#include "GameEngine/app/DemoSaveBundle.h"
#include "GameEngine/app/DemoSaveData.h"
#include "GameEngine/app/DemoStreams.h"
#include "GameEngine/app/services/GameEngine.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace {

const char* const kScriptSettingsFile = "demo.prop";

int PushOutcome(lua_State* L, bool bHeld) {
    lua_settop(L, 0);
    lua_pushboolean(L, bHeld ? 1 : 0);
    return 1;
}

} // namespace

LEGACY_SCRIPT_COLLECTION(Demo)

// DemoLog(text): one console line.
LEGACY_SCRIPT_FUNCTION(Demo, DemoLog) {
    if (!ScriptManager::IsString(L, 1)) {
        ScriptManager::ReportScriptError(L, "argument 1 is not text");
        lua_settop(L, 0);
        return 0;
    }
    ConsolePrintf("Script: %s\n", ScriptManager::ToCString(L, 1));
    lua_settop(L, 0);
    return 0;
}

// DemoVector(x, y, z): a Vector3.
LEGACY_SCRIPT_FUNCTION(Demo, DemoVector) {
    const Vector3 value(float(lua_tonumberx(L, 1, nullptr)), float(lua_tonumberx(L, 2, nullptr)),
                        float(lua_tonumberx(L, 3, nullptr)));
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, value);
    return lua_gettop(L);
}

// DemoSymbol(text): the Symbol of the text.
LEGACY_SCRIPT_FUNCTION(Demo, DemoSymbol) {
    const Symbol symbol = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, symbol);
    return lua_gettop(L);
}

// DemoSettings(): the game's settings set "demo.prop".
LEGACY_SCRIPT_FUNCTION(Demo, DemoSettings) {
    lua_settop(L, 0);
    const Handle<PropertySet> settings{Symbol(kScriptSettingsFile)};
    if (!settings.Get()) {
        ScriptManager::ReportScriptError(L, "\"%s\" is not loaded", kScriptSettingsFile);
        return 0;
    }
    ScriptManager::PushHandle(L, settings);
    return lua_gettop(L);
}


// DemoTourStreams(): the boot script read by a job and stored in containers.
LEGACY_SCRIPT_FUNCTION(Demo, DemoTourStreams) {
    return PushOutcome(L, DemoStreams::Run(String(GameEngine::GetGameFolder()) + "_boot.lua"));
}

// DemoTourResources(): what start-up mounted, and the boot script by name.
LEGACY_SCRIPT_FUNCTION(Demo, DemoTourResources) {
    return PushOutcome(L, DemoResources::Run());
}

// DemoTourProperties(): property files, a JSON document and key callbacks.
LEGACY_SCRIPT_FUNCTION(Demo, DemoTourProperties) {
    return PushOutcome(L, DemoProperties::Run(FrameTimer::GetFrameCounter()));
}

// DemoTourSaveData(): the engine's figures through a JSON meta stream.
LEGACY_SCRIPT_FUNCTION(Demo, DemoTourSaveData) {
    Map<String, int> figures;
    figures[String("frames")] = FrameTimer::GetFrameCounter();
    figures[String("heap KiB in use")] = int(EngineHeap::GetBytesInUse() / 1024);
    return PushOutcome(L, DemoSaveData::Run(figures));
}

// DemoSaveBundleStart(): a bundle saved in the user space and unloaded; its
// background load is asked for.
LEGACY_SCRIPT_FUNCTION(Demo, DemoSaveBundleStart) {
    return PushOutcome(L, DemoSaveBundle::Start());
}

// DemoSaveBundleLoaded(): whether the background load has arrived.
LEGACY_SCRIPT_FUNCTION(Demo, DemoSaveBundleLoaded) {
    return PushOutcome(L, DemoSaveBundle::IsLoaded());
}

// DemoSaveBundleFinish(frames): what came back.
LEGACY_SCRIPT_FUNCTION(Demo, DemoSaveBundleFinish) {
    const int32_t frames = int32_t(lua_tonumberx(L, 1, nullptr));
    return PushOutcome(L, DemoSaveBundle::Finish(frames));
}
void RegisterDemoScriptFunctions() {}
