-- Functions kept for scripts of other builds do nothing but answer: the
-- subproject set-ups give their arguments back, the rest fixed values.
local args = table.pack
local cases = {
    -- function, arguments, result count, results
    {ResourceInitializeLegacySubproject, args("a", 2, nil), 3, {"a", 2}},
    {ResourceInitializeSubprojects, args("a", 2, nil), 3, {"a", 2}},
    {ResourceInitializeWritebackCache, args("a", 2, nil), 3, {"a", 2}},
    {ResourceSetResourceGetURL, args("x"), 1, {}},
    {IsToolBuild, args(), 1, {false}},
    {IsToolBuildRaw, args(), 1, {false}},
    {Print, args("nothing is written"), 0, {}},
}
for i, case in ipairs(cases) do
    local out = table.pack(case[1](table.unpack(case[2], 1, case[2].n)))
    expect_eq(out.n, case[3], "case " .. i .. " result count")
    for k = 1, case[3] do
        expect_eq(out[k], case[4][k], "case " .. i .. " result " .. k)
    end
end
