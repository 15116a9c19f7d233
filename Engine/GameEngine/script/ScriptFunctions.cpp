#include "GameEngine/script/ScriptFunctions.h"

void RegisterScriptFunction(ScriptFunctionEntry& entry, ScriptFunctionCollection& collection,
                            lua_CFunction handler, const char* name) {
    entry.mpName = name;
    entry.mpHandler = handler;
    entry.mpNext = collection.mpFirst;
    collection.mpFirst = &entry;
}
ScriptFunctionCollection* GetFirstScriptFunctionCollection() { return nullptr; }
ScriptFunctionCollection* FindScriptFunctionCollection(const char*) { return nullptr; }
const PendingScriptCollection* GetPendingScriptCollections() {
    static const PendingScriptCollection none[] = {{nullptr, nullptr}};
    return none;
}
namespace ScriptManager {
void RegisterCollection(ScriptFunctionCollection&) {}
void RegisterPendingCollections() {}
}  // namespace ScriptManager
