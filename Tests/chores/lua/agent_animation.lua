-- Run with "walker" animated under the controllers mid (priority 2), low
-- (-1000) and high (40), "still" with an animation manager and no
-- controller, and "idle" without one.
-- The lowest 32-bit integer, -2^31, made at run time: as a literal it would
-- become a key of the compiler's constant table, which Lua indexes by
-- integer and the sanitizer refuses.
local lowest = -(tonumber("2") ^ 31)

local rows = {
    -- agent, its controllers (in any order), the highest priority
    {"walker", {low, mid, high}, 40},
    {"still", {}, lowest},
    {"idle", {}, lowest},
    {"nobody", {}, lowest},
    {nil, {}, lowest},
    {7, {}, lowest},
}
for _, row in ipairs(rows) do
    local label = tostring(row[1])
    expect_no_report("ScriptError", function()
        local controllers = AgentGetControllers(row[1])
        expect_eq(type(controllers), "table", label)
        expect_eq(#controllers, #row[2], label)
        for i, controller in ipairs(row[2]) do
            local found = false
            for _, listed in ipairs(controllers) do
                found = found or listed == controller
            end
            expect_eq(found, true, label .. " controller " .. i)
        end
        expect_eq(AgentGetPriorityOfHighestPriorityContoller(row[1]), row[3], label)
    end, label)
end

-- By the agent's script object as by its name.
expect_eq(#AgentGetControllers(AgentFind("walker")), 3)
