-- Quality values below 7 select the low level (read back as 1), others the
-- high level (read back as 9).
local levels = {
    {9, 9},
    {7, 9},
    {6.9, 1},
    {0, 1},
    {12, 9},
    {-3, 1},
}
for i, c in ipairs(levels) do
    expect_eq(RenderSetCurQualityLevel(c[1]), true, "answer " .. i)
    expect_eq(RenderGetCurQualityLevel(), c[2], "level read back " .. i)
end

-- Features are named as the settings name them; any other name is an error
-- that changes nothing.
RenderSetFeatureEnabled("glow", false)
RenderSetFeatureEnabled("dof", false)
RenderSetFeatureEnabled("dof", true)
expect_report("ScriptError", "RenderSetFeatureEnabled: no render feature named fog", function()
    RenderSetFeatureEnabled("fog", false)
end)

-- The scale is kept within 0.1 .. 1.
RenderSetScale(0.05)
