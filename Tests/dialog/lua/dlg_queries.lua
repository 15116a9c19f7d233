-- The Dlg functions that read a dialog tree, on queries.dlog:
--   folder "talk": start (output index 3) -> hello (text, line "Hello
--     there.", user key Mood, parent key Tide) -> talk (exchange) -> onward
--     (jump to "last") -> last (text); and ask (a choices node whose choice
--     wc, shown as "Ask about the lamp", heads behind (text) -> remark
--     (script))
--   folder "cut": snipped (text)
--   on no chain: menu (choices: c1 heads reply, c2 is hidden by its script;
--     pre-choices pre-a, pre-b; post-choice post), back (a jump that
--     returns), hidden (a text its visibility script hides), offer (choices:
--     oc waits for input, is shown as "Offer it" and heads answer (text) ->
--     afterword (script)); after offer the dialog lingers
-- The exchange's entries, in order: "Again." and "Ahoy." (KEEPER, voiced),
-- "(sighs)" (MARA, voiced and silent), "Unvoiced." (ABEL).
-- No call may report a script error.

local d = "queries.dlog"

local function id_of(name) return node_id(name) end

-- The id text of a node table, or what else came back.
local function id_in(result)
    if type(result) == "table" then return result["Node ID"] end
    return result
end

local function quietly(what, f)
    local results
    expect_no_report("ScriptError", function() results = table.pack(f()) end, what)
    return table.unpack(results, 1, results.n)
end

local function same_list(got, expected, what)
    expect_eq(type(got), "table", what)
    if type(got) ~= "table" then return end
    expect_eq(#got, #expected, what .. ": count")
    for i = 1, math.max(#got, #expected) do
        expect_eq(got[i], expected[i], what .. ": item " .. i)
    end
end

-- ---- Node tables and links ------------------------------------------------------

local found = DlgFindNode(d, "hello")
expect_eq(found["Node ID"], id_of("hello"), "the id text")
expect_eq(found["NodeID"], id_of("hello"), "twice")
expect_eq(found["Dlog"] ~= nil, true, "the dialog")
expect_eq(found["Type"] ~= nil, true, "the class record's name")
expect_eq(id_in(DlgFindNode(found["Dlog"], found["Node ID"])), id_of("hello"), "its entries name it again")

-- function, node, the node whose table comes back (nil: nil)
local links = {
    {"DlgFindNode", "c1", "c1"},
    {"DlgFindNode", "nobody", nil},
    {"DlgFindNode", "dlg_id: 12345", nil},
    {"DlgNodeGetNextNode", "hello", "talk"},
    {"DlgNodeGetNextNode", "c1", "reply"},
    {"DlgNodeGetNextNode", "c2", nil},          -- heads no chain
    {"DlgNodeGetNextNode", "last", nil},
    {"DlgNodeGetPrevNode", "talk", "hello"},
    {"DlgNodeGetPrevNode", "reply", "c1"},      -- the first node of a choice's chain
    {"DlgNodeGetPrevNode", "start", nil},       -- a folder's chain
    {"DlgNodeGetPrevNode", "c1", nil},          -- a child
    {"DlgNodeGetParentNode", "c1", "menu"},
    {"DlgNodeGetParentNode", "pre-a", "menu"},
    {"DlgNodeGetParentNode", "menu", nil},      -- a node
    {"DlgNodeGetJumpTarget", "onward", "last"},
    {"DlgNodeGetJumpTarget", "last", nil},
    {"DlgEvaluateToNode", "start", "hello"},
}
for _, c in ipairs(links) do
    local what = c[1] .. "(" .. c[2] .. ")"
    local extra = c[1] == "DlgEvaluateToNode" and "Text" or nil
    local got = quietly(what, function() return _G[c[1]](d, c[2], extra) end)
    expect_eq(id_in(got), c[3] and id_of(c[3]) or nil, what)
end
expect_eq(DlgNodeGetPrevNode(d, "reply")["Type"], DlgFindNode(d, "c1")["Type"], "the choice's own table")
expect_eq(DlgNodeGetJumpTarget(d, "onward")["Dlog"] ~= nil, true, "with the target's dialog")

-- ---- Children ------------------------------------------------------------------

local children = quietly("children", function() return DlgNodeGetChildNodes(d, "menu") end)
expect_eq(id_in(children[1]), id_of("c1"), "choices by position")
expect_eq(id_in(children[2]), id_of("c2"), "the hidden one too")
expect_eq(children[3], nil, "the other sets take no positions")
expect_eq(id_in(children.PreChoice), id_of("pre-b"), "the last pre-choice wins")
expect_eq(id_in(children.PostChoice), id_of("post"))

local visible = DlgNodeGetChildNodes(d, "menu", true)
expect_eq(id_in(visible[1]), id_of("c1"))
expect_eq(visible[2], nil, "a hidden choice is left out")
expect_eq(id_in(visible.PreChoice), id_of("pre-b"))
expect_eq(id_in(DlgNodeGetChildNodes(d, "menu", true, "more")[2]), id_of("c2"),
          "the flag counts only as the third of three")

expect_answers({
    {"DlgNodeGetChildNodes", {d, "hello"}, {n = 1}},
    {"DlgNodeGetChildNodes", {d, "c1"}, {n = 1}},
    {"DlgNodeGetChildNodes", {"missing.dlog", "menu"}, {n = 1}},
})

-- ---- Jumps, starts, names, texts -------------------------------------------------

expect_answers({
    {"DlgGetJumpBehavior", {d, "onward"}, {"Jump"}},
    {"DlgGetJumpBehavior", {d, "back"}, {"Return"}},
    {"DlgGetJumpBehavior", {d, "hello"}, {n = 1}},
    {"DlgStartGetOutputIndex", {d, "start"}, {3}},
    {"DlgStartGetOutputIndex", {d, "hello"}, {-1}},
    {"DlgStartGetOutputIndex", {"missing.dlog", "start"}, {-1}},
    {"DlgGetNodeName", {d, "hello"}, {"?anonymous?"}},
    {"DlgGetNodeName", {d, "c1"}, {"?anonymous?"}},
    {"DlgGetNodeName", {d, "nobody"}, {"?anonymous?"}},
    {"DlgGetTextNodeText", {d, "hello"}, {"Hello there."}},
    {"DlgGetTextNodeText", {d, "talk"}, {""}},
    {"DlgGetTextNodeText", {d, "nobody"}, {""}},
    {"DlgExchangeGetChore", {d, "talk"}, {n = 1}},   -- no chore
    {"DlgExchangeGetChore", {d, "hello"}, {n = 1}},
    {"DlgCollectAllNodesInChain", {d, "start"}, {n = 1}},
    {"DlgFindAliases", {d}, {}},
    {"DlgFindAliases", {"missing.dlog"}, {}},
})

-- ---- Chain heads: the folder named "cut" is left out unless asked for ------------

same_list(DlgGetChainHeadNodes(d), {id_of("start"), id_of("ask")}, "every folder but cut")
same_list(DlgGetChainHeadNodes(d, "cut"), {id_of("snipped")}, "only cut")
same_list(DlgGetChainHeadNodes(d, "talk"), {id_of("start"), id_of("ask")}, "only talk")
same_list(DlgGetChainHeadNodes(d, "attic"), {}, "no such folder")
expect_eq(select("#", DlgGetChainHeadNodes("missing.dlog")), 0, "nothing at all without the dialog")

-- ---- Visibility and user properties ---------------------------------------------

expect_answers({
    {"DlgIsObjVisible", {d, "hello"}, {true}},
    {"DlgIsObjVisible", {d, "hidden"}, {false}},
    {"DlgIsObjVisible", {d, "c1"}, {true}},
    {"DlgIsObjVisible", {d, "c2"}, {false}},
    {"DlgIsObjVisible", {d, "nobody"}, {false}},
    {"DlgGetObjUserPropsValue", {d, "hello", "Mood"}, {"calm"}},
    {"DlgGetObjUserPropsValue", {d, "hello", "Tide"}, {"high"}},   -- from the parent
    {"DlgGetObjUserPropsValue", {d, "hello", "Colour"}, {n = 1}},
    {"DlgGetObjUserPropsValue", {d, "hello", ""}, {n = 1}},
    {"DlgGetObjUserPropsValue", {d, "last", "Mood"}, {n = 1}},     -- no user set
    {"DlgGetObjUserPropsValue", {d, "nobody", "Mood"}, {n = 1}},
    {"DlgUserPropIsLocal", {d, "hello", "Mood"}, {true}},
    {"DlgUserPropIsLocal", {d, "hello", "Tide"}, {false}},          -- only the parent holds it
    {"DlgUserPropIsLocal", {d, "last", "Mood"}, {false}},
    {"DlgUserPropIsLocal", {d, "nobody", "Mood"}, {false}},
})

-- ---- Exchange lines: voiced lines in entry order; silent ones when asked ----------

same_list(DlgGetExchangeNodeText(d, "talk"), {"Again.", "Ahoy."}, "voiced, not silent")
same_list(DlgGetExchangeNodeText(d, "talk", true), {"Again.", "Ahoy.", "(sighs)"}, "silent ones too")
same_list(DlgGetExchangeNodeTextIDs(d, "talk"), {"504", "501"}, "line ids as text")
same_list(DlgGetExchangeNodeTextIDs(d, "talk", true), {"504", "501", "502"}, "line ids with silent ones")
same_list(DlgGetExchangeNodeSpeakers(d, "talk"), {"KEEPER", "KEEPER"}, "speakers keep duplicates")
same_list(DlgGetExchangeNodeSpeakers(d, "talk", true), {"KEEPER", "KEEPER"}, "never silent ones")
same_list(DlgGetExchangeNodeSpeakerNames(d, "talk"), {"ABEL", "KEEPER", "MARA"}, "every speaker once, sorted")
same_list(DlgGetExchangeNodeSpeakerNames(d, "hello"), {}, "no exchange: an empty table")
expect_eq(select("#", DlgGetExchangeNodeText(d, "hello")), 0, "nothing at all for another node")
expect_eq(select("#", DlgGetExchangeNodeSpeakers(d, "nobody")), 0)

-- ---- Walks ------------------------------------------------------------------------

local function ids_of(list)
    local ids = {}
    for i, t in ipairs(list or {}) do ids[i] = id_in(t) end
    return ids
end

same_list(ids_of(DlgCollectNodesOfType(d, "start", "Text", false)), {id_of("hello"), id_of("last")},
          "every text the walk reaches, in order")
same_list(ids_of(DlgCollectNodesOfType(d, "wc", "Text", false)), {id_of("behind")},
          "from a choice: its owner entered at the choice")
expect_answers({
    {"DlgCollectNodesOfType", {d, "start", "Storyboard", false}, {n = 1}},
    {"DlgCollectNodesOfType", {d, "start", "no such kind", false}, {n = 1}},
    {"DlgEvaluateToNode", {d, "start", "no such kind", false}, {n = 1}},
    {"DlgEvaluateToNode", {"missing.dlog", "start", "Text", false}, {n = 1}},
})
expect_eq(id_in(DlgEvaluateToNodeMultiType(d, "start", "Jump", "Exchange")), id_of("talk"), "the first of either kind")
expect_eq(id_in(DlgEvaluateToNodeMultiType(d, "wc", "Jump", "Text")), id_of("behind"))

-- Unplayed nodes: visit counts are the runtime state's.
DlgClearRuntimeState()
-- kind, node, depth, expected
local unplayed = {
    {"Text", "start", 0, true},
    {"Text", "start", -1, false},        -- no walk
    {"Text", "ask", 0, false},           -- behind lies behind a choice
    {"Text", "ask", 1, true},
    {"Text", "wc", 0, true},             -- entered at the choice
    {"Storyboard", "start", 3, false},
    {"no such kind", "start", 3, false},
    {"Text", "nobody", 3, false},
    -- A jump that never ran is itself unplayed, and so is what it leads to.
    {"Jump", "onward", 0, true},
    {"Text", "onward", 0, true},
    {"Jump", "back", 0, true},
}
local function check_unplayed(cases, when)
    for _, c in ipairs(cases) do
        local what = when .. ": " .. c[1] .. " after " .. c[2] .. " within " .. c[3]
        expect_eq(quietly(what, function() return DlgObjectLeadsToUnplayedNode(c[1], d, c[2], c[3]) end), c[4], what)
    end
end
check_unplayed(unplayed, "cleared")

-- Playing each text visits it.
for _, text in ipairs({"hello", "last", "behind"}) do
    local id = DlgRun(d, text)
    step_dialogs(1)
    DlgStop(id)
end
check_unplayed({
    {"Text", "start", 0, false},
    {"Text", "ask", 1, false},
    {"Text", "wc", 0, false},
}, "played")
DlgClearRuntimeState()
check_unplayed({{"Text", "start", 0, true}, {"Text", "ask", 1, true}}, "cleared again")

-- Counting walks count what they pass; plain walks do not.
DlgCollectNodesOfType(d, "start", "Text", false)
check_unplayed({{"Text", "start", 0, true}}, "after a plain walk")
DlgCollectNodesOfType(d, "start", "Text", true)
check_unplayed({{"Text", "start", 0, false}}, "after a counting walk")

-- From a choice a running dialog offers, by its input id.
DlgClearRuntimeState()
local offering = DlgRun(d, "offer")
step_dialogs(1)
local offered = DlgGetChoices(offering)[1]
expect_eq(offered and offered["Choice Object ID"], id_of("oc"), "the choice is offered")
local input = offered and offered["Choice ID"] or -1
-- kind, instance, choice, depth, expected
local from_choice = {
    {"Text", offering, input, 0, true},
    {"Text", offering, input, -1, false},
    {"Text", offering, input + 1, 0, false},   -- no such choice
    {"Text", 424242, input, 0, false},         -- no such dialog running
    {"Storyboard", offering, input, 2, false},
    {"no such kind", offering, input, 0, false},
}
for _, c in ipairs(from_choice) do
    local what = "from the choice: " .. c[1] .. " with choice " .. tostring(c[3]) .. " within " .. c[4]
    expect_eq(quietly(what, function() return DlgChoiceLeadsToUnplayedNode(c[1], c[2], c[3], c[4]) end), c[5], what)
end
local played = DlgRun(d, "answer")
step_dialogs(1)
DlgStop(played)
expect_eq(DlgChoiceLeadsToUnplayedNode("Text", offering, input, 0), false, "once its text was played")
DlgStop(offering)

-- ---- Choice presentation ------------------------------------------------------------

local shown = quietly("display props", function() return DlgChoicesGetDisplayProps(d, "ask") end)
expect_eq(type(shown), "table", "a table of choices")
if type(shown) == "table" then
    expect_eq(shown[id_of("wc")] and shown[id_of("wc")]["Choice Display Text"], "Ask about the lamp")
end
local real = DlgChoicesGetDisplayProps(d, "offer")
expect_eq(real and real[id_of("oc")] and real[id_of("oc")]["Choice Display Text"], "Offer it", "a choices node's own")
expect_eq(DlgChoicesGetDisplayProps(d, "menu"), nil, "no choice of menu leads to an action")
expect_answers({
    {"DlgChoicesGetDisplayProps", {d, "hello"}, {n = 1}},
    {"DlgChoicesGetDisplayProps", {d, "wc"}, {n = 1}},
    {"DlgChoicesGetDisplayProps", {"missing.dlog", "ask"}, {n = 1}},
})

-- ---- Agents -------------------------------------------------------------------------

expect_eq(type(DlgGetActorAgentNames(d)), "table")
expect_eq(select("#", DlgGetActorAgentNames("missing.dlog")), 0, "nothing without the dialog")
