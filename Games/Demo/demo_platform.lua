-- The platform services a game reports to: presence, statistics and an
-- achievement go to Steam and GOG Galaxy when either runs (neither does on
-- this machine, so nothing is sent), and a small value is kept for the
-- player outside the saves.

local tour = {}

-- Asks for the external platforms; they start in the next frames.
function tour.Start()
    StartExternalPlatforms()
end

-- What the lighthouse visit reports.
function tour.Report(lampsLit)
    PlatformSetUserContext("Location", "The lighthouse")
    PlatformSetStat("Lamps Lit", lampsLit, "int")
    PlatformSetStat("Miles Walked", 1.5)
    PlatformUnlockAchievement("LIGHTHOUSE.LAMP_LIT")
end

function tour.Tour()
    local story = require("demo_helpers.lua")
    local checks = story.Checks("platform")
    local check = checks.expect

    tour.Start()
    story.WaitFrames(2)
    tour.Report(1)
    local achievements = PlatformGetAchievements({"LIGHTHOUSE.LAMP_LIT"})
    check(type(achievements) == "table", "the achievement table")

    pgds("Quobrine Demo", "Last Visit", "the lighthouse")
    check(pgdg("Quobrine Demo", "Last Visit") == "the lighthouse", "a value kept outside the saves")
    local where = IsRunningSteam() and "the player's platform" or "no platform"
    DemoLog("The lamp is lit for " .. where .. " to hear of; this machine is a " .. PlatformGetDeviceType() .. ".")
    return checks.held
end

return tour
