#pragma once

// What the dialog trees ask of the script layer: a table private to each
// dialog execution, and the node callbacks, called with their arguments as
// values so that no text from a dialog becomes script code. Main thread
// only.

#include "GameEngine/script/LuaRegistryRef.h"

#include <cstdint>

class String;

// A new empty table held by a registry reference; unset when there is no
// script state or it refuses the table.
LuaRegistryRef MakeScriptTableRef();

// Calls the global function with (dialog name, "dlg_id: <node id>",
// execution id, count) in a protected call; its results are dropped. A
// missing function or a Lua error is reported under "ScriptError". False
// when it did not run to its end.
bool CallDlgNodeCallbackFunction(const String& function, const String& dialogName, uint64_t nodeID,
                                 int32_t executionID, int32_t count);
