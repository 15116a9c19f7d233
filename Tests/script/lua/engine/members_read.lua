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

-- A first member shares its owner's address and is still its own value, in
-- either order, twice, and its owner stays what it was.
local front = get(base, "mFront")
expect_eq(get(front, "mJoints"), 2, "the base part's first member")
expect_eq(get(front, "mLegs"), nil, "a leg has no legs")
expect_eq(get(base, "mLegs"), 6, "the base part is still a body")
expect_eq(get(get(base, "mFront"), "mJoints"), 2, "read again")
expect_eq(get(get(get(held, "Baseclass_Body"), "mFront"), "mJoints"), 2, "a chain from the resource")
expect_eq(get(get(held, "Baseclass_Body"), "mMass"), 2.5, "the base part after its member")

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
