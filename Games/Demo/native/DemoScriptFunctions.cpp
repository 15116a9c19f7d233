// The demo game's own script function: a console line for its story (the
// engine's Print writes nothing in a shipped build).

#include "Games/Demo/native/DemoScriptFunctions.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptFunctions.h"

// DemoLog(text): one console line.
SCRIPT_FUNCTION(DemoLog) {
    ConsolePrintf("%s\n", call.GetText(1).c_str());
    return call.Return();
}

SCRIPT_COLLECTION(Demo,
    SCRIPT_ENTRY(DemoLog))

void RegisterDemoScriptFunctions() { RegisterScriptCollection(GetScriptCollection_Demo()); }
