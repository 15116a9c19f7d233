-- The game-logic set as a game uses it: the story state takes its defaults
-- from a parent set.

local chapter = {}

function chapter.Play()
    GameLogicSet("demo")
    DemoLog("The story's state now takes its defaults from demo.prop.")
    GameLogicClear()
end

return chapter
