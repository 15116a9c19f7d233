-- Wrong arguments of the game-logic and rule functions: what is reported
-- and what little changes. Each case starts with "chapter_one.prop" as the
-- game-logic set's parent (chapter 1); "quest.rules" exists.
local cases = {
    -- what, the call, the report's text (nil: nothing reported)
    {"a table is no set", function() GameLogicSet({}) end, "GameLogicSet: argument 1: names no property set"},
    {"no set", function() GameLogicSet() end, "GameLogicSet: argument 1: names no property set"},
    {"a set that does not load clears the parent", function()
        GameLogicSet("nowhere")
        expect_eq(GameLogicGet()["chapter"], nil)
    end, nil},
    {"an unknown agent changes nothing", function()
        GameLogicSetAgent("nobody")
        expect_eq(GameLogicGet()["chapter"], 1)
    end, "GameLogicSetAgent: no agent is named nobody"},
    {"kept for older scripts", function() GameLogicSetChangedCallback("OnChange") end, nil},
    {"a collection that does not load", function() RulesExecute("missing") end, "RulesExecute"},
    {"a table is no collection", function() RulesSetActive({}, true) end, "RulesSetActive"},
    {"a number is no rule", function() RuleExecute(3) end, "RuleExecute"},
    {"a table is no rule", function() RulePerformActions({}) end, "RulePerformActions"},
    {"a set's handle is no rule", function()
        expect_eq(RuleTestCondition(GameLogicGet()), true)
    end, "RuleTestCondition"},
    {"an edit of a loaded collection", function()
        RulesEdit("quest")
        RulesAddAgentSelectionFilter("a", "b")
    end, nil},
}
for _, row in ipairs(cases) do
    GameLogicSet("chapter_one")
    if row[3] then
        expect_report("ScriptError", row[3], row[2], row[1])
    else
        expect_no_report("ScriptError", row[2], row[1])
    end
end
