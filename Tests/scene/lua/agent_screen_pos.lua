-- Run with porch.scene open (see AgentSelectionScriptTest.cpp) and
-- viewport_aspect 0 (the whole 800 x 400 window) or 4 (800 x 200, 100
-- pixels down). A screen position is a fraction of the viewport, taken to
-- window pixels with the viewport's offset; the cursor, set in viewport
-- fractions, is kept in window pixels. At the viewport's centre the pick
-- looks straight ahead either way.
local function arrange(placed)
    for _, name in ipairs({"crate", "barrel", "shelf", "plank"}) do
        place(name, 0, 0, -100, 0)
    end
    for name, p in pairs(placed) do
        place(name, p[1], p[2], p[3], 0)
    end
end

local function name_of(agent)
    return agent and AgentGetName(agent) or nil
end

local centre = {x = 0.5, y = 0.5}
-- Half way up the viewport: 100 pixels above the centre, 50 letterboxed.
-- The focal length is 200 pixels, 100 letterboxed: either way the pick
-- looks up along (0, 1, 2), meeting z = 9 at y = 4.5.
local rows = {
    -- label, placements, position, selectable only, the agent picked
    {"the centre", {crate = {0, 0, 10}}, centre, nil, "crate"},
    -- Along (-80, 0, 200), or (-80, 0, 100) letterboxed: at z = 9, x = -3.6 or -7.2.
    {"right of the centre", {crate = {viewport_aspect == 4 and -8 or -4, 0, 10}}, {x = 0.6, y = 0.5}, nil, "crate"},
    {"up the viewport", {crate = {0, 5, 10}}, {x = 0.5, y = 0.25}, nil, "crate"},
    {"the shelf is passed over", {shelf = {0, 0, 5}, crate = {0, 0, 10}}, centre, nil, "crate"},
    {"every agent", {shelf = {0, 0, 5}, crate = {0, 0, 10}}, centre, false, "shelf"},
    {"nothing there", {crate = {0, 0, 10}}, {x = 0.1, y = 0.1}, nil, nil},
}
for _, c in ipairs(rows) do
    arrange(c[2])
    expect_eq(name_of(AgentAtScreenPos(c[3], c[4])), c[5], c[1] .. " at aspect " .. viewport_aspect)
end

-- The cursor at the viewport's centre, the shelf in front of the crate.
arrange({shelf = {0, 0, 5}, crate = {0, 0, 10}, barrel = {4, 0, 10}})
CursorSetPos(centre)
expect_eq(name_of(AgentAtCursorPos()), "crate", "only game-selectable agents")
local under = {
    {"crate", true},
    {"shelf", true},
    {"barrel", false},
    {"rope", false},
    {"nobody", false},
}
for _, c in ipairs(under) do
    expect_eq(AgentIsUnderCursor(c[1]), c[2], c[1] .. " under the cursor")
end
CursorSetPos({x = 0.1, y = 0.1})
expect_eq(AgentAtCursorPos(), nil, "the cursor over empty space")
