-- The game-logic set as a game uses it: the story state takes its defaults
-- from a parent set.

local tour = {}

function tour.Tour()
    local logic = GameLogicGet()
    if logic == nil then
        return require("demo_helpers.lua").Fail("no game-logic set")
    end
    GameLogicSet("demo")
    DemoLog("The story's state now takes its defaults from demo.prop.")
    GameLogicClear()
    return true
end

return tour
