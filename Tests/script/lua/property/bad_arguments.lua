-- A key that is no name, or no key at all: reported once, empty result, no change.
local badKey = {}
local cases = {
    -- function, arguments after the set, expected result
    {PropertyGet, {badKey}, nil},
    {PropertySet, {badKey, 3}, nil},
    {PropertyCreate, {badKey, "int", 3}, nil},
    {PropertyRemove, {badKey}, nil},
    {PropertyExists, {badKey}, false},
    {PropertyGetKeyType, {badKey}, nil},
    {PropertyIsLocal, {badKey}, false},
    {PropertyMakeLocal, {badKey}, false},
    {PropertyGetKeyPropertySet, {badKey}, nil},
    {PropertyGetValuePropertySet, {badKey}, nil},
    {PropertyAddKeyCallback, {badKey, function() end}, nil},
    {PropertyHasKeyCallback, {badKey}, false},
    {PropertyRemoveKeyCallback, {badKey, function() end}, nil},
}
local keysBefore = PropertyNumKeys("child", true)
for i, case in ipairs(cases) do
    expect_eq(expect_errors(1, "bad key " .. i, case[1], "child", table.unpack(case[2])), case[3], "result " .. i)
    expect_eq(expect_errors(1, "missing key " .. i, case[1], "child"), case[3], "result without key " .. i)
end
expect_eq(PropertyNumKeys("child", true), keysBefore, "nothing was made or removed")
expect_eq(ScriptCallbacks(), 0)

-- A set argument that names no set: the empty result, silently.
local unloaded = {
    {PropertyGet, {"Speed"}, nil},
    {PropertyExists, {"Speed"}, false},
    {PropertyIsLocal, {"Speed"}, false},
    {PropertyMakeLocal, {"Speed"}, false},
    {PropertyHasGlobal, {"mid"}, false},
    {PropertyHasKeyCallback, {"Speed"}, false},
    {PropertyNumKeys, {}, nil},
    {PropertyGetKeys, {}, nil},
    {PropertySetIsRuntime, {}, nil},
}
for i, case in ipairs(unloaded) do
    for _, set in ipairs({"nowhere", Sym("nowhere.prop")}) do
        expect_eq(expect_errors(0, "unloaded " .. i, case[1], set, table.unpack(case[2])), case[3], "unloaded result " .. i)
    end
end
