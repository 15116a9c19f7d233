#pragma once

// Calls between the script runtime's own files.

#include <cstdint>

struct lua_State;

namespace ScriptInternal {

// Metatable fields, set on the table at `tableIndex` during set-up
// (ScriptVector.cpp).
void SetVector3MetaMethods(lua_State* L, int tableIndex);
void SetSymbolMetaMethods(lua_State* L, int tableIndex);

// The replaced math.random / math.randomseed (ScriptManager.cpp).
int MathRandom(lua_State* L);
int MathRandomSeed(lua_State* L);

// The queued-call lock is taken only to swap the list out (ScriptUpdate.cpp).
uint32_t GetQueuedCallCount();
// Lets the next collector step run at once, as if the last one were long
// ago (tests).
void ResetCollectorClock();

// Installs what the script layer hands to the layers below it: the object
// cache's script services, the callback lists' script factory, the property
// sets' script-callback detacher (ScriptObject.cpp).
void InstallObjectHooks();

}  // namespace ScriptInternal
