-- The platform services a game reports to: presence, statistics and an
-- achievement go to Steam and GOG Galaxy when either runs (neither does on
-- this machine, so nothing is sent), and a small value is kept for the
-- player outside the saves.

local chapter = {}

-- Asks for the external platforms; they start in the next frames.
function chapter.Start()
    StartExternalPlatforms()
end

-- What the lighthouse visit reports.
function chapter.Report(lampsLit)
    PlatformSetUserContext("Location", "The lighthouse")
    PlatformSetStat("Lamps Lit", lampsLit, "int")
    PlatformSetStat("Miles Walked", 1.5)
    PlatformUnlockAchievement("LIGHTHOUSE.LAMP_LIT")
end

function chapter.Play()
    chapter.Start()
    require("demo_helpers.lua").WaitFrames(2)
    chapter.Report(1)
    pgds("Quobrine Demo", "Last Visit", "the lighthouse")
    local where = IsRunningSteam() and "the player's platform" or "no platform"
    DemoLog("The lamp is lit for " .. where .. " to hear of; this machine is a " .. PlatformGetDeviceType() ..
            ", and it remembers the last visit: " .. tostring(pgdg("Quobrine Demo", "Last Visit")) .. ".")
end

return chapter
