-- The display as a game's options screen reads and sets it. The stand-in
-- adapter lists 800x600, 1024x768 (60 and 75 Hz), 1280x720, 1280x800 and
-- 1920x1080 (60 and 120 Hz); the back buffer starts at 800 x 450.
local function size(v) return v.x .. "x" .. v.y end

local listed = {}
for i, v in ipairs(RenderGetDisplayResolutions()) do
    listed[i] = size(v)
end
expect_eq(table.concat(listed, " "), "800x600 1024x768 1280x720 1280x800 1920x1080",
    "each size once, in the adapter's order")

-- width, height, offered, why
local modes = {
    {1920, 1080, true},
    {1024, 768, true},
    {1920.9, 1080.5, true, "whole pixels"},
    {1920, 1200, false},
    {1080, 1920, false, "turned"},
    {0, 0, false},
    {-1920, 1080, false},
}
for i, c in ipairs(modes) do
    expect_eq(TestResolution(c[1], c[2]), c[3], "mode " .. i .. " " .. (c[4] or ""))
end

expect_eq(RenderGetGamma(), 0.5, "gamma before any is set")
RenderSetGamma(1.25)
expect_eq(RenderGetGamma(), 1.25)

-- The aspect ratio asked for is applied by the next rendering step.
expect_eq(size(RenderGetDeviceResolution()), "800x450")
expect_eq(size(RenderGetScreenResolution()), "800x450")
RenderForce_16_by_9_AspectRatio(false)
RenderSetAspectRatio(1)
expect_eq(size(RenderGetScreenResolution()), "800x450", "not before the rendering step")
Render()
expect_eq(size(RenderGetScreenResolution()), "450x450", "letterboxed to a square")
expect_eq(size(RenderGetDeviceResolution()), "800x450", "the back buffer keeps its size")
expect_near(RenderGetAspectRatio(), 1, 1e-6)
RenderForce_16_by_9_AspectRatio()
Render()
expect_eq(size(RenderGetScreenResolution()), "800x450", "16:9 fills a 16:9 back buffer")
expect_near(RenderGetAspectRatio(), 800 / 450, 1e-6)

-- A new size, in whole pixels, is taken by the next rendering step; one
-- without a pixel on a side is left out, and one with more than a device
-- holds too, reported.
RenderSetScreenSize(0, 720)
RenderSetScreenSize(1280, -720)
RenderSetScreenSize(0 / 0, 720)
for _, case in ipairs({
    {{3e38, 720}, "RenderSetScreenSize: argument 1: 2147483647 pixels are more than a screen side holds"},
    {{1280, math.huge}, "RenderSetScreenSize: argument 2: 2147483647 pixels are more than a screen side holds"},
    {{16385, 720}, "RenderSetScreenSize: argument 1: 16385 pixels"},
}) do
    expect_report("ScriptError", case[2], function() RenderSetScreenSize(table.unpack(case[1])) end)
end
Render()
expect_eq(size(RenderGetDeviceResolution()), "800x450", "no size without pixels")
RenderSetScreenSize(1280.7, 720.2)
expect_eq(size(RenderGetDeviceResolution()), "800x450", "not before the rendering step")
Render()
expect_eq(size(RenderGetDeviceResolution()), "1280x720")
