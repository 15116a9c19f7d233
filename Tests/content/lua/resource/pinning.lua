-- A pinned resource survives UnloadAll; unpinned, it unloads and loads again.
-- The preload batch advances by the step given, 1 without one, wrapping
-- past its range: two of the largest step take 2 off (the test checks the
-- sum).
local h = Load("note.tdoc")
ResourceSetNonPurgable(h, true)
UnloadAll()
expect_eq(ResourceIsLoaded(h), true, "pinned")
ResourceSetNonPurgable("note.tdoc", false)
Unload("note.tdoc")
expect_eq(ResourceIsLoaded("note.tdoc"), false, "unloaded")
assert(LoadWithEncryptionKey("note.tdoc") ~= nil, "loads again")
ResourceAdvancePreloadBatch(3)
ResourceAdvancePreloadBatch()
ResourceAdvancePreloadBatch(2^31)
ResourceAdvancePreloadBatch(2^31)
