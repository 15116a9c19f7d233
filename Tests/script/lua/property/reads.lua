-- child -> mid -> base; Depth: base 1, mid 2; Shared: base 10, child 30.
local cases = {
    -- function, arguments, expected result
    {PropertyGet, {"child", "Speed"}, 1},
    {PropertyGet, {"child", "Depth"}, 2},
    {PropertyGet, {"child", "Shared"}, 30},
    {PropertyGet, {"child.prop", "Own"}, true},
    {PropertyGet, {"child", "Missing"}, nil},
    {PropertyGet, {"nowhere", "Speed"}, nil},
    {PropertyExists, {"child", "Speed"}, true},
    {PropertyExists, {"child", "Speed", false}, false},
    {PropertyExists, {"child", "Own", false}, true},
    {PropertyExists, {"child", "Missing"}, false},
    {PropertyExists, {"nowhere", "Speed"}, false},
    {PropertyIsLocal, {"child", "Own"}, true},
    {PropertyIsLocal, {"child", "Depth"}, false},
    {PropertyIsLocal, {"nowhere", "Own"}, false},
    {PropertyGetKeyType, {"child", "Depth"}, Sym("int32")},
    {PropertyGetKeyType, {"child", "Speed"}, Sym("float")},
    {PropertyGetKeyType, {"child", "Tag"}, Sym("String")},
    {PropertyGetKeyType, {"child", "Own"}, Sym("bool")},
    {PropertyGetKeyType, {"child", "Missing"}, nil},
    {PropertyNumKeys, {"child"}, 3},
    {PropertyNumKeys, {"child", false}, 3},
    {PropertyNumKeys, {"child", true}, 3 + 3 + 4},
    {PropertyNumKeys, {"empty"}, 1},
    {PropertyNumKeys, {"nowhere"}, nil},
}
for i, case in ipairs(cases) do
    expect_eq(case[1](table.unpack(case[2])), case[3], "read case " .. i)
end

-- The set that first defines a key against the nearest one that holds it.
local defining = {
    -- key, PropertyGetKeyPropertySet, PropertyGetValuePropertySet
    {"Depth", "base", "mid"},     -- mid overrides base's key
    {"Shared", "base", "child"},  -- the child overrides it locally
    {"Colour", "mid", "mid"},
    {"Own", "child", "child"},
    {"Missing", nil, nil},
}
for _, case in ipairs(defining) do
    expect_eq(tag(PropertyGetKeyPropertySet("child", case[1])), case[2], "defining set of " .. case[1])
    expect_eq(tag(PropertyGetValuePropertySet("child", case[1])), case[3], "value set of " .. case[1])
end
expect_eq(PropertyGetKeyPropertySet("nowhere", "Depth"), nil)
expect_eq(PropertyGetValuePropertySet("nowhere", "Depth"), nil)

-- Keys of the set and every ancestor, each once, in Symbol order.
local keys = PropertyGetKeys("child")
local seen = {}
for _, key in ipairs(keys) do seen[#seen + 1] = key end
local expected = {}
for _, name in ipairs({"Tag", "Own", "Shared", "Speed", "Depth", "Colour"}) do expected[#expected + 1] = Sym(name) end
expect_eq(#keys, #expected, "each name once")
for _, name in ipairs(expected) do
    local found = 0
    for _, key in ipairs(keys) do if key == name then found = found + 1 end end
    expect_eq(found, 1)
end
local ordered = PropertyKeys("child")
expect_eq(#ordered, #keys, "PropertyKeys gives the same table")
for i = 1, #keys do expect_eq(ordered[i], keys[i]) end
-- Symbol order: the hashes (decimal texts, compared as numbers) rise.
local function before(a, b)
    if #a ~= #b then return #a < #b end
    return a < b
end
local hashes = {}
for i, key in ipairs(keys) do hashes[i] = tostring(key):match('"(%d+)"') end
for i = 2, #hashes do assert(before(hashes[i - 1], hashes[i]), "keys in Symbol order at " .. i) end

PropertyClearKeys("empty")
local none = PropertyGetKeys("empty")
expect_eq(type(none), "table", "a set without keys gives a table")
expect_eq(#none, 0)
expect_eq(expect_errors(0, "PropertyGetKeys is silent", PropertyGetKeys, "nowhere"), nil)
expect_eq(expect_errors(1, "PropertyKeys reports", PropertyKeys, "nowhere"), nil)
expect_errors(1, "PropertyGetGlobals reports", PropertyGetGlobals, "nowhere")
expect_eq(select("#", PropertyGetGlobals("nowhere")), 0, "and returns nothing")

-- A missing key read is a "ScriptOutput" report.
local before = outputs()
PropertyGet("child", "Missing")
expect_eq(outputs() - before, 1)

-- The report names the key by the text the script gave, however it reads.
local mid = PropertyGetGlobals("child")[1]
local missing = {
    {"PropertyGet", function() PropertyGet("child", "No Such Key Anywhere") end},
    {"an index", function() return mid["No Such Key Anywhere"] end},
    {"a Symbol made from text", function() PropertyGet("child", StringToSymbol("No Such Key Anywhere")) end},
}
for _, case in ipairs(missing) do
    expect_report("ScriptOutput", "key No Such Key Anywhere has no value in set", case[2], case[1])
end

-- Flags: runtime sets answer themselves.
expect_eq(PropertySetIsRuntime("child"), nil)
Flags("child", 0x10)
expect_eq(tag(PropertySetIsRuntime("child")), "child")
expect_eq(PropertySetIsRuntime("nowhere"), nil)
