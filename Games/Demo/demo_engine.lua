-- The build, platform, engine-control, time and random functions, used the
-- way a game uses them. Tour() answers whether everything held.

local tour = {}

function tour.Tour()
    local checks = require("demo_helpers.lua").Checks("engine")
    local expect = checks.expect

    -- What the game runs on, and under which names.
    expect(IsEnginePC() and IsShipping() and not IsToolBuild(), "a shipping PC build")
    expect(not IsEngineMac() and not IsRunningSteam(), "no other platform, no Steam")
    local oldName = GameGetName()
    GameSetName("Gallowmarsh")
    expect(GameGetName() == "Gallowmarsh", "the game name")
    GameSetName(oldName)
    GameEngine_AddBuildVersionInfo("demo tour episode_number not specified")
    local versions = GameEngine_GetBuildVersionInfo()
    expect(versions[#versions] == "demo tour 101*", "the build version marker")
    expect(string.sub(GetSynchFSLocation(), -7) == "SyncFs/", "the sync folder")
    DemoLog("The game speaks " .. tostring(GetUserSystemLanguage()) .. " and runs in a window (full screen " ..
            tostring(IsFullScreen()) .. ").")

    -- Bits that survive a restart, and the memory controls.
    SetResetUserBit(7, true)
    expect(GetResetUserBit(7) and not GetResetUserBit(8), "reset user bits")
    SetResetUserBit(7, false)
    local kept = GarbageCollect("kept")
    expect(kept == "kept", "GarbageCollect gives its argument back")
    MemoryReclaimHeap(0)
    expect(not DeveloperKeyPressed(), "no developer chord held")

    -- Dice: the same seed rolls the same numbers, in range either way round.
    RandomSeed(42)
    local first = {RandomInt(1, 6), RandomInt(6, 1), RandomInt(1, 6)}
    RandomSeed(42)
    local again = {RandomInt(1, 6), RandomInt(1, 6), RandomInt(1, 6)}
    for i = 1, 3 do
        expect(first[i] == again[i] and first[i] >= 1 and first[i] <= 6, "die roll " .. i)
    end
    local chance = RandomFloat(0, 1)
    expect(chance >= 0 and chance < 1, "a chance in [0, 1)")
    RandomSeed(0)

    -- Slow motion, and a stopwatch.
    local scale = GetTimeScale()
    SetTimeScale(25)
    expect(GetTimeScale() == 10, "the time scale is held to 10")
    SetTimeScale(scale)
    PerfReset()
    local lap = PerfElapsed()
    expect(lap >= 0 and GetFrameNumber() >= 0 and GetTotalTime() >= 0, "the clocks")
    DemoLog("The fishermen throw dice: " .. table.concat(first, ", ") .. ", and the same again.")
    return checks.held
end

return tour
