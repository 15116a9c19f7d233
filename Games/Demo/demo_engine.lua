-- The build, platform, engine-control, time and random functions, used the
-- way a game uses them.

local chapter = {}

local function Roll()
    return {RandomInt(1, 6), RandomInt(1, 6), RandomInt(1, 6)}
end

function chapter.Play()
    -- What the game runs on.
    local kind = IsEnginePC() and "a PC" or "another machine"
    DemoLog("The game runs on " .. kind .. ", speaks " .. tostring(GetUserSystemLanguage()) ..
            " and plays in a window (full screen " .. tostring(IsFullScreen()) .. ").")

    -- The fishermen's dice: the same seed rolls the same numbers.
    RandomSeed(42)
    local first = Roll()
    RandomSeed(42)
    local again = Roll()
    RandomSeed(0)
    DemoLog("The fishermen throw dice: " .. table.concat(first, ", ") .. "; thrown again from the same seed: " ..
            table.concat(again, ", ") .. ".")

    -- Slow motion for a frame, then the usual pace; the heap handed back.
    local scale = GetTimeScale()
    SetTimeScale(0.5)
    DemoLog("A wave breaks in slow motion (time scale " .. GetTimeScale() .. ").")
    WaitForNextFrame()
    SetTimeScale(scale)
    MemoryReclaimHeap(0)
end

return chapter
