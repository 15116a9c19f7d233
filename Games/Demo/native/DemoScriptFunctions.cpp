// The demo game's own script functions: a console line for its story (the
// engine's Print writes nothing in a shipped build), and the save bundle it
// keeps until the engine's save and load functions exist.

#include "Games/Demo/native/DemoScriptFunctions.h"

#include "Games/Demo/native/DemoSaveBundle.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptFunctions.h"

// DemoLog(text): one console line.
SCRIPT_FUNCTION(DemoLog) {
    ConsolePrintf("%s\n", call.GetText(1).c_str());
    return call.Return();
}

// DemoSaveBundleStart(chapter): a bundle saved in the user space with the
// chapter in it, unloaded, and its background load asked for.
SCRIPT_FUNCTION(DemoSaveBundleStart) {
    return call.ReturnBool(DemoSaveBundle::Start(call.GetInt32(1)));
}

// DemoSaveBundleLoaded(): whether the background load has arrived.
SCRIPT_FUNCTION(DemoSaveBundleLoaded) {
    return call.ReturnBool(DemoSaveBundle::IsLoaded());
}

// DemoSaveBundleChapter(): the chapter the loaded bundle holds, or nil.
SCRIPT_FUNCTION(DemoSaveBundleChapter) {
    int32_t chapter = 0;
    if (!DemoSaveBundle::ReadChapter(chapter))
        return call.ReturnNil();
    return call.ReturnInteger(chapter);
}

SCRIPT_COLLECTION(Demo,
    SCRIPT_ENTRY(DemoLog),
    SCRIPT_ENTRY(DemoSaveBundleStart),
    SCRIPT_ENTRY(DemoSaveBundleLoaded),
    SCRIPT_ENTRY(DemoSaveBundleChapter))

void RegisterDemoScriptFunctions() { RegisterScriptCollection(GetScriptCollection_Demo()); }
