-- Resource kinds a game is made of: a phoneme table, a chore, an animation
-- and a font, each made in the user folder, saved through its own stream
-- form, unloaded, read back and removed.

local chapter = {}

local kinds = {"demo_tour.ptable", "demo_tour.chore", "demo_tour.anm", "demo_tour.font"}

function chapter.Play()
    local written = 0
    for _, file in ipairs(kinds) do
        local stored = "logical:<User>/" .. file
        if Create(stored) and Save(stored) then
            Unload(stored)
            Load(stored)
            ResourceDelete(stored)
            written = written + 1
        end
    end
    DemoLog("The keeper's phonemes, chore, animation and font: " .. written .. " of " .. #kinds ..
            " stored and read back.")
end

return chapter
