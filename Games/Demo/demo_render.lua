-- The renderer as the story steers it: the quality levels this machine's
-- adapter offers and the one in use, the screen's gamma, and the
-- lighthouse's glow made something the keeper can pick out.

local chapter = {}

function chapter.Play()
    local levels = RenderGetQualityLevels()
    DemoLog("The renderer offers " .. #levels .. " quality levels and draws at level " ..
            tostring(RenderGetCurQualityLevel()) .. "; the screen's gamma is " .. tostring(RenderGetGamma()) .. ".")
    RenderSetAgentSelectableAE("lighthouse_glow", true)
    DemoLog("The lighthouse's glow can be picked out now; the keeper is watched from the corner.")
end

return chapter
