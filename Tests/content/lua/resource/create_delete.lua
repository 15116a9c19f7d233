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
