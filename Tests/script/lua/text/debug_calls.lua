-- The debug and database calls do nothing and report nothing.
local function pack(...) return {n = select('#', ...), ...} end
local cases = {
    -- function, results of (1, "x")
    {Trace, {}},
    {BreakIntoDebugger, {1, "x"}},
    {ValidateMemory, {1, "x"}},
    {TrackK3Object, {}},
    {DebugPrintLuaMemoryStats, {}},
    {DisableStats, {}},
    {SQLConnect, {1, "x", false}},
    {SQLDisconnect, {1, "x"}},
    {SQLSetLanguage, {}},
    {SQLSetProjectName, {}},
}
for i, c in ipairs(cases) do
    expect_no_report("ScriptError", function()
        local got = pack(c[1](1, "x"))
        expect_eq(got.n, #c[2], "row " .. i)
        for j = 1, #c[2] do expect_eq(got[j], c[2][j], "row " .. i .. " result " .. j) end
    end, "row " .. i)
end
local one = pack(SQLConnect("db"))
expect_eq(one.n, 2)
expect_eq(one[1], "db")
expect_eq(one[2], false)
expect_eq(select('#', SQLConnect()), 1)
