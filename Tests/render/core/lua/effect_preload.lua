-- Effect preload recording from scripts. The folder "<PreloadTest>/" holds
-- "demo.scene" and "recorded.k3fxpreloadpack"; nothing else.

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

-- A pack begins beside a resource that is not there yet when the address
-- names its folder; a text of slashes without a scheme is no address.
expect_eq(RenderBeginEffectPreloadRecording("<PreloadTest>/later.scene"), false, "begin beside a text of no scheme")
expect_eq(RenderBeginEffectPreloadRecording("logical:<PreloadTest>/later.scene"), true, "begin beside a resource not yet there")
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
