-- The Style functions of the idles' behaviour and of mood idles, as a game
-- calls them. persistent() reads the five slots' persistence ("TFFFF"),
-- manual() the manual control; group_idle(class, group) names a palette
-- group's idle in anna.style, mood(name) the idle and transition time of a
-- mood in Anna-IDLES.prop (nothing when the set has no such mood).

-- before (reset first unless false), call, persistence and manual control after
local behaviour = {
    {nil, function() StyleIdleUsePersistentBehavior() end, "TTTTT", false},
    {nil, function() StyleIdleSetPersistentBehavior(0, true) end, "TTTTT", false},
    {nil, function() StyleIdleSetPersistentBehavior(-3, true) end, "TTTTT", false},
    {nil, function() StyleIdleSetPersistentBehavior(2, true) end, "FTFFF", false},
    {nil, function() StyleIdleSetPersistentBehavior(5, true) end, "FFFFT", false},
    {nil, function() StyleIdleSetPersistentBehavior(6, true) end, "FFFFF", false},
    -- Numbers beyond any slot are held to the integer range, not wrapped.
    {nil, function() StyleIdleSetPersistentBehavior(1e30, true) end, "FFFFF", false},
    {nil, function() StyleIdleSetPersistentBehavior(-1e30, true) end, "TTTTT", false},
    {function() StyleIdleUsePersistentBehavior() end,
     function() StyleIdleSetPersistentBehavior(3, false) end, "TTFTT", false},
    {nil, function() StyleIdleSetManualControl(true) end, "TTTTT", true},
    -- Turning manual control off leaves the slots persistent.
    {function() StyleIdleSetManualControl(true) end,
     function() StyleIdleSetManualControl(false) end, "TTTTT", false},
    {nil, function() StyleIdleSetManualControl(false) end, "FFFFF", false},
}
for i, c in ipairs(behaviour) do
    local what = "behaviour row " .. i
    reset_style()
    if c[1] then c[1]() end
    expect_no_report("ScriptError", function()
        local results = table.pack(c[2]())
        expect_eq(results.n, 0, what .. ": no result")
    end)
    expect_eq(persistent(), c[3], what)
    expect_eq(manual(), c[4], what)
end

-- mood sets?, arguments, result, then a check of what was stored
local idles = {
    {false, {"anna", "Happy", "", "wave.chore"}, true,
     function() expect_eq(group_idle("Happy", ""), "wave.chore", "default group") end},
    {false, {"anna.style", "happy", "arms", "nod.chore"}, true,
     function() expect_eq(group_idle("Happy", "Arms"), "nod.chore", "named group") end},
    {false, {"anna", "Happy", "Legs", "wave.chore"}, false,
     function() expect_eq(group_idle("Happy", "Arms"), "nod.chore", "unchanged") end},
    {false, {"anna", "Gloomy", "", "wave.chore"}, false, nil},
    {false, {"nobody", "Happy", "", "wave.chore"}, false, nil},
    {false, {"anna", "Happy", "Arms", "missing.chore"}, false,
     function() expect_eq(group_idle("Happy", "Arms"), "nod.chore", "unchanged") end},
    -- Mood sets: the actor's set changes, the group is ignored, the answer is false.
    {true, {"Anna", "Happy", "Legs", "wave.chore"}, false, function()
        local idle, time = mood("Happy")
        expect_eq(idle, "wave.chore", "mood idle")
        expect_eq(time, 2, "the mood's other keys stay")
    end},
    {true, {"characters/Anna.style", "Fresh", "", "nod.chore"}, false, function()
        local idle, time = mood("Fresh")
        expect_eq(idle, "nod.chore", "new mood")
        expect_eq(time, -1, "no time of its own")
    end},
    {true, {"Nobody", "Sulky", "", "nod.chore"}, false,
     function() expect_eq(mood("Sulky"), nil, "no set, no mood") end},
}
for i, c in ipairs(idles) do
    local what = "idle row " .. i
    use_mood_sets(c[1])
    expect_no_report("ScriptError", function()
        local results = table.pack(StyleGuideSetMoodGroupIdle(table.unpack(c[2])))
        expect_eq(results.n, 1, what)
        expect_eq(results[1], c[3], what)
    end)
    if c[4] then c[4]() end
end

-- A name that is neither text nor a number reads as the empty name, without
-- a report: each function answers as it does for "".
local function same_answers(a, b, what)
    expect_eq(a.n, b.n, what .. ": result count")
    for i = 1, math.max(a.n, b.n) do
        if type(a[i]) == "table" and type(b[i]) == "table" then
            expect_eq(#a[i], #b[i], what .. ": items")
            for k = 1, math.max(#a[i], #b[i]) do expect_eq(a[i][k], b[i][k], what .. ": item " .. k) end
        else
            expect_eq(a[i], b[i], what .. ": result " .. i)
        end
    end
end
local not_names = {{"nil", nil}, {"a table", {}}, {"a boolean", true}, {"a function", print}}
local name_readers = {
    {"ActorToAgent", function(name) return ActorToAgent(name) end},
    {"AgentToActor", function(name) return AgentToActor(name) end},
    {"AgentToModels", function(name) return AgentToModels(name) end},
    {"ModelToAgents", function(name) return ModelToAgents(name) end},
    {"the mood", function(name) return StyleGuideSetMoodGroupIdle("anna", name, "", "wave.chore") end},
    {"the group", function(name) return StyleGuideSetMoodGroupIdle("anna", "Happy", name, "wave.chore") end},
}
use_mood_sets(false)
for _, reader in ipairs(name_readers) do
    local empty = table.pack(reader[2](""))
    for _, bad in ipairs(not_names) do
        local what = reader[1] .. " given " .. bad[1]
        expect_no_report("ScriptError", function()
            same_answers(table.pack(reader[2](bad[2])), empty, what)
        end)
    end
end
