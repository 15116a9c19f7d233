-- The keeper's logbook: each chapter of the evening is logged as an event,
-- kept in a log of the game's own beside the session's, read back at the
-- end of the evening, and the session's log is sent ashore.

local logbook = {}

local kLog = "logbook"

function logbook.Open()
    CreateSessionEventLog(kLog, {"Chapter"}, {"Chapter"})
end

local noted = {}

function logbook.Note(chapter)
    local name = string.gsub(chapter, "%.lua$", "")
    noted[#noted + 1] = name
    CreateEventLogEvent("Chapter", name)
end

-- The log keeps each chapter as the Symbol of its name.
local function NameOf(value)
    for _, name in ipairs(noted) do
        if StringToSymbol(name) == value then
            return name
        end
    end
    return "an unknown chapter"
end

function logbook.Play()
    local rows = QueryEventLog(GetSessionEventLogName(kLog) .. ".estore", {{tag = "Chapter"}})
    DemoLog("The keeper reads back his logbook: " .. #rows .. " chapters.")
    for _, row in ipairs(rows) do
        DemoLog("Logbook entry " .. row.id .. ": the chapter " .. NameOf(row.data) .. ".")
    end
    local sent = UploadEventLogResource("session", GetSessionEventLogName("session") .. ".estore")
    if sent then
        DemoLog("The evening's log goes ashore.")
    else
        DemoLog("The evening's log stays in the lighthouse.")
    end
end

return logbook
