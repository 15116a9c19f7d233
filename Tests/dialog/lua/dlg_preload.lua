-- DlgPreload on probe.dlog, whose preload data lists for the nodes
-- "greeting", "farewell" and "later" the resources "<node>-<n>.prop" first
-- used at 0, 1.5 and 3 s, and for the choice "ask" one resource.
-- queued(name) answers when a queued resource is wanted (seconds from now)
-- and the load's priority, or nil when nothing asked for it.

-- expected: per resource number 0..2 {wanted, priority}, or false
local function expect_queued(node, expected, what)
    for n = 0, 2 do
        local wanted, priority = queued(node .. "-" .. n .. ".prop")
        local e = expected[n + 1]
        if e then
            expect_eq(wanted, e[1], what .. ": resource " .. n .. " wanted in")
            expect_eq(priority, e[2], what .. ": resource " .. n .. " priority")
        else
            expect_eq(wanted, nil, what .. ": resource " .. n .. " not asked for")
        end
    end
end

local function quietly(what, ...)
    local args = table.pack(...)
    expect_no_report("ScriptError", function() DlgPreload(table.unpack(args, 1, args.n)) end, what)
end

-- Lead time only: everything from the node on, one below priority 0.
quietly("by name", "probe.dlog", "greeting", 0.5)
expect_queued("greeting", {{0.5, -1}, {2.0, -1}, {3.5, -1}}, "by name")

-- By id text, with seconds of content and a priority.
quietly("by id", "probe", node_id("farewell"), 0, 2, 3)
expect_queued("farewell", {{0, 2}, {1.5, 2}, false}, "by id")

-- A choice is no node; neither is a name nothing has.
quietly("a choice", "probe.dlog", "ask", 0)
expect_eq(queued("ask-0.prop"), nil, "a choice asks for nothing")
quietly("no such node", "probe.dlog", "nobody", 0)
quietly("no node", "probe.dlog", nil, 0)
expect_queued("later", {false, false, false}, "nothing else was asked for")

-- Numbers at the edges of what a script passes, on the nodes "n1" ... "n6"
-- (listed like "greeting"): the priority asked for stays an integer (the
-- lowest stays the lowest), a lead time or seconds of content of 0/0 reads
-- as 0. Node, lead time, seconds of content, priority, what is queued.
local L, H = -2147483648, 2147483646
local edges = {
    {"n1", 0, 0, -math.huge, {{0, L}, {1.5, L}, {3, L}}},
    {"n2", 0, 0, math.huge, {{0, H}, {1.5, H}, {3, H}}},
    {"n3", 0 / 0, 0, 0, {{0, -1}, {1.5, -1}, {3, -1}}},
    {"n4", -math.huge, 0, 0, {{0, -1}, {0, -1}, {0, -1}}},
    {"n5", 0.5, 0 / 0, 0, {{0.5, -1}, {2, -1}, {3.5, -1}}},
    {"n6", 0, 2, 0 / 0, {{0, -1}, {1.5, -1}, false}},
}
for _, c in ipairs(edges) do
    local what = string.format("%s (%g, %g, %g)", c[1], c[2], c[3], c[4])
    quietly(what, "probe.dlog", c[1], c[2], c[3], c[4])
    expect_queued(c[1], c[5], what)
end

-- Immediate: the loads are carried out before the call returns.
let_loads_run()
quietly("immediate", "probe.dlog", "later", 0, 2, 0, false, true)
expect_eq(tried("later-0.prop"), true, "immediate: resource 0 loaded")
expect_eq(tried("later-1.prop"), true, "immediate: resource 1 loaded")
expect_eq(tried("later-2.prop"), false, "immediate: resource 2 is beyond the seconds of content")
