-- StringPath and StringFilename: the last separator (or archive mark) splits.
local cases = {
    -- path, StringPath, StringFilename
    {"a/b/c.lua", "a/b/", "c.lua"},
    {"a\\b\\c.lua", "a\\b\\", "c.lua"},
    {"a\\b/c.lua", "a\\", "b/c.lua", "the last backslash wins over a later slash"},
    {"a/b\\c.lua", "a/b\\", "c.lua"},
    {"pack.qbarch!x.scene", "", "x.scene", "after the archive mark"},
    {"dir/pack!x/y.lua", "dir/pack!x/", "x/y.lua", "the mark wins over separators"},
    {"plain.lua", "", "plain.lua"},
    {"ends/", "ends/", ""},
    {"", "", ""},
    {12, "", "12", "a number is its text"},
    {nil, "", ""},
    {{}, "", "", "a table counts as the empty text"},
}
for i, c in ipairs(cases) do
    local why = "row " .. i .. " " .. (c[4] or "")
    expect_eq(StringPath(c[1]), c[2], why)
    expect_eq(StringFilename(c[1]), c[3], why)
end
