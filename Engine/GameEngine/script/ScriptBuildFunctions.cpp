// Build queries: this runtime is never a tool build, and Print writes nothing.

#include "GameEngine/script/ScriptFunctions.h"

SCRIPT_FUNCTION(IsToolBuild) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsToolBuildRaw) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(Print) { return call.Return(); }

SCRIPT_COLLECTION(Query,
    SCRIPT_ENTRY(IsToolBuild),
    SCRIPT_ENTRY(IsToolBuildRaw),
    SCRIPT_ENTRY(Print))
