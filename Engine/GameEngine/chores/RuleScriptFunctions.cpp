// The Rules script functions: rule collections and single rules run from
// scripts.

#include "GameEngine/chores/Rules.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// The collection of argument 1 when it loads; reported otherwise.
Rules* RulesArgument(const ScriptCall& call) {
    Rules* const rules = call.GetHandleOf<Rules>(1).Get();
    if (!rules)
        call.ArgError(1, "not a rule collection that loads");
    return rules;
}

Rule* RuleArgument(const ScriptCall& call) {
    Rule* const rule = ScriptGetRule(call, 1);
    if (!rule)
        call.ArgError(1, "not a rule");
    return rule;
}

} // namespace

// RulesSetActive(rules, flag): true activates the collection, false deactivates it
SCRIPT_FUNCTION(RulesSetActive) {
    Rules* const rules = RulesArgument(call);
    if (rules)
        rules->SetActive(call.ToBool(2));
    return call.Return();
}

// RulesExecute(rules): every rule of the collection, in name order
SCRIPT_FUNCTION(RulesExecute) {
    if (Rules* const rules = RulesArgument(call))
        rules->Execute();
    return call.Return();
}

// RuleExecute(rule): the actions when its conditions hold, else the else-actions
SCRIPT_FUNCTION(RuleExecute) {
    if (Rule* const rule = RuleArgument(call))
        rule->Execute();
    return call.Return();
}

// RuleTestCondition(rule) -> bool; true for anything that is not a rule
SCRIPT_FUNCTION(RuleTestCondition) {
    Rule* const rule = RuleArgument(call);
    return call.ReturnBool(!rule || rule->TestConditions());
}

// RulePerformActions(rule)
SCRIPT_FUNCTION(RulePerformActions) {
    if (Rule* const rule = RuleArgument(call))
        rule->PerformActions();
    return call.Return();
}

// RulesEdit(name): the rule editor belongs to the tool; reads its text only
SCRIPT_FUNCTION(RulesEdit) {
    (void)call.ToDisplayText(1);
    return call.Return();
}

// RulesAddAgentSelectionFilter(category, filter): a tool function; reads its texts only
SCRIPT_FUNCTION(RulesAddAgentSelectionFilter) {
    (void)call.ToDisplayText(1);
    (void)call.ToDisplayText(2);
    return call.Return();
}

SCRIPT_COLLECTION(Rules,
    SCRIPT_ENTRY(RulesSetActive),
    SCRIPT_ENTRY(RulesExecute),
    SCRIPT_ENTRY(RuleExecute),
    SCRIPT_ENTRY(RuleTestCondition),
    SCRIPT_ENTRY(RulePerformActions),
    SCRIPT_ENTRY(RulesEdit),
    SCRIPT_ENTRY(RulesAddAgentSelectionFilter))
