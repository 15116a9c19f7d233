-- Resources as a game handles them: the demo's own files found and loaded;
-- a scratch object made in memory; a copy written to the user folder and
-- removed again; the sound bank map and a bank, only located.

local chapter = {}

function chapter.Play()
    Load("demo.prop")
    local scripts = ResourceGetNames("demo_*.lua")
    DemoLog("The game's story is told by " .. #scripts .. " chapter scripts.")

    Create("demo_scratch.prop")
    if ResourceCopy("demo.prop", "logical:<User>/demo_copy.prop") then
        ResourceDelete("logical:<User>/demo_copy.prop")
        DemoLog("The settings are copied to the player's folder and the copy removed.")
    end
    -- Sound banks are only located: the sound device reads them itself.
    Load("demo.soundeventbankmap")
    Load("lighthouse_sea.bank")
    DemoLog("The bank map names the lighthouse's sea bank, found where it lies and left for the sound device.")
end

return chapter
