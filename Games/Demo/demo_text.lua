-- Text: a subtitle box that cuts lines by character, save names split into
-- folder and file, a member read off an agent, and an overlay the demo does
-- not ship.

local chapter = {}

function chapter.Play()
    -- The subtitle box holds 12 characters; accents and the euro sign are
    -- one character each, whatever their bytes.
    local line = "Caf\xC3\xA9 cr\xC3\xA8me: 3\xE2\x82\xAC please"
    DemoLog("A subtitle reads \"" .. UTF8Truncate(line, 12) .. "\" of " .. UTF8Length(line) .. " characters.")

    -- A save name, as the engine lists them.
    local save = "<User>/saves/slot3.save"
    DemoLog("The third slot is \"" .. StringFilename(save) .. "\" in \"" .. StringPath(save) .. "\".")

    -- A member of the lamp, read by name.
    DemoLog("The lamp's own name: \"" .. tostring(MetaDescribedObjectGetMember(AgentFind("lamp"), "mName")) .. "\".")

    -- An overlay the demo does not ship never shows.
    OverlayShow("demo_banner", true)
end

return chapter
