-- The Dlg functions that read and (do not) edit dialog trees, given
-- hostile values on queries.dlog's real nodes: each kind in each position
-- the function reads, the others good. None may raise or report; what
-- names nothing answers as not found. Beside the nodes of dlg_queries.lua,
-- circle is a menu whose one choice cc heads round (text) -> again (a jump
-- back to circle).

local d = "queries.dlog"

local kinds = {
    {"none"}, {"nil", nil}, {"number", 7}, {"text", "seven"}, {"table", {}}, {"3e38", 3e38},
    {"math.huge", math.huge}, {"-math.huge", -math.huge}, {"0/0", 0 / 0}, {"empty text", ""},
}

-- function, then its good arguments
local calls = {
    {"DlgFindNode", d, "hello"},
    {"DlgNodeGetNextNode", d, "c1"},
    {"DlgNodeGetPrevNode", d, "reply"},
    {"DlgNodeGetParentNode", d, "c1"},
    {"DlgNodeGetChildNodes", d, "menu", true},
    {"DlgNodeGetJumpTarget", d, "onward"},
    {"DlgGetJumpBehavior", d, "back"},
    {"DlgStartGetOutputIndex", d, "start"},
    {"DlgObjectLeadsToUnplayedNode", "Storyboard", d, "circle", 3},
    {"DlgChoiceLeadsToUnplayedNode", "Text", 1, 1, 2},
    {"DlgEvaluateToNode", d, "start", "Text", true},
    {"DlgEvaluateToNodeMultiType", d, "start", "Jump", "Exchange"},
    {"DlgCollectNodesOfType", d, "wc", "Text", false},
    {"DlgCollectAllNodesInChain", d, "start"},
    {"DlgGetChainHeadNodes", d, "talk"},
    {"DlgGetNodeName", d, "hello"},
    {"DlgIsObjVisible", d, "c2"},
    {"DlgGetObjUserPropsValue", d, "hello", "Tide"},
    {"DlgUserPropIsLocal", d, "hello", "Mood"},
    {"DlgGetTextNodeText", d, "hello"},
    {"DlgExchangeGetChore", d, "talk"},
    {"DlgGetExchangeNodeText", d, "talk", true},
    {"DlgGetExchangeNodeTextIDs", d, "talk", false},
    {"DlgGetExchangeNodeSpeakers", d, "talk"},
    {"DlgGetExchangeNodeSpeakerNames", d, "talk"},
    {"DlgChoicesGetDisplayProps", d, "ask"},
    {"DlgFindAliases", d},
    {"DlgGetActorAgentNames", d, true},
    {"DlgAddNode", d, "Text", "new", "hello"},
    {"DlgInsertNode", d, "hello", "after"},
    {"DlgTextNodeSetText", d, "hello", "New text"},
    {"DlgSetJumpData", d, "onward", "last", "Jump"},
    {"DlgSetChore", d, "talk", "wave.chore"},
    {"DlgSetBoolRuleCondition", d, "hello", "rules.prop", "Lamp Lit", true},
    {"DlgNodeSetBoolRuleVisibility", d, "hello", "rules.prop", "Lamp Lit", true},
    {"DlgNodeSetScriptRuleVisibility", d, "hello", "return true"},
    {"DlgNodeSetIntRuleVisibility", d, "hello", "rules.prop", "Count", 3},
    {"DlgNodeSetFloatRuleVisibility", d, "hello", "rules.prop", "Level", 0.5},
    {"DlgSetNodeName", d, "hello", "renamed"},
    {"DlgSetScriptText", d, "remark", "print('x')"},
    {"DlgAddExchangeText", d, "talk", "KEEPER", "Hello"},
    {"DlgSetTimeCondition", d, "hello", 2.5},
    {"DlgSetSequenceNodeData", d, "hello", "a", "b"},
    {"DlgSetSequenceNodeConditionalData", d, "hello", "a", "b"},
    {"DlgSetConditionNodeConditionalData", d, "hello", "a", "b"},
    {"DlgForceSequenceNodeConditional", d, "hello", true},
    {"DlgSetObjUserPropsValue", d, "hello", "Mood", "stormy"},
    {"DlgSetNodeIdle", d, "hello", "idle.chore"},
}

-- A running dialog offering circle's choice gives the choice version a
-- real instance and input id.
local offering = DlgRun(d, "offer")
step_dialogs(1)
local offered = DlgGetChoices(offering)[1]
expect_eq(offered ~= nil, true, "the offer is made")
calls[10][3], calls[10][4] = offering, offered and offered["Choice ID"] or -1

local function quiet_call(what, fn, count, args)
    expect_no_report("ScriptError", function()
        local ok, message = pcall(fn, table.unpack(args, 1, count))
        expect_eq(ok, true, what .. " raises no error: " .. tostring(message))
    end, what)
end

for _, c in ipairs(calls) do
    local fn = _G[c[1]]
    local good = {table.unpack(c, 2)}
    quiet_call(c[1] .. " with good arguments", fn, #good, good)
    for position = 1, #good do
        for _, kind in ipairs(kinds) do
            local args = {table.unpack(good)}
            local count = #good
            if kind[1] == "none" then count = position - 1 else args[position] = kind[2] end
            quiet_call(c[1] .. " given " .. kind[1] .. " as argument " .. position, fn, count, args)
        end
    end
end

-- What is no depth takes no walk; a number's text is a number. The walk
-- from start reaches unplayed texts at once.
DlgClearRuntimeState()
local depths = {
    {0, true}, {"0", true}, {3e38, true}, {math.huge, true}, {-math.huge, false},
    {nil, false}, {"seven", false}, {{}, false}, {0 / 0, false}, {"", false},
}
for _, c in ipairs(depths) do
    local what = "a walk within " .. tostring(c[1])
    expect_eq(DlgObjectLeadsToUnplayedNode("Text", d, "start", c[1]), c[2], what)
    expect_eq(DlgChoiceLeadsToUnplayedNode("Text", offering, offered and offered["Choice ID"], c[1]), c[2],
              "from the choice: " .. what)
end
expect_eq(DlgObjectLeadsToUnplayedNode("Text", d, "start"), false, "no depth at all")

-- Round and round the menu: a kind no node has is looked for behind every
-- turn the depth allows, and the answer comes back; a text behind the
-- choice is found however deep the look.
for _, depth in ipairs({1, 40, 2147483647, 3e38, math.huge}) do
    expect_eq(DlgObjectLeadsToUnplayedNode("Storyboard", d, "circle", depth), false, "no storyboard within " .. depth)
    expect_eq(DlgObjectLeadsToUnplayedNode("Text", d, "circle", depth), true, "the text within " .. depth)
end
DlgStop(offering)
