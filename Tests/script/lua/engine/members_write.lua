-- `held` is a Walker held by a resource record, set by the test.
local get, set = MetaDescribedObjectGetMember, MetaDescribedObjectSetMember
expect_no_report("ScriptError", function()
    expect_eq(select('#', set(held, "mTitle", "Ranger")), 0, "no results")
    set(held, "mLegs", 9)             -- a base member is not found: nothing happens
    set(held, "MTITLE", "Wrong case")
    set(nil, "mTitle", "nobody")
    set(get(held, "Baseclass_Body"), "mLegs", 7)
    set(get(held, "mSpare"), "mMass", 1.5)
    set(get(get(held, "mSpare"), "mFront"), "mJoints", 5)
end)
expect_report("ScriptError", "MetaDescribedObjectSetMember: cannot set member mbAwake from a table", function()
    set(held, "mbAwake", {})
end)
expect_eq(get(held, "mTitle"), "Ranger")
expect_eq(get(held, "mbAwake"), true, "a failed conversion leaves the member")
expect_eq(get(get(held, "Baseclass_Body"), "mLegs"), 7, "only through the base part")
expect_eq(get(get(held, "mSpare"), "mMass"), 1.5)
expect_eq(get(get(get(held, "mSpare"), "mFront"), "mJoints"), 5, "a first member written in place")
