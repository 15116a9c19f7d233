-- The file-name text helpers: the last separator and the last dot decide.
-- None of them reports anything for a text.
local cases = {
    -- function, arguments, expected
    {FileGetFileName, {"a/b/c.txt"}, "c.txt"},
    {FileGetFileName, {"a\\b\\c.txt"}, "c.txt"},
    {FileGetFileName, {"pack.archive!inner/c.txt"}, "inner/c.txt"},
    {FileGetFileName, {"plain"}, "plain"},
    {FileGetExtension, {"a.b.c"}, "c"},
    {FileGetExtension, {"noext"}, ""},
    {FileGetExtension, {"trailing."}, ""},
    {FileGetExtension, {1.5}, "5"},  -- a number is read as its text
    {FileSetExtension, {"a.b.c", ".x"}, "a.b.x"},
    {FileSetExtension, {"abc", "x"}, "abc.x"},
    {FileSetExtention, {"a.b.c", ".x"}, "a.b.x"},
    {FileSetExtention, {"abc", "x"}, "abc.x"},
    {FileStripExtension, {"a.b.c"}, "a.b"},
    {FileStripExtension, {"abc"}, "abc"},
    {FileStripExtention, {"a.b.c"}, "a.b"},
    {FileStripExtention, {"abc"}, "abc"},
}
for i, case in ipairs(cases) do
    expect_no_report("ScriptError", function()
        expect_eq(case[1](table.unpack(case[2])), case[3], "case " .. i)
    end, "case " .. i)
end
