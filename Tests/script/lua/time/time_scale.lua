-- The scale is held to [0, 10]; what is no number counts as 0. Never reported.
local cases = {{2, 2}, {-1, 0}, {0/0, 0}, {25, 10}, {10, 10}, {0.5, 0.5}, {"2", 2}, {"fast", 0}}
for i, case in ipairs(cases) do
    expect_no_report("ScriptError", function()
        SetTimeScale(1)
        SetTimeScale(case[1])
        expect_eq(GetTimeScale(), case[2], "case " .. i)
    end, "case " .. i)
end
SetTimeScale(1)
expect_no_report("ScriptError", function() SetTimeScale() end)
expect_eq(GetTimeScale(), 0, "no argument stops the clock")
