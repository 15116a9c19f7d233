// The script functions of families not built yet, by collection. Each name
// answers with a "ScriptError" report until a real function takes it.

#include "GameEngine/script/ScriptFunctions.h"

namespace {

const PendingScriptCollection kPendingCollections[] = {
    {nullptr, nullptr},
};

}  // namespace

const PendingScriptCollection* GetPendingScriptCollections() { return kPendingCollections; }
