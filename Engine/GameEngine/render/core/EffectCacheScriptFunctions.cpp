// The effect cache's debugging function for scripts.

#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/script/ScriptFunctions.h"

// DbgListShaders([pattern]): prints the variant names of the programs the
// effect cache holds, those matching the wildcard pattern when one is given.
SCRIPT_FUNCTION(DbgListShaders) {
    if (K3EffectCache* const cache = GetEffectCache())
        cache->DebugListShaders(call.OptText(1, String()).c_str());
    return call.Return();
}

SCRIPT_COLLECTION(EffectCache,
    SCRIPT_ENTRY(DbgListShaders))
