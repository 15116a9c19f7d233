-- Case tables of the event-log functions. Each case function makes its own
-- session-named logs in the test's user folder.

local S = Symbol

-- A new session-named log keeping `keys`; answers its storage's name.
local function new_log(name, keys)
    expect_eq(CreateSessionEventLog(name, keys, keys), true, name)
    return GetSessionEventLogName(name) .. ".estore"
end

-- Compares query rows with {id, tag text, data} triples.
local function expect_rows(got, expected, name)
    expect_eq(#got, #expected, name)
    for i, want in ipairs(expected) do
        local row = got[i] or {}
        expect_eq(row.id, want[1], name .. ": id of row " .. i)
        expect_eq(row.tag, S(want[2]), name .. ": tag of row " .. i)
        expect_eq(row.data, want[3], name .. ": data of row " .. i)
    end
end

-- The Chapter values left in a storage, in storage order, by their names.
local kChapterNames = {"One", "Two", "Three", "A", "B"}
local function chapters(storage)
    local left = {}
    for _, row in ipairs(QueryEventLog(storage, {{tag = "Chapter"}})) do
        local name = "?"
        for _, known in ipairs(kChapterNames) do
            if row.data == S(known) then name = known end
        end
        left[#left + 1] = name
    end
    return table.concat(left, ",")
end

function logged_value_cases()
    local rows = {
        {name = "a text is stored as its Symbol", value = "Start", data = S("Start")},
        {name = "a number comes back a number", value = 42.5, data = 42.5},
        {name = "a string of digits is logged as a double", value = "17", data = 17},
        {name = "a Symbol value", value = S("Finale"), data = S("Finale")},
    }
    for i, row in ipairs(rows) do
        local storage = new_log("values" .. i, {"Chapter"})
        CreateEventLogEvent("Chapter", row.value)
        -- id 1 is the log's "Time On Boot" event.
        expect_rows(QueryEventLog(storage, {{tag = "Chapter"}}), {{2, "Chapter", row.data}}, row.name)
        local found = QueryEventLog(storage, {{tag = "Chapter"}})[1] or {}
        expect_eq(type(found.data), type(row.data), row.name)
    end
end

function time_cases()
    local rows = {
        {name = "a third argument of true adds the game time", args = {"Chapter", "Start", true}, timed = true},
        {name = "false adds nothing", args = {"Chapter", "Start", false}, timed = false},
        {name = "two arguments add nothing", args = {"Chapter", "Start"}, timed = false},
        {name = "with a number value", args = {"Chapter", 3, true}, timed = true},
    }
    for i, row in ipairs(rows) do
        local storage = new_log("time" .. i, {"Chapter", "Time"})
        CreateEventLogEvent(table.unpack(row.args))
        local times = QueryEventLog(storage, {{tag = "Time"}})
        if row.timed then
            expect_rows(times, {{2, "Time", GameTime()}}, row.name)
        else
            expect_rows(times, {}, row.name)
        end
        expect_eq(#QueryEventLog(storage, {{tag = "Chapter"}}), 1, row.name)
    end
end

-- `flush` moves the events logged so far into a flushed page first.
local function story_log(name, flush)
    local storage = new_log(name, {"Chapter", "Score"})
    CreateEventLogEvent("Chapter", "One")     -- id 2
    CreateEventLogEvent("Score", 10)          -- id 3
    if flush then ForceEventLogFlushPage(GetSessionEventLogName(name)) end
    CreateEventLogEvent("Chapter", "Two")     -- id 4
    return storage
end

function filter_cases()
    local rows = {
        {name = "a tag without data lists every value in storage order", filters = {{tag = "Chapter"}},
         expect = {{2, "Chapter", S("One")}, {4, "Chapter", S("Two")}}},
        {name = "data picks the equal values", filters = {{tag = "Chapter", data = "Two"}},
         expect = {{4, "Chapter", S("Two")}}},
        {name = "number data", filters = {{tag = "Score", data = 10}}, expect = {{3, "Score", 10}}},
        {name = "no equal value", filters = {{tag = "Score", data = 11}}, expect = {}},
        {name = "a number does not equal a text", filters = {{tag = "Chapter", data = 10}}, expect = {}},
        {name = "two filters of one tag list a value twice",
         filters = {{tag = "Chapter", data = "One"}, {tag = "Chapter"}},
         expect = {{2, "Chapter", S("One")}, {2, "Chapter", S("One")}, {4, "Chapter", S("Two")}}},
        {name = "filters of two tags each add their matches", filters = {{tag = "Score"}, {tag = "Chapter"}},
         expect = {{2, "Chapter", S("One")}, {3, "Score", 10}, {4, "Chapter", S("Two")}}},
        {name = "entries that are no tables and other fields are ignored",
         filters = {"Chapter", 5, {tag = "Score", extra = 1}}, expect = {{3, "Score", 10}}},
        {name = "a Symbol tag", filters = {{tag = S("Score")}}, expect = {{3, "Score", 10}}},
        {name = "an unknown tag", filters = {{tag = "Missing"}}, expect = {}},
        {name = "no filters", filters = {}, expect = {}},
    }
    for _, flush in ipairs({false, true}) do
        local storage = story_log(flush and "flushed" or "current", flush)
        for _, row in ipairs(rows) do
            expect_rows(QueryEventLog(storage, row.filters), row.expect,
                        row.name .. (flush and " (flushed page)" or ""))
        end
    end
end

function deletion_cases()
    local rows = {
        {name = "inclusive removes the match and later events", args = {"Chapter", "Two", true}, left = "One"},
        {name = "not inclusive keeps the match", args = {"Chapter", "Two", false}, left = "One,Two"},
        {name = "three arguments are not inclusive", args = {"Chapter", "Two"}, left = "One,Two"},
        {name = "a number value", args = {"Score", 10, true}, left = "One"},
        {name = "the first event matching", args = {"Chapter", "One", true}, left = ""},
        {name = "no match deletes nothing, inclusive", args = {"Chapter", "Nine", true}, left = "One,Two,Three"},
        {name = "no match deletes nothing, not inclusive", args = {"Chapter", "Nine", false},
         left = "One,Two,Three"},
        {name = "an unknown key deletes nothing", args = {"Missing", "Two", false}, left = "One,Two,Three"},
    }
    for i, row in ipairs(rows) do
        for _, flush in ipairs({false, true}) do
            local name = "cut" .. i .. (flush and "f" or "")
            local storage = story_log(name, flush)
            CreateEventLogEvent("Chapter", "Three")
            DeleteAllEventsAfterEvent(storage, table.unpack(row.args))
            expect_eq(chapters(storage), row.left, row.name .. (flush and " (flushed page)" or ""))
            -- The log's first event is never behind a match.
            expect_eq(#QueryEventLog(storage, {{tag = "Time On Boot"}}), 1, row.name)
        end
    end
end

function refused_query_cases()
    local storage = story_log("refused")
    local rows = {
        {name = "no filter table", call = function() return QueryEventLog(storage) end},
        {name = "a text for the filters", call = function() return QueryEventLog(storage, "Chapter") end},
    }
    for _, row in ipairs(rows) do
        expect_report("ScriptError", "QueryEventLog", function()
            local result = row.call()
            expect_eq(type(result), "table", row.name)
            expect_eq(next(result), nil, row.name)
        end)
    end
    local missing = QueryEventLog("nowhere.estore", {{tag = "Chapter"}})
    expect_eq(next(missing), nil, "a storage that cannot be loaded")
end

-- The test lowers the memory budget to a few pages first.
function memory_budget_cases()
    local storage = new_log("bounded", {"Chapter"})
    local count = 3000
    expect_report("EventLog", "memory budget", function()
        for i = 1, count do CreateEventLogEvent("Chapter", i) end
    end)
    local budget = MemoryBudget()
    local held = ResidentPageBytes(storage)
    expect_eq(held > 0, true, "the newest pages stay")
    expect_eq(held <= budget, true, "pages in memory: " .. held .. " of " .. budget)
    expect_no_report("EventLog", function()
        for i = count + 1, count + 500 do CreateEventLogEvent("Chapter", i) end
    end, "one report")
    -- The pages let go come back from their files while they are read.
    local rows = QueryEventLog(storage, {{tag = "Chapter"}})
    expect_eq(#rows, count + 500, "every event is found")
    expect_eq(rows[1] and rows[1].data, 1, "the oldest first")
    expect_eq(rows[#rows] and rows[#rows].data, count + 500, "the newest last")
    expect_eq(ResidentPageBytes(storage) <= budget, true, "reading keeps the budget")
end

function store_cases()
    local name = GetSessionEventLogName("kept")
    expect_eq(EventLogActive(name), false)
    local storage = new_log("kept", {"Chapter"})
    expect_eq(EventLogActive(name), true)
    expect_eq(EventLogActive("kept"), false)

    -- Keys added later are kept from then on.
    CreateEventLogEvent("Score", 1)
    EventLogAddTags(name, {"Score"}, {"Score"})
    CreateEventLogEvent("Score", 2)
    expect_rows(QueryEventLog(storage, {{tag = "Score"}}), {{2, "Score", 2}}, "added tags")

    -- Creating the log again keeps the store: one boot event.
    expect_eq(CreateSessionEventLog("kept", {"Chapter"}, {"Chapter"}), true)
    expect_eq(#QueryEventLog(storage, {{tag = "Time On Boot"}}), 1, "made again")

    EventLogRemove(name)
    expect_eq(EventLogActive(name), false)
    CreateEventLogEvent("Score", 3)
    expect_eq(#QueryEventLog(storage, {{tag = "Score"}}), 1, "removed store keeps no more")
end

-- A store over a given storage; made again under the same name, the first
-- store stays and keeps its keys.
function created_store_cases()
    local storage = new_log("base", {"Other"})
    EventLogRemove(GetSessionEventLogName("base"))
    EventLogCreate("notes", {"Chapter"}, storage, 2048)
    expect_eq(EventLogActive("notes"), true)
    CreateEventLogEvent("Chapter", "A")
    EventLogCreate("notes", {"Score"}, storage)
    CreateEventLogEvent("Chapter", "B")
    CreateEventLogEvent("Score", 4)
    expect_eq(chapters(storage), "A,B")
    expect_eq(#QueryEventLog(storage, {{tag = "Score"}}), 0, "the first store's keys")
    EventLogRemove("notes")
    expect_eq(EventLogActive("notes"), false)
    -- Without a storage argument the store gets a storage of its own.
    EventLogCreate("scratch", {"Chapter"})
    expect_eq(EventLogActive("scratch"), true)
    EventLogRemove("scratch")
end

function before_session_log()
    expect_eq(EventLogGetActiveSessionLogName(), nil)
end

function after_session_log()
    expect_eq(EventLogGetActiveSessionLogName(), "session_" .. SessionId())
    expect_eq(EventLogGetActiveSessionLogName(), GetSessionEventLogName("session"))
end

function upload_switch_cases()
    local rows = {
        {name = "session switch on", call = SessionLogUploadSetEnabled, arg = true, enabled = true},
        {name = "other switch off", call = SetEventLogUploadEnable, arg = false, enabled = false},
        {name = "other switch on", call = SetEventLogUploadEnable, arg = true, enabled = true},
        {name = "session switch off", call = SessionLogUploadSetEnabled, arg = false, enabled = false},
    }
    for _, row in ipairs(rows) do
        row.call(row.arg)
        expect_eq(UploadEnabled(), row.enabled, row.name)
    end
    expect_eq(RegisterEventLogForUpload("story"), true)
    expect_eq(IsRegisteredForUpload("story"), true)
    expect_eq(IsRegisteredForUpload("other"), false)
    -- Switched off, processing uploads nothing.
    expect_eq(SessionLogProcess(false), false)
    expect_eq(ProcessLogsForUpload(true), false)
    expect_eq(UploadEventLogResource("story", "nowhere.estore"), false)
    UploadEventLog("no such store")
end
