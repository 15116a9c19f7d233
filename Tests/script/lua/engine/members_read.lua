-- `held` is a Walker held by a resource record, `loose` one that no record
-- holds; both are set by the test.
local get = MetaDescribedObjectGetMember
local cases = {
    -- object, member name, value
    {held, "mTitle", "Scout"},
    {held, "mbAwake", true},
    {held, "mtitle", nil, "names match case"},
    {held, "mLegs", nil, "base members are not searched"},
    {held, "mUntyped", nil, "a member without a type"},
    {held, "", nil},
    {held, nil, nil},
    {loose, "mTitle", "Loose", "an object without a handle"},
    {nil, "mTitle", nil},
}
for i, c in ipairs(cases) do
    expect_no_report("ScriptError", function()
        expect_eq(get(c[1], c[2]), c[3], "row " .. i .. " " .. (c[4] or ""))
    end, "row " .. i)
end

local base = get(held, "Baseclass_Body")
assert(type(base) == "table", "the base part")
expect_eq(get(base, "mLegs"), 6)
expect_eq(get(base, "mMass"), 2.5)
expect_eq(get(base, "mTitle"), nil, "the base type has no such member")
local spare = get(held, "mSpare")
expect_eq(get(spare, "mLegs"), 4)
expect_eq(get(get(spare, "mFront"), "mJoints"), 3, "a part of a part is kept by the resource")

-- Reported, and nil.
local reported = {
    {loose, "mSpare", "MetaDescribedObjectGetMember: member mSpare can only be read from a resource",
     "inside an object nothing keeps alive"},
    {"text", "mTitle", "MetaDescribedObjectGetMember: ", "no object"},
}
for i, c in ipairs(reported) do
    expect_report("ScriptError", c[3], function()
        expect_eq(get(c[1], c[2]), nil, c[4])
    end)
end
