-- Run with "wave.anm" loaded and "still" as an agent. Priorities beyond the
-- 32-bit range are held to it, fractions truncate toward zero and a NaN
-- reads as 0. The lowest 32-bit integer is made at run time (see
-- agent_animation.lua).
local lowest = -(tonumber("2") ^ 31)
local rows = {
    {1e10, 2147483647},
    {-1e10, lowest},
    {-7.9, -7},
    {0 / 0, 0},
    {"high", 0},
}
for _, row in ipairs(rows) do
    local label = tostring(row[1])
    local played = PlayAnimation("still", "wave.anm", row[1])
    expect_eq(played ~= nil, true, label)
    expect_eq(ControllerGetPriority(played), row[2], label)
    ControllerKill(played)
end
