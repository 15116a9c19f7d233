/*
 * Hands every caller the same hook table, built on first call.
 */
#include "GameEngine/script/ScriptHooks.h"

ScriptHooks& GetScriptHooks() {
    static ScriptHooks hooks;
    return hooks;
}
