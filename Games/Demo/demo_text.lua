-- Text tour: a subtitle box that cuts lines by character, save names split
-- into folder and file, names compared as the engine compares them, a hook
-- for agents set up later, a member read off an agent, the overlays and the
-- development calls a shipped game still makes.

local M = {}

function M.Tour()
    local checks = require("demo_helpers.lua").Checks("text")
    local expect = checks.expect

    -- The subtitle box holds 12 characters; accents and the euro sign are
    -- one character each, whatever their bytes.
    local line = "Caf\xC3\xA9 cr\xC3\xA8me: 3\xE2\x82\xAC please"
    local shown = UTF8Truncate(line, 12)
    expect(UTF8Length(line) == 21, "the line has 21 characters")
    expect(shown == "Caf\xC3\xA9 cr\xC3\xA8me: " and UTF8Length(shown) == 12, "the cut keeps whole characters")
    expect(UTF8Truncate(line, 99) == line, "a short enough line stays whole")
    DemoLog("A subtitle reads \"" .. shown .. "\".")

    -- Save names, as the engine lists them.
    local save = "<User>/saves\\slot3.save"
    expect(StringPath(save) == "<User>/saves\\" and StringFilename(save) == "slot3.save", "the save splits")
    expect(StringFilename("demo.qbarch!harbour.scene") == "harbour.scene", "a file inside an archive")

    -- Names match without regard to case.
    expect(SymbolCompare("Lighthouse", "lighthouse") and not SymbolCompare("Lighthouse", "Harbour"), "names compare")
    expect(SymbolStringCompare("Keeper", "KEEPER"), "a name against a text")

    -- A set-up hook, added twice and taken back one at a time.
    local seen = 0
    local function count() seen = seen + 1 end
    EngineAddOnAgentSetupCallback(count)
    EngineAddOnAgentSetupCallback(count)
    expect(EngineRemoveOnAgentSetupCallback(count) and EngineRemoveOnAgentSetupCallback(count), "both hooks go")
    expect(not EngineRemoveOnAgentSetupCallback(count), "nothing left to remove")
    local frame = EngineGetFrameNumber()
    expect(frame == GetFrameNumber(), "one frame count")
    EngineFlushCache()

    -- Members of the lamp, read by name.
    local lamp = AgentFind("lamp")
    if lamp then
        expect(MetaDescribedObjectGetMember(lamp, "mName") == "lamp", "the lamp's name member")
        expect(MetaDescribedObjectGetMember(lamp, "mbHidden") == AgentIsHidden(lamp), "the lamp's hidden member")
        expect(MetaDescribedObjectGetMember(lamp, "MNAME") == nil, "member names match case")
    end

    -- Overlays the demo does not ship never show.
    OverlayShow("demo_banner", true)
    OverlayBump("demo_banner", 1)
    expect(not OverlayIsShowing("demo_banner"), "an overlay that does not load")

    -- Development calls answer as a shipped game expects.
    Trace("text tour", true)
    ProfilerToggleDisplay()
    DisableStats()
    local connection, connected = SQLConnect("localhost")
    expect(connection == "localhost" and connected == false, "no database")
    SQLSetProjectName("Demo")
    SQLDisconnect()

    return checks.held
end

return M
