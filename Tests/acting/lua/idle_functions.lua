-- The Idle functions on the idle slots' defaults, as a game calls them.
-- slot(key) reads the project's stored value (the preferences' parent):
-- in_time, in_style, time, style, out_time, out_style, priority (as text)
-- and name (as name_of gives it). reset_slots() puts slot 3 back at the
-- defaults with a linear in-style, and slot 4 at priority 8.

local slot3 = "Idle Defaults: Idle Slot 3"
local fields = {"in_time", "in_style", "time", "style", "out_time", "out_style", "priority", "name"}

-- call on slot 3's defaults, then the fields that change (all others stay),
-- and the report it makes, if any
local changes = {
    {function(d) IdleSetSlotDefaultsTransitionStyle(d, "OUT", "Linear") end, {out_style = 3}},
    {function(d) IdleSetSlotDefaultsTransitionStyle(d, "middle", "linear") end, {}},
    {function(d) IdleSetSlotDefaultsTransitionStyle(d, "in", "teleport") end, {}},
    {function(d) IdleSetSlotDefaultsTransitionStyle(d, "In", "EASE") end, {in_style = 4}},
    {function(d) IdleSetSlotDefaultsTransitionStyle(d, "transition", "immediate") end, {style = 2}},
    {function(d) IdleSetSlotDefaultsTransitionTime(d, "transition", 1.5) end, {time = 1.5}},
    {function(d) IdleSetSlotDefaultsTransitionTime(d, "OUT", 0) end, {out_time = 0}},
    -- A time of no number is none: the transition is at once.
    {function(d) IdleSetSlotDefaultsTransitionTime(d, "in", 0 / 0) end, {in_time = 0}},
    {function(d) IdleSetSlotDefaultsTransitionTime(d, "sideways", 1.5) end, {}},
    {function(d) IdleSetSlotDefaultsBasePriority(d, -40) end, {priority = "-40"}},
    -- Numbers beyond the integer range are held to it.
    {function(d) IdleSetSlotDefaultsBasePriority(d, 1e30) end, {priority = "2147483647"}},
    {function(d) IdleSetSlotDefaultsBasePriority(d, -1e30) end, {priority = "-2147483648"}},
    {function(d) IdleSetSlotDefaultsFriendlyName(d, "Fidgets") end, {name = name_of("Fidgets")}},
    -- Anything but slot defaults changes nothing.
    {function(d) IdleSetSlotDefaultsBasePriority(nil, 7) end, {}},
    {function(d) IdleSetSlotDefaultsTransitionTime("slot 3", "in", 7) end, {}},
}
for i, c in ipairs(changes) do
    local what = "change row " .. i
    reset_slots()
    local before = slot(slot3)
    local defaults = IdleGetSlotDefaults(slot3)
    assert(defaults ~= nil, what .. ": slot 3 is found in the project's settings")
    local change = function()
        local results = table.pack(c[1](defaults))
        expect_eq(results.n, 0, what .. ": no result")
    end
    if c[3] then
        expect_report("ScriptError", c[3], change, what)
    else
        expect_no_report("ScriptError", change, what)
    end
    local after = slot(slot3)
    for _, field in ipairs(fields) do
        local expected = c[2][field]
        if expected == nil then expected = before[field] end
        expect_eq(after[field], expected, what .. ": " .. field)
    end
end

-- The nearest set holding the key decides; a number there hides the
-- project's value.
expect_eq(IdleGetSlotDefaults("Idle Defaults: Idle Slot 1"), nil, "missing everywhere")
expect_eq(IdleGetSlotDefaults("Idle Defaults: Idle Slot 2"), nil, "a number in the preferences")
expect_eq(IdleGetSlotDefaults("Idle Defaults: Idle Slot 4"), nil, "a number hides the project's value")
expect_eq(IdleGetSlotDefaults(), nil, "no key")

-- A handle to something else is reported and changes nothing.
reset_slots()
expect_report("ScriptError", "IdleSlotDefaults", function()
    IdleSetSlotDefaultsBasePriority(other(), 5)
end)
expect_eq(slot(slot3).priority, "100", "unchanged")
