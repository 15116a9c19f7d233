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

-- What the reports say: the function, the argument and what is wrong.
local messages = {
    {"PropertyGet: argument 2: Symbol or name expected, got table", function() PropertyGet("child", {}) end},
    {"PropertyExists: argument 2: Symbol or name expected, got no value", function() PropertyExists("child") end},
    {"PropertyCreate: argument 3: type name expected, got number", function() PropertyCreate("child", "Odd", 7) end},
    {"PropertyCreate: argument 3: no type is named NoSuchType", function() PropertyCreate("child", "Odd", "NoSuchType") end},
    {"PropertyKeys: argument 1: names no property set", function() PropertyKeys("nowhere") end},
    {"PropertyGetGlobals: argument 1: names no property set", function() PropertyGetGlobals("nowhere") end},
    {"PropertyAddGlobal: argument 2: the parent is the set or one of its descendants",
     function() PropertyAddGlobal("mid", "mid") end},
    {"PropertyAddKeyCallback: argument 3: function or function name expected, got number",
     function() PropertyAddKeyCallback("child", "Speed", 5) end},
    {"PropertyRemoveKeyCallback: argument 3: no global function is named noSuchFunction",
     function() PropertyRemoveKeyCallback("child", "Speed", "noSuchFunction") end},
    {"PropertyMakeLocal: key", function() PropertyMakeLocal("child", "Missing") end},
}
for i, case in ipairs(messages) do
    expect_report("ScriptError", case[1], case[2], "message " .. i)
end
