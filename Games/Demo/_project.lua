-- Project script of the demo game: run once at every engine start, before
-- the first frame.

DemoLog("project: the demo project starts (reset code " .. GetResetCode() .. ")")

local postUpdates = 0
function EnginePostUpdate()
    postUpdates = postUpdates + 1
end
SetDoPostUpdateScriptCall(true)

function DemoOnShutdown()
    DemoLog("project: shutting down after " .. postUpdates .. " frame(s) with a post-update call")
end
RegisterShutdownCallback("DemoOnShutdown")
