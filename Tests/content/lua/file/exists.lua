-- Existence through "<>": only the file-name part of a path is looked up.
local cases = {
    -- function, argument, exists
    {FileExists, "one.txt", true},
    {FileExists, "ONE.TXT", true},
    {FileExists, "some/folder/one.txt", true},
    {FileExists, "missing.txt", false},
    {FileExists, "", false},
    -- Globally: a wildcard over the mounted names.
    {FileExistsGlobal, "*.lua", true},
    {FileExistsGlobal, "t?o.txt", true},
    {FileExistsGlobal, "*.bin", false},
}
for i, case in ipairs(cases) do
    expect_eq(case[1](case[2]), case[3], "case " .. i)
end
