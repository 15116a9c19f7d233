-- The keeper's greeting, played as a dialog: his dialog runs from the
-- greeting to its exit while this thread waits, and the story tells each
-- node as it begins.

local chapter = {}

-- The kinds of node the greeting passes through, each told by a function
-- of its own.
local kKinds = {"text", "exchange", "script", "wait", "logic", "jump", "exit"}

-- The table the dialog gives its scripts as `self`, kept once the first
-- node begins.
local talk = nil

local function TellNode(kind, id)
    talk = talk or DlgGetUserTable(id)
    DemoLog("The keeper's dialog reaches its " .. kind .. " node.")
end

function chapter.Play()
    for _, kind in ipairs(kKinds) do
        local name = "DemoOn" .. string.gsub(kind, "^%l", string.upper) .. "Node"
        _G[name] = function(dialog, node, id, count)
            TellNode(kind, id)
        end
        DlgSetCallbackNodeBegin(name, kind)
    end
    -- The keeper remembers the greeting in the story's state: the key is
    -- there before his dialog's rule sets it.
    local logic = GameLogicGet()
    PropertyCreate(logic, "Keeper Greeted", "bool", false)

    DlgRunAndWait("keeper.dlog", "greeting")
    for _, kind in ipairs(kKinds) do
        DlgSetCallbackNodeBegin("", kind)
    end

    DemoLog("The story remembers the greeting: " .. tostring(logic["Keeper Greeted"]) .. ".")
    local mood = talk and talk.keeper_mood
    DemoLog("The keeper's mood, as his dialog left it: " .. tostring(mood) .. ".")
end

return chapter
