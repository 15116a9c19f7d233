#pragma once

// Script-function collections: every engine function that scripts can call is
// a static ScriptFunctionEntry linked into the collection of its source file.
// The entries register themselves during static initialisation; the script
// manager adds every collection to each new Lua state.
//
//     SCRIPT_COLLECTION(Thread);                       // once per file
//     SCRIPT_FUNCTION(Thread, ThreadStart) { ... }     // int (lua_State* L)
//
// A collection whose functions are not built yet is declared pending with
// the names of its functions: calling one of them is a "ScriptError" report
// naming the function, and the script goes on. A real function registered
// under a pending name replaces the pending one.

#include <cstdint>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

struct ScriptFunctionEntry {
    const char* mpName = nullptr;
    lua_CFunction mpHandler = nullptr;
    ScriptFunctionEntry* mpNext = nullptr;
};

struct ScriptFunctionCollection {
    // Null for collections whose functions become globals; only "table"
    // carries a library name.
    const char* mpLibraryName = nullptr;
    const char* mpCollectionName = nullptr;
    ScriptFunctionEntry* mpFirst = nullptr;
    ScriptFunctionCollection* mpNext = nullptr;
    bool mbLinked = false;
};

// Fills the entry and prepends it to the collection (so a collection lists
// its functions last-registered first); links the collection into the
// global chain the first time.
void RegisterScriptFunction(ScriptFunctionEntry& entry, ScriptFunctionCollection& collection,
                            lua_CFunction handler, const char* name);

// The chain of every collection, most recently linked first; made on first use.
ScriptFunctionCollection* GetFirstScriptFunctionCollection();

// A collection that exists only as a list of names: each name answers with a
// "ScriptError" report ("<name>: <collection> functions are not available in
// this build") and returns nothing. `names` is null-terminated and static.
struct PendingScriptCollection {
    const char* mpCollectionName;
    const char* const* mpNames;
};
// The pending collections, ended by an entry with a null name.
const PendingScriptCollection* GetPendingScriptCollections();

// The registered name of a handler, or null (reports name the running
// function with it).
const char* FindScriptFunctionName(lua_CFunction handler);
// True for a name that only a pending collection answers: in the engine's
// state, the global holds the stand-in; without a state, a pending list
// names it and no real function does.
bool IsPendingScriptFunction(const char* name);

namespace ScriptManager {
// Registers every entry of one collection in the engine's state.
void RegisterCollection(ScriptFunctionCollection& collection);
// Registers the pending names that no real function took.
void RegisterPendingCollections();
}

struct ScriptFunctionRegistrar {
    ScriptFunctionRegistrar(ScriptFunctionEntry& entry, ScriptFunctionCollection& collection,
                            lua_CFunction handler, const char* name) {
        RegisterScriptFunction(entry, collection, handler, name);
    }
};

// The collection object of a source file. Collections are named for the
// family ("Thread", "Table", "Property"); the library name is null except for
// "table".
#define SCRIPT_COLLECTION(Family)                                                        \
    ScriptFunctionCollection& GetScriptCollection_##Family() {                           \
        static ScriptFunctionCollection collection{nullptr, #Family, nullptr, nullptr, false}; \
        return collection;                                                               \
    }
#define SCRIPT_LIBRARY_COLLECTION(Family, Library)                                       \
    ScriptFunctionCollection& GetScriptCollection_##Family() {                           \
        static ScriptFunctionCollection collection{Library, #Family, nullptr, nullptr, false}; \
        return collection;                                                               \
    }

// Defines a script function `Name` in the collection of `Family` and
// registers it before main.
#define SCRIPT_FUNCTION(Family, Name)                                                    \
    static int ScriptFn_##Name(lua_State* L);                                            \
    static ScriptFunctionEntry sScriptEntry_##Name;                                      \
    static ScriptFunctionRegistrar sScriptRegistrar_##Name(sScriptEntry_##Name,          \
        GetScriptCollection_##Family(), &ScriptFn_##Name, #Name);                        \
    static int ScriptFn_##Name(lua_State* L)
