// The demo game's script functions: a console line from the script, the
// values the demo cannot make otherwise until their script families exist,
// and the tours of the engine's layers, each of which prints what it saw and
// answers whether it held.

#include "GameEngine/app/DemoProperties.h"
#include "GameEngine/app/DemoResources.h"
#include "GameEngine/app/DemoSaveBundle.h"
#include "GameEngine/app/DemoSaveData.h"
#include "GameEngine/app/DemoStreams.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

const char* const kScriptSettingsFile = "demo.prop";

} // namespace

// DemoLog(text): one console line.
SCRIPT_FUNCTION(DemoLog) {
    if (!call.IsString(1)) {
        call.ArgError(1, "not text");
        return call.Return();
    }
    ConsolePrintf("Script: %s\n", call.ToText(1).c_str());
    return call.Return();
}

// DemoVector(x, y, z): a Vector3.
SCRIPT_FUNCTION(DemoVector) {
    return call.ReturnVector3(Vector3(call.ToNumber(1), call.ToNumber(2), call.ToNumber(3)));
}

// DemoSymbol(text): the Symbol of the text.
SCRIPT_FUNCTION(DemoSymbol) {
    return call.ReturnSymbol(call.GetSymbol(1));
}

// DemoSettings(): the game's settings set "demo.prop".
SCRIPT_FUNCTION(DemoSettings) {
    const Handle<PropertySet> settings{Symbol(kScriptSettingsFile)};
    if (!settings.Get()) {
        call.Error("\"%s\" is not loaded", kScriptSettingsFile);
        return call.Return();
    }
    return call.ReturnHandle(settings);
}


// DemoTourStreams(): the boot script read by a job and stored in containers.
SCRIPT_FUNCTION(DemoTourStreams) {
    return call.ReturnBool(DemoStreams::Run(String(EngineProcess::GetGameFolder()) + "_boot.lua"));
}

// DemoTourResources(): what start-up mounted, and the boot script by name.
SCRIPT_FUNCTION(DemoTourResources) {
    return call.ReturnBool(DemoResources::Run());
}

// DemoTourProperties(): property files, a JSON document and key callbacks.
SCRIPT_FUNCTION(DemoTourProperties) {
    return call.ReturnBool(DemoProperties::Run(FrameTimer::GetFrameCounter()));
}

// DemoTourSaveData(): the engine's figures through a JSON meta stream.
SCRIPT_FUNCTION(DemoTourSaveData) {
    Map<String, int> figures;
    figures[String("frames")] = FrameTimer::GetFrameCounter();
    figures[String("heap KiB in use")] = int(EngineHeap::GetBytesInUse() / 1024);
    return call.ReturnBool(DemoSaveData::Run(figures));
}

// DemoSaveBundleStart(): a bundle saved in the user space and unloaded; its
// background load is asked for.
SCRIPT_FUNCTION(DemoSaveBundleStart) {
    return call.ReturnBool(DemoSaveBundle::Start());
}

// DemoSaveBundleLoaded(): whether the background load has arrived.
SCRIPT_FUNCTION(DemoSaveBundleLoaded) {
    return call.ReturnBool(DemoSaveBundle::IsLoaded());
}

// DemoSaveBundleFinish(frames): what came back.
SCRIPT_FUNCTION(DemoSaveBundleFinish) {
    return call.ReturnBool(DemoSaveBundle::Finish(call.ToInt32(1)));
}

SCRIPT_COLLECTION(Demo,
    SCRIPT_ENTRY(DemoLog),
    SCRIPT_ENTRY(DemoVector),
    SCRIPT_ENTRY(DemoSymbol),
    SCRIPT_ENTRY(DemoSettings),
    SCRIPT_ENTRY(DemoTourStreams),
    SCRIPT_ENTRY(DemoTourResources),
    SCRIPT_ENTRY(DemoTourProperties),
    SCRIPT_ENTRY(DemoTourSaveData),
    SCRIPT_ENTRY(DemoSaveBundleStart),
    SCRIPT_ENTRY(DemoSaveBundleLoaded),
    SCRIPT_ENTRY(DemoSaveBundleFinish))

void RegisterDemoScriptFunctions() { RegisterScriptCollection(GetScriptCollection_Demo()); }
