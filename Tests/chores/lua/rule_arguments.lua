-- The Rules functions as a game calls them: what each reads as a rule or a
-- rule collection, what it answers, and what it reports for anything else.
-- Globals of the test: quest (the handle of a loaded, empty collection),
-- rule (a rule outside any game-logic set) and story (a property set's
-- handle).

local function check(text, call)
    if text then
        expect_report("ScriptError", text, call)
    else
        expect_no_report("ScriptError", call)
    end
end

-- call, the number of results, the ScriptError it reports (nil: none)
local cases = {
    {function() return RulesSetActive(quest, true) end, 0},
    {function() return RulesExecute("quest") end, 0},
    {function() return RulesExecute("quest.rules") end, 0},
    {function() return RulesExecute("missing") end, 0, "RulesExecute: argument 1: not a rule collection that loads"},
    {function() return RulesSetActive({}, true) end, 0, "RulesSetActive: argument 1: not a rule collection that loads"},
    {function() return RuleExecute(rule) end, 0},
    {function() return RulePerformActions(rule) end, 0},
    {function() return RuleExecute(3) end, 0, "RuleExecute: argument 1: not a rule"},
    {function() return RulePerformActions({}) end, 0, "RulePerformActions: argument 1: not a rule"},
    {function() return RuleExecute(story) end, 0, "RuleExecute: argument 1: the handle is not a rule"},
    {function() return RuleTestCondition(story) end, 1, "RuleTestCondition: argument 1: not a rule"},
    {function() return RuleTestCondition() end, 1, "RuleTestCondition: argument 1: not a rule"},
    {function() return RulesEdit("quest") end, 0},
    {function() return RulesAddAgentSelectionFilter("a", "b") end, 0},
}
for i, c in ipairs(cases) do
    check(c[3], function() expect_eq(select('#', c[1]()), c[2], "results of row " .. i) end)
end

-- A rule outside a game-logic set fails its test; anything that is not a
-- rule passes.
expect_eq(RuleTestCondition(rule), false, "a rule is read as a rule")
check("not a rule", function() expect_eq(RuleTestCondition(3), true) end)
check("the handle is not a rule", function() expect_eq(RuleTestCondition(story), true) end)
