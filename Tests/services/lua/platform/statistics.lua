-- Writes: the value, the type argument and what the platform is told (nil:
-- nothing). Only the exact type "int" writes an integer; numbers are cut
-- toward zero, texts are read as "%i" or "%f" and give 0 without a number.
local writes = {
    {7, "int", "SetStatInt s 7"},
    {7.9, "int", "SetStatInt s 7"},
    {-7.9, "int", "SetStatInt s -7"},
    {7.5, nil, "SetStatFloat s 7.5"},
    {7.5, "float", "SetStatFloat s 7.5"},
    {7.5, "INT", "SetStatFloat s 7.5"},
    {7.5, "integer", "SetStatFloat s 7.5"},
    {7.5, 1, "SetStatFloat s 7.5"},
    {"12abc", "int", "SetStatInt s 12"},
    {"abc", "int", "SetStatInt s 0"},
    {"", "int", "SetStatInt s 0"},
    {"0x10", "int", "SetStatInt s 16"},
    {"-4", "int", "SetStatInt s -4"},
    {"2.75xyz", nil, "SetStatFloat s 2.75"},
    {"2.75", "int", "SetStatInt s 2"},
    {"none", "float", "SetStatFloat s 0"},
    {true, "int", nil},
    {false, nil, nil},
    {{}, "int", nil},
    {nil, "int", nil},
}
for i, row in ipairs(writes) do
    log()
    expect_eq(select("#", PlatformSetStat("s", row[1], row[2])), 0, "no results " .. i)
    local got = log()
    expect_eq(got[1], row[3], "write " .. i)
    expect_eq(#got, row[3] and 1 or 0, "one call at most " .. i)
end

-- Reads: the name, the type argument, the answer (nil when the platform
-- cannot read it) and the read the platform was asked for.
local reads = {
    {"kills", "int", 7, "GetStatInt kills"},
    {"negative", "int", -3, "GetStatInt negative"},
    {"kills", nil, 0.25, "GetStatFloat kills"},
    {"kills", "INT", 0.25, "GetStatFloat kills"},
    {"time", "float", 2.5, "GetStatFloat time"},
    {"time", "int", nil, "GetStatInt time"},
    {"missing", nil, nil, "GetStatFloat missing"},
}
for i, row in ipairs(reads) do
    log()
    local results = table.pack(PlatformGetStat(row[1], row[2]))
    expect_eq(results.n, 1, "one result " .. i)
    expect_eq(results[1], row[3], "read " .. i)
    expect_eq(log()[1], row[4], "asked " .. i)
end
