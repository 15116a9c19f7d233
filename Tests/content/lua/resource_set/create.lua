-- Sets made by name with their flags (the test checks the priorities); a
-- second creation changes nothing, and a set needs a name.
local cases = {
    -- arguments, dynamic, bootable, sticky
    {{"Defaults"}, true, false, false},
    {{"Flags", 3, false, true, true}, false, true, true},
    {{"Bootable", -2, true, true, false}, true, true, false},
    {{"NilFlags", 1, nil, nil, nil}, true, false, false},
}
for _, case in ipairs(cases) do
    local name = case[1][1]
    ResourceSetCreate(table.unpack(case[1]))
    expect_eq(ResourceSetExists(name), true, name)
    expect_eq(ResourceSetEnabled(name), false, name .. " enabled")
    expect_eq(ResourceSetIsDynamic(name), case[2], name .. " dynamic")
    expect_eq(ResourceSetIsBootable(name), case[3], name .. " bootable")
    expect_eq(ResourceSetIsSticky(name), case[4], name .. " sticky")
end

ResourceSetCreate("Defaults", 9, false, true, true)
expect_eq(ResourceSetIsDynamic("Defaults"), true, "created once")
expect_eq(ResourceSetIsSticky("Defaults"), false, "created once")

expect_report("ScriptError", "ResourceSetCreate: argument 1: no resource set name", function()
    ResourceSetCreate("")
end)
