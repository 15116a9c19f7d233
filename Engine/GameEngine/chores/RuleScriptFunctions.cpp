// The Rules script functions: rule collections and single rules run from
// scripts.

#include "GameEngine/chores/Rules.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace {

// The collection of argument 1 when it loads; reported otherwise.
Rules* RulesArgument(lua_State* L, const char* function) {
    Rules* const rules = ScriptGetHandle<Rules>(L, 1).Get();
    if (!rules)
        ScriptManager::ReportScriptError(L, "%s: argument 1 is not a rule collection that loads", function);
    return rules;
}

Rule* RuleArgument(lua_State* L, const char* function) {
    const ScriptCall call(L);
    Rule* const rule = ScriptGetRule(call, 1);
    if (!rule)
        ScriptManager::ReportScriptError(L, "%s: argument 1 is not a rule", function);
    return rule;
}

} // namespace

LEGACY_SCRIPT_COLLECTION(Rules)

// RulesSetActive(rules, flag): true activates the collection, false deactivates it
LEGACY_SCRIPT_FUNCTION(Rules, RulesSetActive) {
    Rules* const rules = RulesArgument(L, "RulesSetActive");
    const bool bActive = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (rules)
        rules->SetActive(bActive);
    return 0;
}

// RulesExecute(rules): every rule of the collection, in name order
LEGACY_SCRIPT_FUNCTION(Rules, RulesExecute) {
    Rules* const rules = RulesArgument(L, "RulesExecute");
    lua_settop(L, 0);
    if (rules)
        rules->Execute();
    return 0;
}

// RuleExecute(rule): the actions when its conditions hold, else the else-actions
LEGACY_SCRIPT_FUNCTION(Rules, RuleExecute) {
    Rule* const rule = RuleArgument(L, "RuleExecute");
    lua_settop(L, 0);
    if (rule)
        rule->Execute();
    return 0;
}

// RuleTestCondition(rule) -> bool; true for anything that is not a rule
LEGACY_SCRIPT_FUNCTION(Rules, RuleTestCondition) {
    Rule* const rule = RuleArgument(L, "RuleTestCondition");
    lua_settop(L, 0);
    lua_pushboolean(L, !rule || rule->TestConditions() ? 1 : 0);
    return 1;
}

// RulePerformActions(rule)
LEGACY_SCRIPT_FUNCTION(Rules, RulePerformActions) {
    Rule* const rule = RuleArgument(L, "RulePerformActions");
    lua_settop(L, 0);
    if (rule)
        rule->PerformActions();
    return 0;
}

// RulesEdit(name): the rule editor belongs to the tool; reads its text only
LEGACY_SCRIPT_FUNCTION(Rules, RulesEdit) {
    (void)ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    return 0;
}

// RulesAddAgentSelectionFilter(category, filter): a tool function; reads its texts only
LEGACY_SCRIPT_FUNCTION(Rules, RulesAddAgentSelectionFilter) {
    (void)ScriptManager::ToString(L, 1);
    (void)ScriptManager::ToString(L, 2);
    lua_settop(L, 0);
    return 0;
}
