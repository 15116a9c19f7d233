-- Objects made in the object cache and in a folder, found, loaded and
-- deleted. FOLDER is the mounted folder; HOLDER the text of its location's
-- Symbol.
expect_eq(Create("notes.tdoc"), true, "cache object")
expect_eq(Create("notes.tdoc"), false, "second creation")
expect_eq(ResourceExists("qbcache:notes.tdoc"), true)
expect_eq(ResourceExists("notes.tdoc"), false, "no file was made")
UnloadAll()
expect_eq(ResourceExists("qbcache:notes.tdoc"), true, "kept through UnloadAll")

expect_eq(Create(FOLDER .. "made.tdoc"), true, "stored object")
expect_eq(ResourceExists("made.tdoc"), true)
expect_eq(tostring(ResourceResolveAddressToConcreteLocationID("made.tdoc")), HOLDER)
assert(Load("made.tdoc") ~= nil)
expect_eq(ResourceDelete("made.tdoc"), true)
expect_eq(ResourceExists("made.tdoc"), false)
expect_eq(ResourceDelete("made.tdoc"), false, "deleted twice")

-- A reference that found nothing leaves a record but no object: the name is
-- still free for Create, and only the object made then makes it taken.
expect_eq(Load("qbcache:lost.tdoc"), nil, "nothing there yet")
expect_eq(ResourceExists("qbcache:lost.tdoc"), false, "a failed reference makes no object")
expect_no_report("ScriptError", function() expect_eq(Create("lost.tdoc"), true, "the name is free") end)
assert(Load("qbcache:lost.tdoc") ~= nil, "the created object")
expect_report("ScriptError", "a resource of that name exists", function()
    expect_eq(Create("lost.tdoc"), false, "now it is taken")
end)
