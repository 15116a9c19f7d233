-- PropertySet stores into the set itself, converted to the key's type.
PropertySet("child", "Speed", 4)
expect_eq(PropertyGet("child", "Speed"), 4)
expect_eq(PropertyIsLocal("child", "Speed"), true)
expect_eq(PropertyGet("base", "Speed"), 1, "the parent keeps its value")
PropertySet("child", "Tag", 12)
expect_eq(PropertyGet("child", "Tag"), "12", "a number into a text key")
PropertySet("child", "Own", nil)
expect_eq(PropertyGet("child", "Own"), true, "nil changes nothing")
PropertySet("child", "Missing", 3)
expect_eq(PropertyExists("child", "Missing"), false, "a key that exists nowhere is not made")
expect_errors(1, "a value that does not convert", PropertySet, "child", "Depth", {})
expect_eq(PropertyGet("child", "Depth"), 2)

-- Numbers into integer keys: an int truncates and holds to its range, an
-- enumeration takes only its named values, and a NaN fits neither.
PropertyCreate("child", "Align", "EnumHTextAlignmentType", 2)
local integers = {
    -- key, value, what the key holds after (refused: what it held before)
    {"Shared", 7.9, 7, false},
    {"Shared", 1e30, 2147483647, false},
    {"Shared", 0/0, 2147483647, true},
    {"Shared", -0/0, 2147483647, true},
    {"Depth", 0/0, 2, true},
    {"Align", 3, 3, false},
    {"Align", -1, 3, true},
    {"Align", 1e30, 3, true},
    {"Align", 0/0, 3, true},
}
for i, case in ipairs(integers) do
    local key, value, after, refused = case[1], case[2], case[3], case[4]
    local write = function() PropertySet("child", key, value) end
    if refused then
        expect_report("ScriptError", "does not fit key " .. key, write, "case " .. i)
    else
        expect_no_report("ScriptError", write, "case " .. i)
    end
    expect_eq(PropertyGet("child", key), after, "case " .. i)
end
expect_eq(PropertyIsLocal("child", "Depth"), false, "a refused write makes no local key")

-- PropertyCreate: the named type's default, then the value.
local creations = {
    -- type name, value (nil: none), expected value, expected type name
    {"int", 5, 5, "int32"},
    {"int32", nil, 0, "int32"},
    {"float", 2.5, 2.5, "float"},
    {"bool", nil, false, "bool"},
    {"String", "dock", "dock", "String"},
}
for i, case in ipairs(creations) do
    local key = "Made" .. i
    if case[2] == nil then
        PropertyCreate("child", key, case[1])
    else
        PropertyCreate("child", key, case[1], case[2])
    end
    expect_eq(PropertyGet("child", key), case[3], "created value " .. i)
    expect_eq(PropertyGetKeyType("child", key), Sym(case[4]), "created type " .. i)
end
-- An existing key is reset to the new type.
PropertyCreate("child", "Shared", "float")
expect_eq(PropertyGet("child", "Shared"), 0)
expect_eq(PropertyGetKeyType("child", "Shared"), Sym("float"))
expect_errors(1, "an unknown type name", PropertyCreate, "child", "Odd", "NoSuchType", 1)
expect_eq(PropertyExists("child", "Odd"), false)
expect_errors(1, "a type name that is no text", PropertyCreate, "child", "Odd", 7)
expect_eq(PropertyExists("child", "Odd"), false)
expect_errors(0, "a set that does not load", PropertyCreate, "nowhere", "Odd", "int", 1)

-- PropertyRemove: only the set's own key goes.
PropertyRemove("child", "Depth")
expect_eq(PropertyGet("child", "Depth"), 2, "an inherited key stays")
expect_eq(PropertyExists("mid", "Depth", false), true)
PropertyRemove("child", "Speed")
expect_eq(PropertyGet("child", "Speed"), 1, "the parent's value shows again")

-- PropertyMakeLocal and the saved-games flags.
local locals = {
    -- key, flags before, result, flags after
    {"Own", 0, true, 0},                 -- held already: nothing changes
    {"Depth", 0, true, 0x100},           -- inherited: copied, script values kept
    {"Colour", 0x200, true, 0x200},      -- never saved: no script-values bit
    {"Missing", 0, false, 0},
}
for i, case in ipairs(locals) do
    Flags("child", case[2])
    local expectedErrors = case[3] and 0 or 1
    expect_eq(expect_errors(expectedErrors, "make local " .. i, PropertyMakeLocal, "child", case[1]), case[3])
    expect_eq(Flags("child"), case[4], "flags after make local " .. i)
end
expect_eq(PropertyIsLocal("child", "Depth"), true)
expect_eq(PropertyGet("child", "Depth"), 2)
PropertySet("mid", "Depth", 7)
expect_eq(PropertyGet("child", "Depth"), 2, "the local copy no longer follows the parent")
expect_eq(PropertyMakeLocal("nowhere", "Depth"), false)

-- Flags set by scripts.
Flags("child", 0x100)
PropertyDontSaveInSaveGames("child")
expect_eq(Flags("child"), 0x200)

-- PropertyClearKeys: own keys go, inherited ones stay visible.
PropertyClearKeys("child")
expect_eq(PropertyNumKeys("child"), 0)
expect_eq(PropertyGet("child", "Tag"), "mid")
