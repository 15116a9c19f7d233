-- The evening's music and the keeper's bell. Both places play the
-- lighthouse's tune through a music agent, the harbour's letting it drift:
-- the tune the harbour starts at dawn goes on into the lighthouse on its own
-- channel, and the lighthouse starts none of its own. The bell's bank is
-- loaded by the scripts alone; the keeper rings its bell by the event's
-- name, and the bell's time on the sound device tells how long it has rung.

local story = require("demo_helpers.lua")

local chapter = {}

-- Each place's music plays under a controller named after the place.
local kHarbourTune = "harbour.scene - Music"
local kLighthouseTune = "lighthouse.scene - Music"
local kBellBank = "lighthouse_bell.bank"
local kBell = "event:/Sfx/Bell"
-- A hang guard for the banks the sound device loads as it can.
local kMaxFrames = 200
-- A hang guard for the sound device, which keeps its own time.
local kMaxHearingFrames = 3000

-- Whether the controller of that name plays, heard on the sound device
-- (a tune whose event is not in yet is asked for again under another).
local function Playing(name)
    local controller = ControllerFind(name)
    return controller ~= nil and ControllerIsPlaying(controller) and SoundGetRawTime(controller) > 0, controller
end

-- At the harbour: its tune, once the sea bank is in.
function chapter.HearHarbour()
    for frame = 1, kMaxFrames do
        if Playing(kHarbourTune) then
            DemoLog("The lighthouse's tune plays over the harbour.")
            return true
        end
        WaitForNextFrame()
    end
    DemoLog("The harbour is silent.")
    return false
end

-- Before the lighthouse replaces the harbour: the harbour's tune is to go on
-- across the change, to be taken over by the lighthouse's music agent.
function chapter.LetTuneDrift()
    SoundStartMusicDriftForSceneChange("harbour")
end

-- In the lighthouse, after it replaced the harbour: the harbour's tune still
-- plays, and how far into its loop it is.
function chapter.HearDrift()
    local drifting, tune = Playing(kHarbourTune)
    if drifting and not ControllerFind(kLighthouseTune) then
        -- How far into its loop depends on how long the lighthouse took to
        -- open: the story tells only that it played on.
        local into = SoundGetRawTime(tune) > 0 and "playing on in its loop" or "at the start of its loop"
        DemoLog("The tune drifts up from the harbour into the lighthouse, " .. into .. ".")
    else
        DemoLog("The harbour's tune stopped at the lighthouse door.")
    end
end

-- The keeper fetches the bell's bank and rings it.
function chapter.Play()
    if not SoundLoadEventBank(kBellBank) then
        DemoLog("The bell's bank cannot be had.")
        return
    end
    local bell = nil
    for frame = 1, kMaxFrames do
        bell = SoundPlayEventByName(kBell)
        if bell then
            break
        end
        WaitForNextFrame()
    end
    if not bell then
        DemoLog("The bell hangs silent.")
        return
    end
    -- The bell's own time, on the sound device, tells how long it has rung.
    local rung = 0
    for frame = 1, kMaxHearingFrames do
        rung = SoundGetRawTime(bell)
        if rung >= 0.25 then
            break
        end
        WaitForNextFrame()
    end
    DemoLog(string.format("The keeper rings the lighthouse bell; it has rung for %.1f seconds.", rung))
end

return chapter
