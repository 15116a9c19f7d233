-- Only value types become values. PropertyCreate makes a key of any value
-- type, containers of values among them, known by their names from the start.
local made = {
    -- type name, value given (nil: none), what PropertyGet answers (true: any value)
    {"Symbol", "tide", Sym("tide")},
    {"int", 3, 3},
    {"Color", nil, true},
    {"Vector3", nil, true},
    {"Handle<PropertySet>", "mid", true},
    {"DCArray<int>", nil, true},
    {"DCArray<String>", nil, true},
    {"DCArray<PropertySet>", nil, true},
    {"List<Handle<PropertySet>>", nil, true},
    {"Set<Symbol,less<Symbol>>", nil, true},
    {"Map<String,String,less<String>>", nil, true},
}
for i, case in ipairs(made) do
    local key = "Made" .. i
    expect_no_report("ScriptError", function()
        if case[2] == nil then
            PropertyCreate("child", key, case[1])
        else
            PropertyCreate("child", key, case[1], case[2])
        end
    end, "create " .. case[1])
    local typeName = case[1] == "int" and "int32" or case[1]
    expect_eq(PropertyGetKeyType("child", key), Sym(typeName), "type of " .. case[1])
    local value = PropertyGet("child", key)
    if case[3] == true then
        expect_eq(value ~= nil, true, "value of " .. case[1])
    else
        expect_eq(value, case[3], "value of " .. case[1])
    end
end

-- A number held in an int is truncated toward zero and held to the int's
-- range; not a number is refused, and the new key keeps its default.
for _, case in ipairs({ {2.9, 2}, {-2.9, -2}, {1e30, 2147483647}, {-1e30, -2147483648}, {0/0, 0, true} }) do
    local create = function() PropertyCreate("child", "Held", "int", case[1]) end
    if case[3] then
        expect_report("ScriptError", "does not fit key Held", create)
    else
        expect_no_report("ScriptError", create)
    end
    expect_eq(PropertyGet("child", "Held"), case[2], "int from " .. tostring(case[1]))
end

-- A container value is the set's own: what a script puts in stays there.
PropertyCreate("child", "Numbers", "DCArray<int>")
ContainerInsertElement(PropertyGet("child", "Numbers"), 7)
ContainerInsertElement(PropertyGet("child", "Numbers"), 9)
expect_eq(ContainerGetNumElements(PropertyGet("child", "Numbers")), 2)
expect_eq(ContainerGetElement(PropertyGet("child", "Numbers"), 1), 9)

-- Every other registered type is refused by name: no key is made, an existing
-- key keeps its type and value, and PropertySet and PropertyGet still work.
local refused = {
    "ContainerInterface",
    "PropertyValue",
    "PropertySet::KeyInfo",
    "HandleObjectInfo",
    "EnumBase",
    "void*",
}
local keysBefore = PropertyNumKeys("child")
for i, name in ipairs(refused) do
    expect_report("ScriptError", name .. " is not a value type", function()
        PropertyCreate("child", "Refused", name)
    end, "new key of " .. name)
    expect_eq(PropertyExists("child", "Refused"), false, "no key of " .. name)
    expect_eq(PropertyGet("child", "Refused"), nil)
    expect_report("ScriptError", name .. " is not a value type", function()
        PropertyCreate("child", "Own", name, 1)
    end, "existing key to " .. name)
    expect_eq(PropertyGetKeyType("child", "Own"), Sym("bool"), "type kept against " .. name)
    expect_eq(PropertyGet("child", "Own"), true, "value kept against " .. name)
end
expect_eq(PropertyNumKeys("child"), keysBefore, "nothing was made")
PropertySet("child", "Own", false)
expect_eq(PropertyGet("child", "Own"), false)
