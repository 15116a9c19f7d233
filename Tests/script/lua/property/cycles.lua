-- Walks over parents that lead back to a set end with what an acyclic walk
-- finds; the diamond's shared set is searched where the depth-first order
-- first reaches it, so its value wins over the later parent's.
local cases = {
    -- start, distinct key names of the set and its ancestors, own keys of
    -- every set counted once, the "Shared" value found, the tag of the set
    -- holding it, the tag of the set that introduced it
    {"loop", 3, 3, 1, "loop", "loop"},
    {"ring_a", 4, 5, 2, "ring_b", "ring_b"},
    {"fork", 5, 7, 3, "fork_right", "fork_right"},
    {"top", 6, 10, 4, "bottom", "bottom"},
}
for _, case in ipairs(cases) do
    local start, what = case[1], " from " .. case[1]
    expect_eq(PropertyGet(start, "Nowhere"), nil, "missing key" .. what)
    expect_eq(PropertyExists(start, "Nowhere"), false, "missing key exists" .. what)
    expect_eq(PropertyGetValuePropertySet(start, "Nowhere"), nil, "holder of a missing key" .. what)
    expect_eq(PropertyHasGlobal(start, "other", true), false, "unrelated ancestor" .. what)
    expect_eq(#PropertyGetKeys(start), case[2], "key list" .. what)
    expect_eq(#PropertyKeys(start), case[2], "reported key list" .. what)
    expect_eq(PropertyNumKeys(start, true), case[3], "key count" .. what)
    expect_eq(PropertyGet(start, "Shared"), case[4], "inherited value" .. what)
    expect_eq(tag(PropertyGetValuePropertySet(start, "Shared")), case[5], "holder" .. what)
    expect_eq(tag(PropertyGetKeyPropertySet(start, "Shared")), case[6], "origin" .. what)

    -- Importing with the parents copies every key and adds the ancestors.
    local copy = "copy_" .. start
    PropertyImportKeyValues(copy, start)
    expect_eq(#PropertyGetKeys(copy), case[2], "imported key list" .. what)
    expect_eq(PropertyGet(copy, "Shared"), case[4], "imported value" .. what)
    expect_eq(PropertyGet(copy, "Nowhere"), nil, "missing key of the import" .. what)
    PropertyClearGlobals(copy)
end
