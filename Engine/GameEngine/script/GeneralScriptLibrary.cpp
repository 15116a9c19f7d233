#include "GameEngine/script/GeneralScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Container);
DECLARE_SCRIPT_COLLECTION(Math);
DECLARE_SCRIPT_COLLECTION(Property);
DECLARE_SCRIPT_COLLECTION(Query);
DECLARE_SCRIPT_COLLECTION(Time);

void RegisterGeneralScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Container());
    RegisterScriptCollection(GetScriptCollection_Math());
    RegisterScriptCollection(GetScriptCollection_Property());
    RegisterScriptCollection(GetScriptCollection_Query());
    RegisterScriptCollection(GetScriptCollection_Time());
}
