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

    -- The player talks with him twice: first about the tide on a calm
    -- evening, then about the lamp once the story says a storm is coming.
    -- His musing moves on between the talks.
    PropertyCreate(logic, "Storm Coming", "bool", false)
    chapter.Ask("tide")
    logic["Storm Coming"] = true
    chapter.Ask("lamp")
end

-- The question the player asks: the choice whose first line (or display
-- text) speaks of it; without such texts, the keeper offers the lamp and
-- the tide in that order.
local question = "tide"
local kQuestionPlaces = {lamp = 1, tide = 2}
-- Whether the chooser below listens for offered choices.
local listening = false

-- The kinds of node the questions pass through.
local kQuestionKinds = {"choices", "wait", "exchange", "text", "sequence", "conditional", "exit"}

-- Shows the keeper's reply in the harbour's caption, when the harbour is
-- open: the caption stops following the greeting node and holds the reply.
local function ShowReply(reply)
    if AgentExists("greeting_caption") then
        AgentSetProperty("greeting_caption", "Text Dialog 2.0 Node Name", "")
        AgentSetProperty("greeting_caption", "Text String", reply)
    end
end

function DemoOnChoicesAvailable(id)
    local choices = DlgGetChoices(id)
    local picked = nil
    local worded = false
    for _, choice in ipairs(choices) do
        local text = choice["Choice Display Text"] or choice["First Line"] or ""
        worded = worded or text ~= ""
        if picked == nil and string.find(string.lower(text), question, 1, true) then
            picked = choice
        end
    end
    if not worded then
        picked = choices[kQuestionPlaces[question]]
    end
    if picked == nil then
        return
    end
    DemoLog("The keeper is asked about the " .. question .. " (" .. #choices .. " choices offered).")
    DlgSelectChoice(id, picked["Choice ID"])
end

-- His spoken reply goes to the caption; what he adds after it is told.
local function TellQuestionNode(kind, dialog, node)
    DemoLog("The keeper's questions reach their " .. kind .. " node.")
    if kind == "text" then
        DemoLog("The keeper adds: \"" .. DlgGetTextNodeText(dialog, node) .. "\"")
    elseif kind == "exchange" then
        local lines = DlgGetExchangeNodeText(dialog, node)
        local reply = type(lines) == "table" and lines[1] or lines
        if reply ~= nil and reply ~= "" then
            DemoLog("The keeper replies: \"" .. reply .. "\"")
            ShowReply(reply)
        end
    end
end

-- A talk with the keeper: he offers the lamp or the tide, the player asks
-- about one of them (`about`), and he replies; the reply shows in the
-- caption. Then he muses and speaks of the weather, and the talk ends.
function chapter.Ask(about)
    question = about
    for _, kind in ipairs(kQuestionKinds) do
        local name = "DemoOnQuestion" .. string.gsub(kind, "^%l", string.upper) .. "Node"
        _G[name] = function(dialog, node, id, count)
            TellQuestionNode(kind, dialog, node)
        end
        DlgSetCallbackNodeBegin(name, kind)
    end
    -- Callbacks are added for good: the first talk adds the chooser.
    if not listening then
        DlgAddCallbackChoicesAvailable("DemoOnChoicesAvailable")
        listening = true
    end
    DlgRunAndWait("keeper.dlog", "ask")
    for _, kind in ipairs(kQuestionKinds) do
        DlgSetCallbackNodeBegin("", kind)
    end
end

return chapter
