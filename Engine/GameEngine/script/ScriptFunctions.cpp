// The chain of script-function collections and their registration in the
// engine's state.

#include "GameEngine/script/ScriptFunctions.h"

#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <unordered_map>

namespace {

// Built on first call, so it is ready whenever a registration comes. It holds bare pointers: a
// collection must outlive it, as the static ones of SCRIPT_COLLECTION do.
std::vector<const ScriptCollection*>& Collections() {
    static std::vector<const ScriptCollection*> collections;
    return collections;
}

// Look-ups over every registered entry, rebuilt when collections were added.
struct EntryIndex {
    // Matches no real count, so the first look-up builds the index.
    size_t mBuiltForCount = SIZE_MAX;
    std::unordered_map<lua_CFunction, const char*> mNameOfHandler;
};

const EntryIndex& FunctionIndex() {
    static EntryIndex index;
    const auto& collections = Collections();
    // Collections are only ever appended, so the count alone reveals a change: built at 3, a
    // fourth makes 3 != 4 and all four are indexed anew.
    if (index.mBuiltForCount != collections.size()) {
        index.mNameOfHandler.clear();
        for (const ScriptCollection* c : collections) {
            for (size_t i = 0; i < c->mCount; ++i) {
                const ScriptFunctionReg& f = c->mpFunctions[i];
                // emplace keeps the first name when a handler is listed twice.
                index.mNameOfHandler.emplace(f.mpHandler, f.mpName);
            }
        }
        index.mBuiltForCount = collections.size();
    }
    return index;
}


// Every entry of one collection into the engine's state.
void AddToState(const ScriptCollection& collection) {
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L)
        return;
    if (collection.mpLibraryName) {
        lua_getglobal(L, collection.mpLibraryName);
        // If the global is no table, nothing is added, but the pushed value must still be popped.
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
        // Replaces any global of the same name, so the last one added wins.
        lua_setglobal(L, collection.mpFunctions[i].mpName);
    }
}

}  // namespace

void RegisterScriptCollection(const ScriptCollection& collection) {
    auto& collections = Collections();
    for (const ScriptCollection* c : collections) {
        // Identity is the address; equal names do not count as duplicates.
        if (c == &collection)
            return;
    }
    collections.push_back(&collection);
    // Without a state this does nothing; RegisterAllCollections adds the functions later.
    AddToState(collection);
}

const std::vector<const ScriptCollection*>& GetScriptCollections() { return Collections(); }

const char* FindScriptFunctionName(lua_CFunction handler) {
    const auto& names = FunctionIndex().mNameOfHandler;
    const auto found = names.find(handler);
    return found == names.end() ? nullptr : found->second;
}

namespace ScriptManager {

// Two passes put library functions in before any global, whatever the registration order; within a
// pass that order holds.
void RegisterAllCollections() {
    for (const ScriptCollection* c : Collections()) {
        if (c->mpLibraryName)
            AddToState(*c);
    }
    for (const ScriptCollection* c : Collections()) {
        if (!c->mpLibraryName)
            AddToState(*c);
    }
}

}  // namespace ScriptManager
