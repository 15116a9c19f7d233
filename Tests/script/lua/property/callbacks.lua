calls = {}
function onChange(key, value) calls[#calls + 1] = value end
function other(key, value) end
local byValue = function(key, value) calls[#calls + 1] = value end

local function changes(action)
    calls = {}
    action()
    Flush()
    return #calls
end

-- The same function twice, as a value or by its name, is one callback.
local registrations = {
    -- how the function is given the first and the second time, calls per change
    {onChange, onChange, 1},
    {"onChange", "onChange", 1},
    {"onChange", onChange, 1},
    {byValue, byValue, 1},
    {onChange, "other", 1},
}
for i, case in ipairs(registrations) do
    PropertyAddKeyCallback("child", "Speed", case[1])
    PropertyAddKeyCallback("child", "Speed", case[2])
    expect_eq(changes(function() PropertySet("child", "Speed", 10 + i) end), case[3], "registration " .. i)
    expect_eq(calls[1], 10 + i, "the callback gets the new value")
    expect_eq(PropertyHasKeyCallback("child", "Speed"), true)
    expect_eq(PropertyHasKeyCallback("child", "Speed", case[1]), true)
    expect_eq(PropertyHasKeyCallback("child", "Speed", "nobody"), false)
    expect_eq(PropertyHasKeyCallback("mid", "Speed", case[1]), false, "callbacks belong to one set")
    PropertyRemoveKeyCallback("child", "Speed", case[1])
    PropertyRemoveKeyCallback("child", "Speed", case[2])
    expect_eq(PropertyHasKeyCallback("child", "Speed"), false, "removed " .. i)
    expect_eq(changes(function() PropertySet("child", "Speed", 1) end), 0)
end
expect_eq(ScriptCallbacks(), 0, "removed callbacks are gone")

-- A callback on a key that does not exist yet runs when the key appears.
PropertyAddKeyCallback("child", "Later", onChange)
expect_eq(changes(function() PropertyCreate("child", "Later", "int", 4) end) > 0, true)
expect_eq(calls[#calls], 4)

-- A parent's change reaches the child's callback while the child inherits the key.
PropertyAddKeyCallback("child", "Colour", onChange)
expect_eq(changes(function() PropertySet("mid", "Colour", "blue") end), 1)
expect_eq(calls[1], "blue")

-- PropertySetModified names no key: it marks a tracking set modified and
-- calls no key callback.
Flags("child", 0x10)
TakeModified("child")
expect_eq(changes(function() PropertySetModified("child", "Colour") end), 0)
expect_eq(TakeModified("child"), true)

-- Multi-key callbacks: one per key of the key source; a second registration
-- reports every key.
local multi = {
    -- key source, include parents, keys covered
    {"empty", nil, 1},
    {"mid", nil, 5},
    {"mid", false, 3},
    {nil, false, 5},
}
for i, case in ipairs(multi) do
    PropertyClearKeys("other")
    local source = case[1] or "other"
    if case[1] == nil then
        PropertyCreate("other", "A", "int")
        PropertyCreate("other", "B", "int")
        PropertyCreate("other", "C", "int")
        PropertyCreate("other", "D", "int")
        PropertyCreate("other", "E", "int")
    end
    local args = {"other", case[1], onChange, case[2]}
    local before = ScriptCallbacks()
    expect_errors(0, "first multi registration " .. i, PropertyAddMultiKeyCallback, table.unpack(args, 1, 4))
    expect_eq(ScriptCallbacks() - before, case[3], "callbacks made " .. i)
    expect_errors(case[3], "second multi registration " .. i, PropertyAddMultiKeyCallback, table.unpack(args, 1, 4))
    expect_eq(ScriptCallbacks() - before, case[3], "no second callbacks " .. i)
    PropertyRemoveMultiKeyCallback(table.unpack(args, 1, 4))
    expect_eq(ScriptCallbacks(), before, "all removed " .. i)
end

-- Clearing the keys drops the callbacks too; PropertyClearKeyCallbacks does nothing.
PropertyClearKeyCallbacks("child")
expect_eq(PropertyHasKeyCallback("child", "Colour"), true)
PropertyClearKeys("child")
expect_eq(PropertyHasKeyCallback("child", "Colour"), false)

-- A removed function is no longer held by the engine.
local held = setmetatable({}, {__mode = "k"})
do
    local f = function() end
    held[f] = true
    PropertyAddKeyCallback("child", "Speed", f)
    PropertyRemoveKeyCallback("child", "Speed", f)
end
collectgarbage()
collectgarbage()
expect_eq(next(held), nil, "the function was let go")

-- Bad callbacks are reported and add nothing.
local before = ScriptCallbacks()
expect_errors(1, "a number", PropertyAddKeyCallback, "child", "Speed", 5)
expect_errors(1, "an undefined name", PropertyAddKeyCallback, "child", "Speed", "noSuchFunction")
expect_errors(0, "a set that does not load", PropertyAddKeyCallback, "nowhere", "Speed", onChange)
expect_eq(ScriptCallbacks(), before)
