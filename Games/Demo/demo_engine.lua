-- Tour of the build, platform, engine-control, time and random functions,
-- used the way a game uses them. Tour() reports through DemoLog and answers
-- whether everything held.

local tour = {}

local function check(failures, held, what)
    if not held then
        failures[#failures + 1] = what
    end
end

function tour.Tour()
    local failures = {}

    -- What the game runs on, and under which names.
    check(failures, IsEnginePC() and IsShipping() and not IsToolBuild(), "a shipping PC build")
    check(failures, not IsEngineMac() and not IsRunningSteam(), "no other platform, no Steam")
    local oldName = GameGetName()
    GameSetName("Gallowmarsh")
    check(failures, GameGetName() == "Gallowmarsh", "the game name")
    GameSetName(oldName)
    GameEngine_AddBuildVersionInfo("demo tour episode_number not specified")
    local versions = GameEngine_GetBuildVersionInfo()
    check(failures, versions[#versions] == "demo tour 101*", "the build version marker")
    check(failures, string.sub(GetSynchFSLocation(), -7) == "SyncFs/", "the sync folder")
    DemoLog("engine: project \"" .. GetProjectName() .. "\", " .. #versions .. " version text(s), language " ..
            tostring(GetUserSystemLanguage()) .. ", full screen " .. tostring(IsFullScreen()))

    -- Bits that survive a restart, and the memory controls.
    SetResetUserBit(7, true)
    check(failures, GetResetUserBit(7) and not GetResetUserBit(8), "reset user bits")
    SetResetUserBit(7, false)
    local kept = GarbageCollect("kept")
    check(failures, kept == "kept", "GarbageCollect gives its argument back")
    MemoryReclaimHeap(0)
    check(failures, not DeveloperKeyPressed(), "no developer chord held")

    -- Dice: the same seed rolls the same numbers, in range either way round.
    RandomSeed(42)
    local first = {RandomInt(1, 6), RandomInt(6, 1), RandomInt(1, 6)}
    RandomSeed(42)
    local again = {RandomInt(1, 6), RandomInt(1, 6), RandomInt(1, 6)}
    for i = 1, 3 do
        check(failures, first[i] == again[i] and first[i] >= 1 and first[i] <= 6, "die roll " .. i)
    end
    local chance = RandomFloat(0, 1)
    check(failures, chance >= 0 and chance < 1, "a chance in [0, 1)")
    RandomSeed(0)

    -- Slow motion, and a stopwatch.
    local scale = GetTimeScale()
    SetTimeScale(25)
    check(failures, GetTimeScale() == 10, "the time scale is held to 10")
    SetTimeScale(scale)
    PerfReset()
    local lap = PerfElapsed()
    check(failures, lap >= 0 and GetFrameNumber() >= 0 and GetTotalTime() >= 0, "the clocks")
    DemoLog("engine: dice " .. table.concat(first, ", ") .. " twice over, frame " .. GetFrameNumber() ..
            ", " .. string.format("%.2f", GetTotalTime()) .. " s of game time")

    if #failures > 0 then
        DemoLog("engine: failed: " .. table.concat(failures, "; "))
        return false
    end
    DemoLog("engine: every check held")
    return true
end

return tour
