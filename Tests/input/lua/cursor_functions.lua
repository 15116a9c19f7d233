-- The Cursor functions on cursor 0 of a fresh engine, and on the cursors
-- CursorEnableMultiple adds.

local function near(a, b) return math.abs(a - b) < 1e-4 end
-- Positions are kept in window pixels: within one pixel of the fraction.
local function within_pixel(a, b, pixels) return math.abs(a - b) <= 1 / pixels end

-- A new cursor is hidden and enabled until a script says otherwise.
expect_eq(CursorHidden(), true, "a new cursor is hidden")
expect_eq(CursorIsEnabled(), true)
for _, row in ipairs({{false, false}, {true, true}, {nil, false}}) do
    CursorHide(row[1])
    expect_eq(CursorHidden(), row[2], "CursorHide(" .. tostring(row[1]) .. ")")
end
CursorEnable(false)
expect_eq(CursorIsEnabled(), false)
CursorEnable(true)

-- Positions: each component clamped into [0, 1] and scaled to the window,
-- whose pixels the device position gives.
local positions = {
    {{x = 0.5, y = 0.25}, 0.5, 0.25},
    {{x = 1.5, y = -0.2}, 1.0, 0.0},
    {{x = 0, y = 1}, 0.0, 1.0},
}
for _, row in ipairs(positions) do
    CursorSetPos(row[1])
    local normalised = CursorGetPos()
    local device = CursorGetDevicePos(0)
    assert(within_pixel(normalised.x, row[2], windowWidth) and within_pixel(normalised.y, row[3], windowHeight),
           "CursorGetPos after " .. row[1].x .. ", " .. row[1].y .. ": " .. normalised.x .. ", " .. normalised.y)
    expect_eq(device.x, math.floor(row[2] * windowWidth), "device x")
    expect_eq(device.y, math.floor(row[3] * windowHeight), "device y")
    expect_eq(device.z, 0)
end

-- More cursors: never fewer than there are.
CursorHide(true)
CursorEnableMultiple(true, 3)
expect_eq(CursorHidden(2), true, "cursor 2 exists")
CursorEnableMultiple(false, 1)
expect_eq(CursorHidden(2), true, "turning the switch off removes nothing")
CursorHide(false, 2)
expect_eq(CursorHidden(2), false)
expect_eq(CursorHidden(0), true, "the index chose cursor 2 only")

-- Textures by name; nil empties.
CursorSetTexture("hand")
expect_eq(CursorGetTexture() ~= nil, true, "a texture handle comes back")
CursorSetTexture("hand.d3dtx", 1)
expect_eq(CursorGetTexture(1), CursorGetTexture(0), "one texture, one handle")
CursorSetTexture(nil)
expect_eq(CursorGetTexture(), nil)

-- A missing cursor: nil results, CursorHidden without a report.
expect_no_report("ScriptError", function() expect_eq(CursorHidden(7), nil) end)
expect_eq(CursorGetPos(7), nil)
expect_eq(CursorGetDevicePos(-1), nil)
expect_eq(CursorIsEnabled(3), nil)
expect_eq(CursorGetTexture(9), nil)

-- The most cursors a game may have.
CursorEnableMultiple(true, 16)
expect_eq(CursorHidden(15), true, "as many cursors as a game may have")
