/*
 * Passes four script collections to the script system, one call each, with Http first and
 * NetworkAPI last; each collection comes from a getter of its own.
 */
#include "GameEngine/net/NetScriptLibrary.h"

#include "GameEngine/net/EventLogScriptFunctions.h"
#include "GameEngine/net/HttpScriptFunctions.h"
#include "GameEngine/net/NetworkAPIScriptFunctions.h"
#include "GameEngine/net/SyncFsScriptFunctions.h"
#include "GameEngine/script/ScriptFunctions.h"

void RegisterNetScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Http());
    RegisterScriptCollection(GetScriptCollection_EventLog());
    RegisterScriptCollection(GetScriptCollection_SyncFs());
    RegisterScriptCollection(GetScriptCollection_NetworkAPI());
}
