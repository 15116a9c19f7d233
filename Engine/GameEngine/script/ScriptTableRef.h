#pragma once

// A new empty script table held by a registry reference, for engine objects
// that give scripts a table of their own. Main thread only.

#include "GameEngine/script/LuaRegistryRef.h"

// Unset when there is no script state or it refuses the table.
LuaRegistryRef MakeScriptTableRef();
