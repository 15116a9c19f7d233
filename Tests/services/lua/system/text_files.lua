-- Files of the mounted game folder: notes.txt ends in blank lines, zero.txt
-- holds a zero byte, empty.txt is empty. Line ends are trimmed unless the
-- second argument asks for them.
local cases = {
    {"notes.txt", nil, "line one\r\nline two"},
    {"notes.txt", true, "line one\r\nline two\r\n\r\n"},
    {"NOTES.TXT", false, "line one\r\nline two", "names are found in any case"},
    {"zero.txt", true, "ab", "up to the first zero byte"},
    {"empty.txt", true, ""},
    {"missing.txt", true, ""},
    {"", nil, ""},
    {"../notes.txt", nil, ""},
}
for i, c in ipairs(cases) do
    expect_eq(GetTextFileContents(c[1], c[2]), c[3], "row " .. i .. " " .. (c[4] or ""))
end
