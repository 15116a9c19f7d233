-- The frame number, the flush's pass-through and the profiler switches.
expect_eq(EngineGetFrameNumber(), GetFrameNumber())
local results = {
    -- function, arguments, results
    {EngineFlushCache, {1, "two"}, {1, "two"}, "the arguments come back"},
    {EngineFlushCache, {}, {}},
    {ProfilerToggleDisplay, {1}, {}},
    {ProfilerTogglePause, {1}, {}},
}
for i, c in ipairs(results) do
    local got = table.pack(c[1](table.unpack(c[2])))
    expect_eq(got.n, #c[3], "row " .. i .. " " .. (c[4] or ""))
    for j = 1, #c[3] do expect_eq(got[j], c[3][j], "row " .. i .. " result " .. j) end
end
