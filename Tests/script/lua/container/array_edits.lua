-- Edits of the array {10, 20, 30}.
local S, I, R = ContainerSetElement, ContainerInsertElement, ContainerRemoveElement
run_edits(function() return NewArray(10, 20, 30) end, {
    -- function, arguments, contents after, notifications, reports
    {S, {C, 1, 7}, "10,7,30", 1, 0},
    {S, {C, 1.9, 7}, "10,7,30", 1, 0},
    {S, {C, "1", 7}, "10,7,30", 1, 0},
    {S, {C, 3, 7}, "10,20,30,7", 1, 0},
    {S, {C, 0, nil, n = 3}, "0,20,30", 1, 0},
    {S, {C, 5, 7}, "10,20,30", 0, 1},
    {S, {C, -1, 7}, "10,20,30", 0, 1},
    {S, {C, -2, 7}, "10,20,30", 0, 1},
    {S, {C, 0 / 0, 7}, "10,20,30", 0, 1},
    {S, {C, 1e30, 7}, "10,20,30", 0, 1},
    {S, {C, "first", 7}, "10,20,30", 0, 1},
    {S, {C, 0, {}}, "10,20,30", 0, 1},
    {I, {C, 7}, "10,20,30,7", 1, 0},
    {I, {C, nil, n = 2}, "10,20,30,0", 1, 0},
    {I, {C}, "10,20,30,0", 1, 0},
    {I, {C, 7, 1}, "10,7,30", 1, 0},
    {I, {C, 7, 3}, "10,20,30,7", 1, 0},
    {I, {C, 7, 4}, "10,20,30", 0, 1},
    {I, {C, 7, "k"}, "10,20,30,7", 1, 1},
    {I, {C, {}}, "10,20,30", 0, 1},
    {R, {C, 0}, "20,30", 1, 0},
    {R, {C, 2}, "10,20", 1, 0},
    {R, {C, 3}, "10,20,30", 0, 1},
    {R, {C, -1}, "10,20,30", 0, 1},
    {R, {C, "zero"}, "10,20,30", 0, 1},
    {R, {C}, "10,20,30", 0, 1},
    {ContainerClear, {C}, "", 3, 0},
    {I, {5, 7}, "10,20,30", 0, 1},
    {S, {{}, 0, 7}, "10,20,30", 0, 1},
    {ContainerClear, {"c"}, "10,20,30", 0, 1},
})

-- The reports name the function and the argument.
local c = NewArray(10, 20, 30)
local messages = {
    {"ContainerSetElement: argument 2: no position in 0..3", function() S(c, 5, 7) end},
    {"ContainerSetElement: argument 3: does not convert to the container's element", function() S(c, 0, {}) end},
    {"ContainerInsertElement: argument 3: the container has no keys", function() I(c, 7, "k") end},
    {"ContainerRemoveElement: argument 2: no element position", function() R(c, 9) end},
    {"ContainerInsertElement: argument 1: container expected, got number", function() I(5, 7) end},
    {"ContainerClear: argument 1: container expected, got string", function() ContainerClear("c") end},
}
for i, case in ipairs(messages) do
    expect_report("ScriptError", case[1], case[2], "message " .. i)
end
