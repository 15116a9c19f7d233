-- Set, location and resource names may be Symbol values; names compare
-- without case. "<Named>/" holds named.txt.
local set = StringToSymbol("Symbol Set")
ResourceSetCreate(set, 2, true, true, false)
ResourceSetMapLocation(set, StringToSymbol("<>"), StringToSymbol("<Named>/"))
local cases = {
    -- function, arguments, expected result
    {ResourceSetExists, {"symbol set"}, true},
    {ResourceSetIsBootable, {set}, true},
    {ResourceSetIsSticky, {set}, false},
    {ResourceSetEnabled, {set}, false},
    {ResourceSetEnable, {set}, nil},
    {ResourceSetEnabled, {"SYMBOL SET"}, true},
    {ResourceSetResourceExists, {set, StringToSymbol("named.txt")}, true},
    {ResourceExistsLogicalLocation, {StringToSymbol("<Named>/")}, true},
    {ResourceSetDisable, {set}, true},
}
for i, case in ipairs(cases) do
    expect_eq(case[1](table.unpack(case[2])), case[3], "case " .. i)
end
expect_eq(tostring(ResourceSetGetAll()[1]), tostring(set))
