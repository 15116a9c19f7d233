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

std::vector<const ScriptCollection*>& Collections() {
    static std::vector<const ScriptCollection*> collections;
    return collections;
}

// Look-ups over every registered entry, rebuilt when collections were added.
struct EntryIndex {
    size_t mBuiltForCount = SIZE_MAX;
    std::unordered_map<lua_CFunction, const char*> mNameOfHandler;
    std::unordered_set<std::string> mNames;
};

const EntryIndex& FunctionIndex() {
    static EntryIndex index;
    const auto& collections = Collections();
    if (index.mBuiltForCount != collections.size()) {
        index.mNameOfHandler.clear();
        index.mNames.clear();
        for (const ScriptCollection* c : collections) {
            for (size_t i = 0; i < c->mCount; ++i) {
                const ScriptFunctionReg& f = c->mpFunctions[i];
                index.mNameOfHandler.emplace(f.mpHandler, f.mpName);
                if (!c->mpLibraryName)
                    index.mNames.insert(f.mpName);
            }
        }
        index.mBuiltForCount = collections.size();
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

// Every entry of one collection into the engine's state.
void AddToState(const ScriptCollection& collection) {
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L)
        return;
    if (collection.mpLibraryName) {
        lua_getglobal(L, collection.mpLibraryName);
        const bool bTable = lua_istable(L, -1);
        for (size_t i = 0; bTable && i < collection.mCount; ++i) {
            lua_pushcclosure(L, collection.mpFunctions[i].mpHandler, 0);
            lua_setfield(L, -2, collection.mpFunctions[i].mpName);
        }
        lua_pop(L, 1);
        return;
    }
    for (size_t i = 0; i < collection.mCount; ++i) {
        lua_pushcclosure(L, collection.mpFunctions[i].mpHandler, 0);
        lua_setglobal(L, collection.mpFunctions[i].mpName);
    }
}

}  // namespace

void RegisterScriptCollection(const ScriptCollection& collection) {
    auto& collections = Collections();
    for (const ScriptCollection* c : collections) {
        if (c == &collection)
            return;
    }
    collections.push_back(&collection);
    AddToState(collection);
}

const std::vector<const ScriptCollection*>& GetScriptCollections() { return Collections(); }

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

namespace {

void AddPendingToState() {
    lua_State* const L = ScriptManager::GetLuaState();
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

}  // namespace

namespace ScriptManager {

void RegisterAllCollections() {
    for (const ScriptCollection* c : Collections()) {
        if (c->mpLibraryName)
            AddToState(*c);
    }
    for (const ScriptCollection* c : Collections()) {
        if (!c->mpLibraryName)
            AddToState(*c);
    }
    AddPendingToState();
}

}  // namespace ScriptManager
