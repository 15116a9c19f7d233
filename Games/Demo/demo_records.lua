-- Resource kinds a game is made of: a phoneme table, a chore, an animation
-- and a font, each made in the user folder, saved through its own stream
-- form, unloaded, read back and removed. Then the keeper's evening chore,
-- which holds its master cut inside it, is copied to the user folder
-- through its stream form, read back, saved again and removed. Last, the
-- harbour master's older dialog book is copied under a new name through
-- its stream form and the copy read back.

local chapter = {}

local kinds = {"demo_tour.ptable", "demo_tour.chore", "demo_tour.anm", "demo_tour.font"}

local kEvening = "demo_evening.chore"
local kEveningCopy = "logical:<User>/demo_tour_evening.chore"

-- Whether the evening chore and its cut came through the round trip.
local function CopyTheEvening()
    if not ResourceCopy(kEvening, kEveningCopy) then
        return false
    end
    Unload(kEveningCopy)
    local kept = Load(kEveningCopy) ~= nil and Save(kEveningCopy)
    Unload(kEveningCopy)
    kept = kept and Load(kEveningCopy) ~= nil
    ResourceDelete(kEveningCopy)
    return kept
end

local kBook = "harbour.dlg"
local kBookCopy = "logical:<User>/harbour_copy.dlg"

-- Whether the dialog book loads, and a copy of it under a new name too.
local function CopyTheBook()
    if Load(kBook) == nil or not ResourceCopy(kBook, kBookCopy) then
        return false
    end
    Unload(kBookCopy)
    local kept = Load(kBookCopy) ~= nil
    ResourceDelete(kBookCopy)
    return kept
end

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
    if CopyTheEvening() then
        DemoLog("The keeper copies out his evening, its master cut inside, and reads it back.")
    else
        DemoLog("The keeper's copy of his evening is lost.")
    end
    if CopyTheBook() then
        DemoLog("The harbour master copies his dialog book and reads the copy back.")
    else
        DemoLog("The harbour master's dialog book does not copy.")
    end
end

return chapter
