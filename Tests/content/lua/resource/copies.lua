-- Copies between locations; a copy onto itself answers true and refused
-- copies false (the test checks that they touched nothing). SECOND is a
-- folder location outside "<>"; "/locked/" refuses every write.
local cases = {
    -- source, destination, result
    {"notes.txt", SECOND .. "notes-copy.txt", true},
    {"note.tdoc", SECOND .. "note-copy.tdoc", true},
    {"notes.txt", "logical:<Second>/logical-copy.txt", true},
    {"note.tdoc", "logical:<Second>/logical-copy.tdoc", true},
    {"notes.txt", "notes.txt", true},
    {"note.tdoc", "note.tdoc", true},
    {"note.tdoc", "locator:note.tdoc", true},
    {SECOND .. "note-copy.tdoc", SECOND .. "note-copy.tdoc", true},
    {"notes.txt", "/locked/kept.txt", false},
    {"notes.txt", "/locked/new.txt", false},
    {"note.tdoc", "/locked/note.tdoc", false},
    {"notes.txt", "qbcache:notes.txt", false},
    {"notes.txt", "/no/such/folder/x.txt", false},
}
for i, case in ipairs(cases) do
    expect_eq(ResourceCopy(case[1], case[2]), case[3], "case " .. i)
end
