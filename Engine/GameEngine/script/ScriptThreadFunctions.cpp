// The thread functions (globals) and the table additions (table.find,
// table.contains, table.getn).

#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
