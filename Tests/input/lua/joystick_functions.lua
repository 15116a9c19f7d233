-- The joystick settings as a game sets them. fullscreen(w, h, [in parent])
-- puts "Fullscreen Size" in the preferences or in their parent
-- (fullscreen() removes it);
-- cursor_after_poll(x, y) places the gamepad cursor, polls the controller
-- at rest and answers where the cursor ended, held to its limits.

expect_eq(InputIsJoystickEnabled(), true, "the sticks report until changed")
local toggles = {
    {false, false}, {true, true}, {nil, false}, {"yes", true}, {false, false}, {1, true},
}
for _, toggle in ipairs(toggles) do
    local results = table.pack(InputEnableJoystick(toggle[1], "extra"))
    expect_eq(results.n, 0, "InputEnableJoystick gives nothing")
    expect_eq(InputIsJoystickEnabled(), toggle[2], "after InputEnableJoystick(" .. tostring(toggle[1]) .. ")")
end
expect_eq(select("#", InputSetJoystickDeadzone(0.5)), 0, "InputSetJoystickDeadzone gives nothing")

-- Each row: the full-screen size (nil: no preference), the four fractions
-- (left, top, right, bottom) and the cursor's least and greatest place.
local cases = {
    {"fractions held to 0..1 of 1920 x 1080", {1920, 1080}, {-0.5, 0.25, 1.5, 0.75}, {0, 270}, {1920, 810}},
    {"no preference: all 0", nil, {-0.5, 0.25, 1.5, 0.75}, {0, 0}, {0, 0}},
    {"1 is the whole size", {800, 600}, {0.5, 0.5, 1, 1}, {400, 300}, {800, 600}},
    {"the size found in a parent", {1280, 720, true}, {0.5, 0.5, 1, 1}, {640, 360}, {1280, 720}},
    {"texts of numbers count, others and NaN are 0", {800, 600}, {"x", nil, 0 / 0, "0.5"}, {0, 0}, {0, 300}},
}
InputEnableJoystick(false)   -- the left stick drives the gamepad cursor
for _, case in ipairs(cases) do
    local label, size, limits, least, greatest = table.unpack(case, 1, 5)
    if size then fullscreen(size[1], size[2], size[3]) else fullscreen() end
    local results = table.pack(InputSetCursorLimits(limits[1], limits[2], limits[3], limits[4], "extra"))
    expect_eq(results.n, 0, label .. ": InputSetCursorLimits gives nothing")
    local x, y = cursor_after_poll(-1e6, -1e6)
    expect_eq(x, least[1], label .. ": least x")
    expect_eq(y, least[2], label .. ": least y")
    x, y = cursor_after_poll(1e6, 1e6)
    expect_eq(x, greatest[1], label .. ": greatest x")
    expect_eq(y, greatest[2], label .. ": greatest y")
end
InputEnableJoystick(true)
