local same = {}
local eq = {__eq = function() return true end}
local a, b = setmetatable({}, eq), setmetatable({}, eq)
local cases = {
    -- table, value, key expected from find
    {{"x", "y", "z"}, "y", 2},
    {{"x", "y"}, "w", nil},
    {{k = same}, same, "k"},
    {{1, 2, 3}, "2", nil},
    {{a}, b, 1},
    {{}, nil, nil},
}
for i, case in ipairs(cases) do
    expect_eq(table.find(case[1], case[2]), case[3], "find case " .. i)
    expect_eq(table.contains(case[1], case[2]), case[3] ~= nil, "contains case " .. i)
end

-- no value to look for, or more than one: only argument 2 counts
expect_eq(table.find({1}), nil, "nothing passed is nothing found")
expect_eq(table.contains({1}), false)
expect_eq(table.find({"x", "y"}, "y", "x"), 2, "a third argument is not read")

-- equal values: the key that next visits first
local twice = {"d", "d", "d"}
local first
for k, v in pairs(twice) do first = first or k end
expect_eq(table.find(twice, "d"), first)

-- raw length: holes as Lua counts them, no __len
local lengths = {
    {{1, 2, 3}, 3},
    {{}, 0},
    {setmetatable({1, 2}, {__len = function() return 99 end}), 2},
}
for i, case in ipairs(lengths) do
    expect_eq(table.getn(case[1]), case[2], "getn case " .. i)
end
local holed = {1, 2, nil, 4}
expect_eq(table.getn(holed), rawlen(holed))

-- a first argument that is no table raises Lua's argument error
for _, f in ipairs({table.find, table.contains, table.getn}) do
    local ok, message = pcall(f, 5, 1)
    expect_eq(ok, false)
    assert(string.find(message, "table expected, got number", 1, true), message)
end
