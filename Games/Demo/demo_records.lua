-- Resource kinds a game is made of: a phoneme table, a chore, an animation
-- and a font, each made in memory by its extension, then made again in the
-- user folder, saved through its own stream form, unloaded, read back as the
-- same kind and removed.

local tour = {}

local kinds = {
    {file = "demo_tour.ptable", type = "PhonemeTable"},
    {file = "demo_tour.chore", type = "Chore"},
    {file = "demo_tour.anm", type = "Animation"},
    {file = "demo_tour.font", type = "Font"},
}

function tour.Tour()
    local checks = require("demo_helpers.lua").Checks("records")
    local check = checks.expect

    local written = 0
    for _, kind in ipairs(kinds) do
        check(Create(kind.file) == true, kind.file .. " is made in memory")
        check(TypeName(Load(kind.file)) == "Handle<" .. kind.type .. ">", kind.file .. " holds a " .. kind.type)
        local stored = "logical:<User>/" .. kind.file
        if Create(stored) and Save(stored) then
            Unload(stored)
            check(ResourceIsLoaded(stored) == false, kind.file .. " is unloaded")
            check(TypeName(Load(stored)) == "Handle<" .. kind.type .. ">", kind.file .. " reads back")
            check(ResourceDelete(stored) == true, kind.file .. " is removed")
            written = written + 1
        end
    end
    DemoLog("The keeper's phonemes, chore, animation and font: " .. written .. " of " .. #kinds ..
            " stored and read back.")
    return checks.held
end

return tour
