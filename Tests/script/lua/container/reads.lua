-- Reads of an array {10, 20, 30}, a map {alpha = 1, beta = 2} and an empty array.
local array = NewArray(10, 20, 30)
local map = NewMap("alpha", 1, "beta", 2)
local empty, emptyId = NewArray()

local reportsBefore = errors()
local cases = {
    -- function, arguments, result
    {ContainerGetNumElements, {array}, 3},
    {ContainerGetNumElements, {map}, 2},
    {ContainerGetNumElements, {empty}, 0},
    {ContainerGetElement, {array, 0}, 10},
    {ContainerGetElement, {array, 2.7}, 30},
    {ContainerGetElement, {array, "1"}, 20},
    {ContainerGetElement, {array, -1}, nil},
    {ContainerGetElement, {array, 3}, nil},
    {ContainerGetElement, {array, "first"}, nil},
    {ContainerGetElement, {map, "beta"}, 2},
    {ContainerGetElement, {map, "gamma"}, nil},
    {ContainerGetElement, {map, "Beta"}, nil},
    {ContainerGetElement, {map, 1}, 2},
    {ContainerGetElementName, {array, 1}, "1"},
    {ContainerGetElementName, {map, 0}, "alpha"},
    {ContainerGetElementName, {map, 1}, "beta"},
}
for i, case in ipairs(cases) do
    local results, label = call_on(nil, case[1], case[2])
    expect_eq(results[1], case[3], label)
    expect_eq(results.n, 1, label .. ": one result")
end
expect_eq(errors() - reportsBefore, 0, "reads inside the container report nothing")

-- Reads that are reported once each, and what they answer.
local bad = {
    -- function, arguments, tostring of the result
    {ContainerGetNumElements, {5}, "0"},
    {ContainerGetNumElements, {}, "0"},
    {ContainerGetElement, {"array", 0}, "nil"},
    {ContainerGetElementName, {array, 3}, ""},
    {ContainerGetElementName, {array, -1}, ""},
    {ContainerGetElementName, {nil, 0, n = 2}, ""},
}
for _, case in ipairs(bad) do
    local before = errors()
    local results, label = call_on(nil, case[1], case[2])
    expect_eq(errors() - before, 1, label .. ": reports")
    expect_eq(tostring(results[1]), case[3], label)
end
expect_report("ScriptError", "ContainerGetElementName: argument 2: no element position",
              function() ContainerGetElementName(array, 3) end)

ContainerClear(empty)
expect_eq(Notifications(emptyId), 0, "clearing an empty container notifies nobody")
