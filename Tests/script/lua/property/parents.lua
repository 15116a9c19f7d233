-- Direct and inherited parents.
local has = {
    -- set, parent, recursive flag (nil: default), expected
    {"child", "mid", nil, true},
    {"child", "base", nil, true},
    {"child", "base", false, false},
    {"child", "mid", false, true},
    {"mid", "child", nil, false},
    {"nowhere", "mid", nil, false},
    {"child", "nowhere", nil, false},
}
for i, case in ipairs(has) do
    local result
    if case[3] == nil then result = PropertyHasGlobal(case[1], case[2]) else result = PropertyHasGlobal(case[1], case[2], case[3]) end
    expect_eq(result, case[4], "has global " .. i)
end

-- Added at the end, searched in order; moving one to the front changes what shows.
PropertyAddGlobal("child", "other")
expect_eq(tags(PropertyGetGlobals("child")), "mid,other")
PropertySet("other", "Tag", "other")
PropertyCreate("other", "Depth", "int", 9)
expect_eq(PropertyGet("child", "Depth"), 2)
PropertyMoveGlobalToFront("child", "other")
expect_eq(tags(PropertyGetGlobals("child")), "other,mid")
expect_eq(PropertyGet("child", "Depth"), 9, "the front parent is searched first")
PropertyMoveGlobalToFront("child", "base")
expect_eq(tags(PropertyGetGlobals("child")), "other,mid", "only a direct parent moves")

-- Adding twice keeps one entry; a parent that would close a cycle is refused.
PropertyAddGlobal("child", "other")
expect_eq(tags(PropertyGetGlobals("child")), "other,mid")
expect_errors(1, "a descendant as parent", PropertyAddGlobal, "base", "child")
expect_eq(PropertyHasGlobal("base", "child"), false)
expect_eq(tags(PropertyGetGlobals("base")), "")
expect_errors(1, "the set as its own parent", PropertyAddGlobal, "mid", "mid")
expect_errors(0, "a parent that does not load", PropertyAddGlobal, "child", "nowhere")
expect_eq(tags(PropertyGetGlobals("child")), "other,mid")

-- Removal modes: script mode 1 keeps the keys the parent brought in; the
-- default mode removes the child's own copies of them.
local removals = {
    -- mode argument (nil: none), whether the child's copy of Colour stays
    {1, true},
    {nil, false},
    {2, false},
    {7, false},
}
for i, case in ipairs(removals) do
    PropertyAddGlobal("child", "mid")
    PropertyMakeLocal("child", "Colour")
    expect_eq(PropertyIsLocal("child", "Colour"), true)
    if case[1] == nil then PropertyRemoveGlobal("child", "mid") else PropertyRemoveGlobal("child", "mid", case[1]) end
    expect_eq(PropertyHasGlobal("child", "mid"), false, "removed " .. i)
    expect_eq(PropertyIsLocal("child", "Colour"), case[2], "own copy after removal " .. i)
    PropertyRemove("child", "Colour")
end

PropertyClearGlobals("child")
expect_eq(#PropertyGetGlobals("child"), 0)
expect_eq(PropertyGet("child", "Speed"), nil, "nothing is inherited any more")
