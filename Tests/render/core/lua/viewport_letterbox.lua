-- Points between the game window, the render window and the viewport, as a
-- game converts them. Figures are worked out by hand for a game window of
-- 1024 x 576 letterboxed to a square viewport of 576 x 576 at offset (224, 0).

-- function, point, expected x and y, why
local cases = {
    {DeviceToViewport, {x = 0.5, y = 0.5}, 0.5, 0.5},
    {DeviceToViewport, {x = 0, y = 0}, -224 / 576, 0},
    {ScreenToViewport, {x = 1, y = 1}, 800 / 576, 1},
    {ViewportToDevice, {x = 0.5, y = 0.5}, 0.5, 0.5},
    {ViewportToDevice, {x = 0, y = 1}, 224 / 1024, 1},
    {ViewportToDevice, {x = 0.3, y = 0.3}, 396 / 1024, 172 / 576, "172.8 pixels truncate to 172"},
    {ViewportToScreen, {x = 0.3, y = 0.3}, 396 / 1024, 172 / 576},
    {ViewportToDevice, {x = -0.3, y = 0}, (224 - 172) / 1024, 0, "truncation goes toward zero"},
}
for i, c in ipairs(cases) do
    local v = c[1](c[2])
    local why = "row " .. i .. " " .. (c[5] or "")
    assert(v ~= nil, why)
    if v then
        expect_near(v.x, c[3], 1e-6, why)
        expect_near(v.y, c[4], 1e-6, why)
        expect_eq(v.z, 0, why)
    end
end

local function dims(v) return v.x .. "," .. v.y .. "," .. v.z end
expect_eq(dims(GetViewportDimensions()), "576,576,0")
expect_eq(dims(GetDeviceDimensions()), "576,576,0")
expect_eq(dims(GetDevicePhysicalSize()), "0,0,0")
