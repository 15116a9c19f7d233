-- The Dlg functions that would build or edit nodes answer a fixed result,
-- change nothing and report nothing, whatever dialog and node they name.

local d = "queries.dlog"
local edits = {
    -- function, arguments after the dialog and node, the fixed result
    {"DlgInsertNode", {"after"}, nil},
    {"DlgTextNodeSetText", {"New text"}, nil},
    {"DlgSetJumpData", {"last", "Jump"}, false},
    {"DlgSetChore", {"wave.chore"}, false},
    {"DlgSetBoolRuleCondition", {"rules.prop", "Lamp Lit", true}, false},
    {"DlgNodeSetBoolRuleVisibility", {"rules.prop", "Lamp Lit", true}, false},
    {"DlgNodeSetScriptRuleVisibility", {"return true"}, false},
    {"DlgNodeSetIntRuleVisibility", {"rules.prop", "Count", 3}, false},
    {"DlgNodeSetFloatRuleVisibility", {"rules.prop", "Level", 0.5}, false},
    {"DlgSetNodeName", {"renamed"}, false},
    {"DlgSetScriptText", {"print('x')"}, false},
    {"DlgAddExchangeText", {"KEEPER", "Hello"}, false},
    {"DlgSetTimeCondition", {2.5}, false},
    {"DlgSetSequenceNodeData", {"a", "b"}, false},
    {"DlgSetSequenceNodeConditionalData", {"a", "b"}, false},
    {"DlgSetConditionNodeConditionalData", {"a", "b"}, false},
    {"DlgForceSequenceNodeConditional", {true}, false},
}
local targets = {
    {d, "hello"}, {d, "c1"}, {d, "nobody"}, {"missing.dlog", "hello"}, {5, {}},
}
local rows = {}
for _, e in ipairs(edits) do
    for _, t in ipairs(targets) do
        local args = {t[1], t[2]}
        for i, a in ipairs(e[2]) do args[2 + i] = a end
        args.n = 2 + #e[2]
        rows[#rows + 1] = {e[1], args, e[3] == nil and {n = 1} or {e[3]}}
    end
end
rows[#rows + 1] = {"DlgAddNode", {d, "Text", "new", "hello"}, {n = 1}}
rows[#rows + 1] = {"DlgAddNode", {"missing.dlog"}, {n = 1}}
rows[#rows + 1] = {"DlgSetObjUserPropsValue", {d, "hello", "Mood", "stormy"}, {false}}
rows[#rows + 1] = {"DlgSetNodeIdle", {d, "hello", "idle.chore"}, {false}}
expect_answers(rows)

-- A rename is refused: the node answers to its old name only.
expect_eq(DlgFindNode(d, "hello") ~= nil, true, "the old name")
expect_eq(DlgFindNode(d, "renamed"), nil, "not the new one")
expect_eq(DlgGetObjUserPropsValue(d, "hello", "Mood"), "calm", "the property unchanged")
expect_eq(DlgGetTextNodeText(d, "hello"), "Hello there.", "the text unchanged")
