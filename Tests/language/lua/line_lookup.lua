-- A game looks a line up: the database loads by its name and joins the
-- loaded databases; each line then loads by its own name, and its text for
-- the game's language is a member of the line. A line no loaded database
-- holds loads as nil, and is found once its database has loaded.

expect_eq(Load("harbour_master_1.lang"), nil, "no database loaded yet")
local database = Load("harbour.landb")
assert(database ~= nil, "the database loads")

-- line name, text for the game's language (English: none asked)
local cases = {
    {"harbour_master_1.lang", "Mind the tide, keeper."},
    {"harbour_master_2.lang", "The lamp must burn all night."},
}
for _, c in ipairs(cases) do
    local line = Load(c[1])
    assert(line ~= nil, c[1])
    local resolved = MetaDescribedObjectGetMember(line, "mResolvedLocalData")
    expect_eq(MetaDescribedObjectGetMember(resolved, "mText"), c[2], c[1])
end
expect_eq(Load("nobody_at_all.lang"), nil, "a line no database holds")
