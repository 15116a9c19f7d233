-- The game-logic set and rules as a game uses them: the story state takes
-- its defaults from a parent set, scripts read it, and rules run on it.

local tour = {}

function tour.Tour()
    local logic = GameLogicGet()
    if logic == nil then
        DemoLog("logic: no game-logic set")
        return false
    end
    GameLogicSet("demo")
    DemoLog("logic: the game-logic set now inherits from demo.prop")
    -- Anything that is not a rule passes its test (and is reported).
    local passes = RuleTestCondition(logic)
    DemoLog("logic: a property set given as a rule tests " .. tostring(passes))
    RulesExecute("missing_quest")
    GameLogicClear()
    DemoLog("logic: cleared")
    return passes == true
end

return tour
