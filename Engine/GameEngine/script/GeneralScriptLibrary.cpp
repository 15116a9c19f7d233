/*
 * Gathers the general script collections and registers them one after another. Each declared
 * getter belongs to a collection defined elsewhere with SCRIPT_COLLECTION, as
 * ContainerScriptFunctions.cpp does for Container. A new collection needs both a declaration and a
 * registration call here, as its functions are not registered by the declaration alone.
 */
#include "GameEngine/script/GeneralScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Container);
DECLARE_SCRIPT_COLLECTION(Math);
DECLARE_SCRIPT_COLLECTION(Property);
DECLARE_SCRIPT_COLLECTION(Query);
DECLARE_SCRIPT_COLLECTION(Time);
DECLARE_SCRIPT_COLLECTION(Text);
DECLARE_SCRIPT_COLLECTION(Thread);
DECLARE_SCRIPT_COLLECTION(Table);
DECLARE_SCRIPT_COLLECTION(EngineHooks);
DECLARE_SCRIPT_COLLECTION(ScriptControl);

void RegisterGeneralScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Container());
    RegisterScriptCollection(GetScriptCollection_Math());
    RegisterScriptCollection(GetScriptCollection_Property());
    RegisterScriptCollection(GetScriptCollection_Query());
    RegisterScriptCollection(GetScriptCollection_Time());
    RegisterScriptCollection(GetScriptCollection_Text());
    RegisterScriptCollection(GetScriptCollection_Thread());
    RegisterScriptCollection(GetScriptCollection_Table());
    RegisterScriptCollection(GetScriptCollection_EngineHooks());
    RegisterScriptCollection(GetScriptCollection_ScriptControl());
}
