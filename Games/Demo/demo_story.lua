-- The harbour master's lines: his language database loads by its name and
-- each line by its own; the keeper's dialog that speaks them and his wave
-- load as resources too.

local chapter = {}
-- His wave, held while the story goes on: a looping animation whose
-- controller no script holds any more stops.
local waving = nil

local function LineText(name)
    local line = Load(name)
    if line == nil then
        return nil
    end
    return MetaDescribedObjectGetMember(MetaDescribedObjectGetMember(line, "mResolvedLocalData"), "mText")
end

function chapter.Play()
    if Load("demo.landb") == nil then
        DemoLog("The harbour master has lost his words.")
        return
    end
    local greeting = LineText("harbour_master_greeting.lang")
    local farewell = LineText("harbour_master_farewell.lang")
    DemoLog("The harbour master: \"" .. tostring(greeting) .. "\" Later: \"" .. tostring(farewell) .. "\"")

    local dialog = Load("keeper.dlog")
    if dialog ~= nil then
        DemoLog("His dialog \"" .. tostring(MetaDescribedObjectGetMember(dialog, "mName")) .. "\" is ready.")
    end

    local wave = Load("keeper_wave.anm")
    if wave ~= nil then
        DemoLog("The keeper's wave lasts " .. AnimationGetLength(wave) .. " seconds.")
        -- He keeps waving while the story goes on (where he stands in the scene).
        waving = PlayAnimationLooping("keeper", wave)
    end
end

return chapter
