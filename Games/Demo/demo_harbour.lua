-- The harbour's sounds, started each time it opens: a gull cries over the
-- harbour, and the waves wash in on the ambient bus. A game without a bus
-- description picks a sound's bus by its controller, so the waves' is
-- marked ambient; the bus's name is for a game that has one.

local harbour = {}

function harbour.PlaySounds()
    SoundPlay("gull.wav", 1, 0, "harbour")
    local waves = SoundPlay("waves.wav", 0.8, 0.5, "harbour", false, "ambient")
    if waves then
        ControllerSetAmbient(waves, true)
    end
end

return harbour
