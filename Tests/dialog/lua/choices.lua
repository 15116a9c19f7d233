-- The choice functions on probe.dlog: "menu" offers "ask" and "other"
-- (each waiting for input) and "timed" (waiting 5 seconds), then waits;
-- "quiet" offers "plain", which waits for nothing. Selecting "ask" runs
-- its chain; "ask" shows a display text and its chain an icon. No call may
-- report a script error.

local available = {}
function on_choices(id) available[#available + 1] = id end

local function quietly(what, f)
    local results
    expect_no_report("ScriptError", function() results = table.pack(f()) end, what)
    return table.unpack(results, 1, results.n)
end

quietly("callback", function() DlgAddCallbackChoicesAvailable("on_choices") end)

local id = quietly("run", function() return DlgRun("probe.dlog", "menu") end)
assert(id >= 0, "menu runs")
expect_eq(#quietly("before the node", function() return DlgGetChoices(id) end), 0, "nothing offered yet")
step_dialogs(1)
step_dialogs(2)
expect_eq(#available, 1, "choices available once")
expect_eq(available[1], id, "with the execution id")

-- The choices that wait for input, in offering order.
local choices = quietly("get", function() return DlgGetChoices(id) end)
expect_eq(#choices, 2, "input choices")
local names = {"ask", "other"}
for i, choice in ipairs(choices) do
    expect_eq(choice["Choice Object ID"], node_id(names[i]), "object id " .. i)
    expect_eq(type(choice["Choice ID"]), "number", "choice id " .. i)
    expect_eq(choice["First Line"], "", "no exchange: no first line " .. i)
    assert(choice["Dlog"] ~= nil, "dialog " .. i)
    expect_eq(choice["Total"], nil, "no time entries " .. i)
end
assert(choices[1]["Choice ID"] ~= choices[2]["Choice ID"], "each input has its own id")
-- Presentation entries, from the choice and its chain; other keys are not listed.
expect_eq(choices[1]["Choice Display Text"], "Ask about the rocks", "display text")
expect_eq(choices[1]["Choice Icon"], "rocks.d3dtx", "icon from the chain")
expect_eq(choices[1]["Unshown"], nil, "other keys are not listed")
expect_eq(choices[2]["Choice Display Text"], nil, "no display text of its own")

-- The timed list: the time choice alone, with no id of its own.
local timed = quietly("get timed", function() return DlgGetChoices(id, true) end)
expect_eq(#timed, 1, "timed choices")
expect_eq(timed[1]["Choice ID"], -1, "timed choice id")
expect_eq(timed[1]["Choice Object ID"], node_id("timed"), "timed object id")
expect_eq(timed[1]["Total"], 5, "total")
assert(timed[1]["Remaining"] > 0 and timed[1]["Remaining"] <= 5, "remaining within the total")

-- The timed flag counts only as the second of exactly two arguments:
-- arguments, how many choices are listed.
local flag_cases = {
    {{id, n = 1}, 2},
    {{id, false, n = 2}, 2},
    {{id, true, n = 2}, 1},
    {{id, true, true, n = 3}, 2},
    {{id, true, nil, n = 3}, 2},
    {{id, true, "timed", 4, n = 4}, 2},
}
for i, c in ipairs(flag_cases) do
    local listed = quietly("flag case " .. i, function() return DlgGetChoices(table.unpack(c[1], 1, c[1].n)) end)
    expect_eq(#listed, c[2], "flag case " .. i .. ": " .. c[1].n .. " arguments")
end

-- Unknown ids select nothing and list nothing.
quietly("select unknown", function() DlgSelectChoice(id, -12345) end)
quietly("select on no dialog", function() DlgSelectChoice(id + 1000, choices[1]["Choice ID"]) end)
expect_eq(#quietly("no dialog", function() return DlgGetChoices(id + 1000) end), 0, "no dialog: empty")
step_dialogs(2)
expect_eq(#DlgGetChoices(id), 2, "still offered after unknown selections")

-- Selecting "ask" takes it on the next frame and drops the node's choices.
quietly("select", function() DlgSelectChoice(id, choices[1]["Choice ID"]) end)
step_dialogs(1)
expect_eq(#DlgGetChoices(id), 0, "taken: nothing offered")
expect_eq(#DlgGetChoices(id, true), 0, "taken: no timed choice either")
step_dialogs(3)

-- A node whose choices wait for nothing calls no callback.
local quiet = quietly("run quiet", function() return DlgRun("probe.dlog", "quiet") end)
step_dialogs(3)
expect_eq(#available, 1, "no callback without input choices")
quietly("stop", function() DlgStop(quiet, false) end)
