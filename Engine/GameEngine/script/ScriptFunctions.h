#pragma once

// Script-function collections: every engine function that scripts can call
// is listed in the collection of its source file, as Lua's own libraries are
// listed in `luaL_Reg` tables, and each folder registers its collections in
// one explicit call made at start-up in layer order (RegisterGeneralScript-
// Functions for this folder). Nothing registers itself: what is registered
// never depends on how the build links or batches files.
//
//     SCRIPT_FUNCTION(ThreadStart) { ... return call.Return(); }  // int (ScriptCall& call)
//     ...
//     SCRIPT_COLLECTION(Thread,                      // once, at the end of the file
//         SCRIPT_ENTRY(ThreadStart),
//         ...)
//
// A function defined and not listed is an unused static function: the build
// refuses it.

#include "GameEngine/script/ScriptCall.h"

#include <cstddef>
#include <cstdint>
#include <vector>

typedef int (*lua_CFunction)(lua_State* L);

struct ScriptFunctionReg {
    const char* mpName;
    lua_CFunction mpHandler;
};

struct ScriptCollection {
    const char* mpCollectionName;
    // Null for collections whose functions become globals; only "table"
    // carries a library name.
    const char* mpLibraryName;
    const ScriptFunctionReg* mpFunctions;
    size_t mCount;
};

// Adds the collection to the registry (once; registering it again changes
// nothing) and, when the engine's state exists, its functions to the state.
void RegisterScriptCollection(const ScriptCollection& collection);
// Every registered collection, in registration order.
const std::vector<const ScriptCollection*>& GetScriptCollections();

// The registered name of a handler, or null (reports name the running
// function with it).
const char* FindScriptFunctionName(lua_CFunction handler);
namespace ScriptManager {
// Puts every registered collection into the engine's state ("table" first;
// state set-up).
void RegisterAllCollections();
}

// The Lua entry of a script function: the call object around the state.
template <int (*Function)(ScriptCall&)>
int ScriptEntry(lua_State* L) {
    ScriptCall call(L);
    return Function(call);
}

#define SCRIPT_FUNCTION(Name) static int ScriptFn_##Name(ScriptCall& call)
#define SCRIPT_ENTRY(Name) ScriptFunctionReg{#Name, &ScriptEntry<&ScriptFn_##Name>}

// The collection of a source file, named for the family ("Thread", "Table",
// "Property"); the library name is null except for "table".
#define SCRIPT_LIBRARY_COLLECTION(Family, Library, ...)                                              \
    const ScriptCollection& GetScriptCollection_##Family() {                                         \
        static const ScriptFunctionReg functions[] = {__VA_ARGS__};                                  \
        static const ScriptCollection collection{#Family, Library, functions,                        \
                                                 sizeof(functions) / sizeof(functions[0])};          \
        return collection;                                                                           \
    }
#define SCRIPT_COLLECTION(Family, ...) SCRIPT_LIBRARY_COLLECTION(Family, nullptr, __VA_ARGS__)
// Declares the collection of another file, for its folder's registration.
#define DECLARE_SCRIPT_COLLECTION(Family) const ScriptCollection& GetScriptCollection_##Family()

