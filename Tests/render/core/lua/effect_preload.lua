-- Effect preload recording from scripts. The folder holds "demo.scene" and
-- "recorded.k3fxpreloadpack"; nothing else.

-- Switched off, a recording does not begin; switched on, it does, and
-- beginning again while it runs answers true.
RenderSetEffectPreloadRecordingEnabled(false)
expect_eq(RenderBeginEffectPreloadRecording("demo.scene"), false, "begin while switched off")
RenderSetEffectPreloadRecordingEnabled(true)
local begins = {
    {"missing.scene", false},
    {"demo.scene", true},
    {"demo.scene", true},
}
for i, c in ipairs(begins) do
    expect_eq(RenderBeginEffectPreloadRecording(c[1]), c[2], "begin " .. i .. " " .. c[1])
end
RenderEndEffectPreloadRecording()
RenderEndEffectPreloadRecording()

-- Loading answers nothing, whatever the pack and the time offset.
local loads = {
    {"recorded.k3fxpreloadpack", 0},
    {"recorded.k3fxpreloadpack", 12.5},
    {"missing.k3fxpreloadpack", 0},
}
for i, c in ipairs(loads) do
    expect_eq(select("#", RenderEffectPreloadPackage(c[1], c[2])), 0, "load " .. i)
end

-- A missing name is reported and begins nothing.
expect_report("ScriptError", "RenderBeginEffectPreloadRecording", function()
    expect_eq(RenderBeginEffectPreloadRecording(), false, "begin without a name")
end)
