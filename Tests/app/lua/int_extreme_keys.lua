-- Run with the lighthouse and the harbour open (see IntExtremeKeysTest.cpp).
-- Every int key a game can set on the demo's agents that the engine counts,
-- indexes, sizes or adds with, at the ends of the int range and around 0.
-- int_extreme_case(i) sets the i-th key and value and uses what reads it
-- at once; the frames after each case lay out, simulate and draw with it.

local kValues = {-2147483648, 2147483647, -1, 0, 1}

-- What a game asks of a text after changing it: its measures and pages.
local function ask_text(agent)
    TextGetNumPages(agent)
    TextGetHeight(agent)
    TextGetNumLines(agent)
    TextGetLines(agent)
    TextSetCurPage(agent, 1)
    TextAdvancePage(agent)
end

-- {agents, key, use after setting (optional), create = the key is made on
-- the agent's own set first, where its class leaves it out}; every agent of
-- a row gets the value.
local kRows = {
    {{"lighthouse_sign"}, "Text Max Lines To Display", ask_text},
    {{"tide_board"}, "Text Max Lines To Display", ask_text},
    {{"harbour_master"}, "Text Max Lines To Display", ask_text, create = true},
    {{"lighthouse_sign"}, "Text Render Layer"},
    {{"harbour_master"}, "Text Render Layer", create = true},
    {{"lamp"}, "Light Shadow Cascades"},
    {{"lamp"}, "Light Render Layer"},
    {{"keeper"}, "Render Layer"},
    -- Two emitters of one class share a bucket and the sum of their budgets.
    {{"lamp_glow", "lamp_glow_twin"}, "Emitter - Max Particles"},
    {{"lamp_glow"}, "Emitter - Render Layer"},
    {{"lamp_sparks"}, "Emitters - Max Particles"},
    {{"lamp_sparks"}, "Emitters - Render Layer"},
    {{"lamp_sparks"}, "VFX Properties Index"},
    {{"lamp_sparks"}, "VFX Group Properties Index"},
    {{"lighthouse.scene"}, "Scene Render Priority"},
    {{"lighthouse.scene"}, "Scene Render Layer", create = true},
}

-- Texts of several lines, shown, so that every line limit is met.
AgentSetProperty("lighthouse_sign", "Text String", "LIGHTHOUSE\nKEEP OUT\nTIDES")
AgentSetProperty("harbour_master", "Text String", "HARBOUR MASTER\nON DUTY\nTILL NINE")
AgentHide("tide_board", false)
assert(AgentCreate("lamp_glow_twin", "demo_lamp_glow.prop", Vector(1, 20, 0)), "the twin emitter is made")

function int_extreme_cases()
    return #kRows * #kValues
end

function int_extreme_case(i)
    local row = kRows[math.floor((i - 1) / #kValues) + 1]
    local value = kValues[(i - 1) % #kValues + 1]
    local label = table.concat(row[1], ", ") .. " '" .. row[2] .. "' = " .. string.format("%.0f", value)
    for _, agent in ipairs(row[1]) do
        if row.create and not AgentHasProperty(agent, row[2]) then
            PropertyCreate(AgentGetProperties(agent), row[2], "int")
        end
        expect_eq(AgentHasProperty(agent, row[2]), true, label .. ": " .. agent .. " has the key")
        AgentSetProperty(agent, row[2], value)
        expect_eq(AgentGetProperty(agent, row[2]), value, label .. ": " .. agent .. " holds the value")
        if row[3] then
            row[3](agent)
        end
    end
    return label
end
