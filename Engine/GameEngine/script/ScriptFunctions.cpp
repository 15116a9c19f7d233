// The chain of script-function collections and their registration in the
// engine's state.

#include "GameEngine/script/ScriptFunctions.h"

#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

struct CollectionChain {
    ScriptFunctionCollection* mpFirst = nullptr;
    uint32_t mEntryCount = 0;
};

// Constant-initialised, so registration during static initialisation finds
// it ready whatever the order of the files.
CollectionChain gChain;

// Look-ups over every registered entry, rebuilt when entries were added.
struct EntryIndex {
    uint32_t mBuiltForCount = UINT32_MAX;
    std::unordered_map<lua_CFunction, const char*> mNameOfHandler;
    std::unordered_set<std::string> mNames;
};

const EntryIndex& FunctionIndex() {
    static EntryIndex index;
    if (index.mBuiltForCount != gChain.mEntryCount) {
        index.mNameOfHandler.clear();
        index.mNames.clear();
        for (const ScriptFunctionCollection* c = gChain.mpFirst; c; c = c->mpNext) {
            for (const ScriptFunctionEntry* e = c->mpFirst; e; e = e->mpNext) {
                index.mNameOfHandler.emplace(e->mpHandler, e->mpName);
                if (!c->mpLibraryName)
                    index.mNames.insert(e->mpName);
            }
        }
        index.mBuiltForCount = gChain.mEntryCount;
    }
    return index;
}

bool IsRegisteredGlobal(const char* name) {
    return FunctionIndex().mNames.count(name) != 0;
}

// The stand-in of a function not built yet: a report naming it.
int PendingScriptFunction(lua_State* L) {
    const char* const name = static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* const collection = static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(2)));
    ScriptManager::Report(nullptr, 0, "ScriptError", "%s: %s functions are not available in this build",
                          name, collection);
    lua_settop(L, 0);
    return 0;
}

}  // namespace

void RegisterScriptFunction(ScriptFunctionEntry& entry, ScriptFunctionCollection& collection,
                            lua_CFunction handler, const char* name) {
    entry.mpName = name;
    entry.mpHandler = handler;
    entry.mpNext = collection.mpFirst;
    collection.mpFirst = &entry;
    if (!collection.mbLinked) {
        collection.mpNext = gChain.mpFirst;
        gChain.mpFirst = &collection;
        collection.mbLinked = true;
    }
    ++gChain.mEntryCount;
}

ScriptFunctionCollection* GetFirstScriptFunctionCollection() { return gChain.mpFirst; }

const char* FindScriptFunctionName(lua_CFunction handler) {
    const auto& names = FunctionIndex().mNameOfHandler;
    const auto found = names.find(handler);
    return found == names.end() ? nullptr : found->second;
}

bool IsPendingScriptFunction(const char* name) {
    if (!name || IsRegisteredGlobal(name))
        return false;
    // In a state, what the global holds now decides: scripts may define it.
    if (lua_State* const L = ScriptManager::GetLuaState()) {
        lua_getglobal(L, name);
        const bool standIn = lua_tocfunction(L, -1) == &PendingScriptFunction;
        lua_pop(L, 1);
        return standIn;
    }
    for (const PendingScriptCollection* p = GetPendingScriptCollections(); p->mpCollectionName; ++p) {
        for (const char* const* n = p->mpNames; *n; ++n) {
            if (std::strcmp(*n, name) == 0)
                return true;
        }
    }
    return false;
}

namespace ScriptManager {

void RegisterCollection(ScriptFunctionCollection& collection) {
    lua_State* const L = GetLuaState();
    if (!L)
        return;
    for (const ScriptFunctionEntry* e = collection.mpFirst; e; e = e->mpNext) {
        if (collection.mpLibraryName) {
            lua_getglobal(L, collection.mpLibraryName);
            if (lua_istable(L, -1)) {
                const luaL_Reg functions[] = {{e->mpName, e->mpHandler}, {nullptr, nullptr}};
                luaL_setfuncs(L, functions, 0);
            }
            lua_pop(L, 1);
        } else {
            lua_pushcclosure(L, e->mpHandler, 0);
            lua_setglobal(L, e->mpName);
        }
    }
}

void RegisterPendingCollections() {
    lua_State* const L = GetLuaState();
    if (!L)
        return;
    for (const PendingScriptCollection* p = GetPendingScriptCollections(); p->mpCollectionName; ++p) {
        for (const char* const* n = p->mpNames; *n; ++n) {
            if (IsRegisteredGlobal(*n))
                continue;
            lua_pushlightuserdata(L, const_cast<char*>(*n));
            lua_pushlightuserdata(L, const_cast<char*>(p->mpCollectionName));
            lua_pushcclosure(L, &PendingScriptFunction, 2);
            lua_setglobal(L, *n);
        }
    }
}

}  // namespace ScriptManager
