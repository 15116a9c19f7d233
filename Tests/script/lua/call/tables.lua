-- Table arguments: every pair, the array's texts and length, one item or field.
local pairsCases = {
    -- table, "key=value" of every pair, sorted
    {{a = 1, b = "x", [3] = true}, "3=true,a=1,b=x"},
    {{10, 20, 30, 40, 50, x = 0}, "1=10,2=20,3=30,4=40,5=50,x=0"},
    {{x = 5, y = 6, z = 7}, "x=5,y=6,z=7"},
    {{}, ""},
    {"abc", ""},
    {nil, ""},
}
for i, case in ipairs(pairsCases) do
    expect_eq(CallPairs(case[1]), case[2], "pairs " .. i)
end

local arrays = {
    -- table, texts joined by "|", length
    {{"a", 2, "c"}, "a|2|c", 3},
    {{"a", {}, true, "d"}, "a|||d", 4},
    {{x = 1}, "", 0},
    {{}, "", 0},
    {"abc", "", 0},
    {7, "", 0},
}
for i, case in ipairs(arrays) do
    local texts, length = CallTextArray(case[1])
    expect_eq(texts, case[2], "texts " .. i)
    expect_eq(length, case[3], "length " .. i)
end

local items = {
    -- function, table, position or key, display text of the value read
    {CallItem, {10, 20, 30}, 2, "20"},
    {CallItem, {10}, 5, "nil"},
    {CallItem, {x = 1}, 1, "nil"},
    {CallItem, "abc", 1, "nil"},
    {CallField, {x = 1, y = "b"}, "y", "b"},
    {CallField, {x = 1}, "z", "nil"},
    {CallField, 5, "x", "nil"},
}
for i, case in ipairs(items) do
    expect_eq(case[1](case[2], case[3]), case[4], "item " .. i)
end
