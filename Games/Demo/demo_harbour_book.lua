-- The harbour master talks with the keeper from his older dialog book,
-- while the harbour is open: he greets him, offers two things to ask about,
-- warns of the rocks when asked about the boats, and ends the talk when
-- asked about the tide. Then he bids him good night with the book's solo
-- item. His lines show over his head as he speaks them, and the keeper
-- hears each one out for a moment before he moves it on. His greeting is
-- voiced, and shows as long as its voice lasts.

local chapter = {}
local story = require("demo_helpers.lua")

local kBook = "harbour.dlg"
local kSpeakerAgent = "harbour_master"
-- What the keeper asks about, in turn.
local kQuestions = {"the boats", "the tide"}
-- The frames a line shows before the keeper moves it on.
local kHearingFrames = 3

local asked = 0
local pages = 0
local spoken = 0

function DemoOnBookBegin(id)
    DemoLog("The harbour master opens his dialog book.")
end

function DemoOnBookEnd(id)
    DemoLog("The harbour master closes his dialog book.")
end

function DemoOnBookPage(id)
    pages = pages + 1
    DemoLog("The harbour master turns to page " .. pages .. " of his book.")
end

-- The choices the book offers; the keeper asks about the next thing on
-- his mind, a frame later, as a player would.
function DemoOnBookChoices(id)
    local offered = {}
    for choice = 1, DialogGetNumChoices(id) do
        offered[#offered + 1] = DialogGetChoiceName(id, choice)
    end
    asked = asked + 1
    local question = kQuestions[asked]
    DemoLog("The keeper may ask about " .. table.concat(offered, " or ") .. "; he asks about " ..
            tostring(question) .. ".")
    ThreadStart(function()
        WaitForNextFrame()
        for choice, name in ipairs(offered) do
            if name == question then
                DialogSelectChoice(id, choice)
                return
            end
        end
        DialogStop(id)
    end)
end

-- Each line shows over the harbour master's head; the keeper hears it out,
-- then moves it on.
function DemoOnBookLine(subtitle)
    local line = SubtitleGetText(subtitle)
    SubtitleBindDisplayAgent(subtitle, kSpeakerAgent)
    AgentSetProperty(kSpeakerAgent, "Text String", line)
    DemoLog("The harbour master says: \"" .. line .. "\"")
    spoken = spoken + 1
    -- His greeting, the first line of the book, is voiced.
    if spoken == 1 then
        DemoLog(string.format("The harbour master's greeting lasts %.1f seconds.", SubtitleGetLength(subtitle)))
    end
    local run = SubtitleGetDlgInstanceID(subtitle)
    ThreadStart(function()
        story.WaitFrames(kHearingFrames)
        DialogAdvanceCurrentLine(run)
    end)
end

function chapter.Play()
    if not AgentExists(kSpeakerAgent) then
        DemoLog("The harbour master is not on the quay.")
        return
    end
    local name = AgentGetProperties(kSpeakerAgent)["Text String"]
    DialogUISetDlgBeginCallback("DemoOnBookBegin")
    DialogUISetDlgEndCallback("DemoOnBookEnd")
    DialogUISetBranchBeginCallback("DemoOnBookPage")
    DialogUISetNewChoiceCallback("DemoOnBookChoices")
    SubtitleSetCreateCallback("DemoOnBookLine")

    DialogRunAndWait(kBook, "harbour")
    DemoLog("The book names the place: \"" .. DialogGetText(kBook, "harbour_name") .. "\".")
    local farewell = DialogRun(kBook, "farewell")
    DialogWait(farewell)
    -- A finished run is put away at the next frame, and the book closes.
    story.WaitFrames(1)

    SubtitleSetCreateCallback("")
    DialogUISetNewChoiceCallback("")
    DialogUISetDlgBeginCallback("")
    DialogUISetDlgEndCallback("")
    -- His name shows over his head again before the harbour goes on.
    AgentSetProperty(kSpeakerAgent, "Text String", name)
    story.WaitFrames(2)
end

return chapter
