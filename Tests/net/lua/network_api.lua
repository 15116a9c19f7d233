-- Case tables of the NetworkAPI functions. Each case function runs in a
-- script thread; "/up" takes uploads ("solo" is stored), other bases have
-- no route.

local no_base_address = 'No web service address: the setting "Quobrine API URL" is empty'
local no_route = "Http Status: 404; no route"

reports = {}
function report(...) reports[#reports + 1] = table.pack(...) end
progress_calls = {}
function progress(...) progress_calls[#progress_calls + 1] = table.pack(...) end

local function frames(count)
    for _ = 1, count do WaitForNextFrame() end
end

-- Waits for `count` reports (a hang guard of many frames), then takes them.
local function await_reports(count)
    for _ = 1, 20000 do
        if #reports >= count then break end
        UpdateTransfers()
        WaitForNextFrame()
    end
    local taken = reports
    reports = {}
    return taken
end

-- Waits until no upload is in flight (a hang guard of many frames).
local function await_uploads()
    for _ = 1, 20000 do
        if UploadsInFlight() == 0 then break end
        WaitForNextFrame()
    end
end

local function keys_of(t)
    local keys = {}
    for k in pairs(t) do keys[#keys + 1] = tostring(k) end
    table.sort(keys)
    return table.concat(keys, ",")
end

-- Secrets are kept sealed: the file holds each credential's other fields as
-- they were and its secrets (a password, a ticket) only as sealed texts;
-- reading the credential gives them back.
function sealed_credential_cases()
    local rows = {
        {name = "qbnaccount", fields = {username = "keeper", password = "lamp-oil-7731"},
         secrets = {"lamp-oil-7731"}, plain = "keeper"},
        {name = "steam", fields = {user = "gull-watch", ticket = "ticket-gull-92", Password = "Tide-Mark"},
         secrets = {"ticket-gull-92", "Tide-Mark"}, plain = "gull-watch"},
    }
    for _, row in ipairs(rows) do
        NetworkAPIAddCredential(row.name, row.fields)
        NetworkAPIWriteCredentials()
        for _, secret in ipairs(row.secrets) do
            expect_eq(UserFileHolds("qbcd.prop", secret), false, row.name .. ": " .. secret .. " is not in the file")
        end
        expect_eq(UserFileHolds("qbcd.prop", row.plain), true, row.name .. ": the other fields are")
        local got = NetworkAPIGetCredential(row.name)
        expect_eq(keys_of(got), keys_of(row.fields), row.name .. ": its fields")
        for field, text in pairs(row.fields) do expect_eq(got[field], text, row.name .. "." .. field) end
    end
    expect_eq(UserFileHolds("qbcd.prop", "sealed1:"), true, "sealed texts stand in their place")
end

function credential_cases()
    NetworkAPIAddCredential("b", {user = "bee", pin = "2"})
    NetworkAPIAddCredential("a", {user = "ay"}, "not read", false, "report")
    local list = NetworkAPIGetCredentialList()
    expect_eq(keys_of(list), "2,3", "the names sit at 2 and 3")
    expect_eq(list[1], nil, "nothing at 1")
    expect_eq(list[2], "a", "the first name in name order")
    expect_eq(list[3], "b", "the second name")

    local rows = {
        {name = "a", fields = {user = "ay"}},
        {name = "b", fields = {user = "bee", pin = "2"}},
        {name = "missing", fields = nil},
    }
    for _, row in ipairs(rows) do
        local got = NetworkAPIGetCredential(row.name)
        if row.fields == nil then
            expect_eq(got, nil, row.name .. ": no credential gives nil")
        else
            expect_eq(keys_of(got), keys_of(row.fields), row.name .. ": its fields")
            for field, text in pairs(row.fields) do expect_eq(got[field], text, row.name .. "." .. field) end
        end
    end

    NetworkAPIClearCredential("a")
    list = NetworkAPIGetCredentialList()
    expect_eq(keys_of(list), "2", "one name left")
    expect_eq(list[2], "b", "the one left")
    expect_eq(NetworkAPIGetCredential("a"), nil, "the cleared one is gone")

    -- Uploads that fail report (false, error text) on the main thread; an
    -- add without the flag sends nothing and reports nothing.
    local uploads = {
        {name = "no service address", base = nil, call = function() NetworkAPIUploadCredentials("report") end,
         answer = {false, no_base_address}},
        {name = "an add with the flag", base = nil,
         call = function() NetworkAPIAddCredential("c", {user = "sea"}, nil, true, "report") end,
         answer = {false, no_base_address}},
        {name = "no route", base = "/nowhere", call = function() NetworkAPIUploadCredentials("report") end,
         answer = {false, no_route}},
        {name = "no function named", base = nil, call = function() NetworkAPIUploadCredentials() end, answer = nil},
        {name = "an add without the flag", base = "/up",
         call = function() NetworkAPIAddCredential("d", {user = "dee"}, nil, false, "report") end, answer = nil},
    }
    for _, row in ipairs(uploads) do
        SetBase(row.base)
        reports = {}
        expect_no_report("ScriptError", row.call, row.name)
        local got = await_reports(row.answer and 1 or 0)
        frames(3)
        got = #got > 0 and got or reports
        reports = {}
        expect_eq(#got, row.answer and 1 or 0, row.name .. ": reports")
        if row.answer then
            expect_eq(got[1].n, 2, row.name .. ": two values")
            expect_eq(got[1][1], row.answer[1], row.name)
            expect_eq(got[1][2], row.answer[2], row.name)
        end
    end
    SetBase("/up")
end

function location_cases()
    StopCloud()
    expect_answers({
        {"NetworkAPICloudGetPatchPath", {}, {n = 1}},
        {"NetworkAPICloudCheckLocalSize", {"saves"}, {0}},
        {"NetworkAPICloudSyncUserData", {"saves", {"*.save"}, "report"}, {false}},
        {"NetworkAPICloudSyncContent", {"patch", true, "report"}, {false}},
        {"NetworkAPICloudSyncResolveLocationConflict", {"saves", true, "report"}, {false}},
    })
    NetworkCloudErase("saves")

    StartCloud()
    local path = NetworkAPICloudGetPatchPath()
    if UserSpacePath() == "" then
        expect_eq(path, nil, "no cloud space: nil")
    else
        expect_eq(path == nil or path == UserSpacePath(), true, "the cloud space, or nil: " .. tostring(path))
    end

    WriteSave("one.save", "abc")
    WriteSave("two.save", "hello")
    WriteSave("notes.txt", "not matched")
    local started = NetworkAPICloudSyncUserData("saves", {first = "*.save"}, "report", true)
    if started then await_reports(1) end
    reports = {}
    expect_eq(NetworkAPICloudCheckLocalSize("saves"), 8, "the matching files' sizes")
    expect_eq(NetworkAPICloudCheckLocalSize("other"), 0, "an unknown location")
    NetworkCloudErase("saves")
    expect_eq(NetworkAPICloudCheckLocalSize("saves"), 0, "erased")
    expect_eq(SaveExists("one.save"), true, "user data stays on erase")
end

function mount_cases()
    StartCloud()
    WriteSave("_res_cloud.lua", "cloud_description_ran = true")
    WriteSave("a.save", "x")
    local started = NetworkAPICloudSyncUserData("saves", {"*.save", "_res*"}, "report")
    if started then await_reports(1) end
    reports = {}
    -- Every assembly runs the registry script first, which makes a new
    -- registry table.
    local registry = _resourceRegistry
    assembled = 0
    local function count_assemblies()
        if _resourceRegistry ~= registry then
            assembled = assembled + 1
            registry = _resourceRegistry
        end
    end

    local rows = {
        {name = "a location", call = function() NetworkAPICloudMountContent("saves") end, mounted = true},
        {name = "an unknown one still assembles", call = function() NetworkAPICloudMountContent("other") end,
         mounted = true},
        {name = "all that are left", call = function() NetworkAPICloudMountAllContent() end, mounted = true},
    }
    for i, row in ipairs(rows) do
        expect_no_report("ScriptError", row.call, row.name)
        count_assemblies()
        expect_eq(assembled, i, row.name .. ": the resources were assembled")
        expect_eq(MasterBankReloads(), i, row.name .. ": the master banks were reloaded")
        expect_eq(LocationMounted("saves"), row.mounted, row.name .. ": the view is the framer's")
    end
    expect_eq(cloud_description_ran, nil, "no description script of the cloud ran")

    StopCloud()
    NetworkAPICloudMountContent("saves")
    count_assemblies()
    NetworkAPICloudMountAllContent()
    count_assemblies()
    expect_eq(assembled, #rows + 2, "without a cloud sync the resources are assembled all the same")
end

-- A content sync that cannot start answers false, calls nothing and ends
-- its progress thread; nothing of its report context is left.
function unstarted_sync_cases()
    local rows = {
        {name = "no cloud sync", cloud = false, location = "patch"},
        {name = "a location that cannot be registered", cloud = true, location = "../patch"},
        {name = "an empty name", cloud = true, location = ""},
    }
    for _, row in ipairs(rows) do
        if row.cloud then StartCloud() else StopCloud() end
        local threads = LiveThreads()
        progress_calls = {}
        reports = {}
        expect_eq(NetworkAPICloudSyncContent(row.location, false, "report", "progress"), false, row.name)
        frames(3)
        expect_eq(LiveThreads(), threads, row.name .. ": the progress thread ended")
        expect_eq(#progress_calls, 0, row.name .. ": no progress")
        expect_eq(#reports, 0, row.name .. ": no report")
        expect_eq(LiveReportContexts(), 0, row.name .. ": the context went")
    end
end

-- Each report of a sync: needs local changes, error text, error, conflict,
-- sync session, lockout, cancelled.
function sync_report_cases()
    SetToken("tok-api")
    StartCloud()
    WriteSave("a.sav", "abc")

    SetBase("/fail")
    reports = {}
    expect_eq(NetworkAPICloudSyncUserData("failing", {"*.sav"}, "report", true, true), true, "a failing sync starts")
    local got = await_reports(1)
    expect_eq(#got, 1, "one report")
    expect_eq(got[1].n, 7, "seven answers")
    expect_eq(got[1][2], "HTTP status 500", "the error text comes second")
    expect_eq(got[1][3], true, "error")
    expect_eq(got[1][5], true, "the sync session flag")
    expect_eq(got[1][7], false, "never cancelled")

    -- Every refused Commit is reported; the name outlives the first report
    -- and its context goes after the last.
    SetBase("/busy")
    expect_eq(NetworkAPICloudSyncUserData("busy", {"*.sav"}, "report", true, false), true, "the busy sync starts")
    got = await_reports(6)
    expect_eq(#got, 6, "six reports, one per Commit sent")
    for i, answers in ipairs(got) do
        expect_eq(answers[3], true, "report " .. i .. ": error")
        expect_eq(answers[6], false, "report " .. i .. ": no lockout")
    end
    frames(20)
    expect_eq(#reports, 0, "nothing after the last report")
    expect_eq(LiveReportContexts(), 0, "the context went with the last report")

    -- Content comes down into the cloud space; the progress thread ends.
    SetBase("/content")
    local threads = LiveThreads()
    expect_eq(NetworkAPICloudSyncContent("extras", false, "report", "progress"), true, "the content sync starts")
    got = await_reports(1)
    expect_eq(got[1][3], false, "no error: " .. tostring(got[1][2]))
    expect_eq(got[1][2], "", "no error text")
    frames(3)
    expect_eq(LiveThreads(), threads, "the progress thread ended")
    for _, call in ipairs(progress_calls) do
        expect_eq(call.n, 3, "progress: fraction, done, expected")
        expect_eq(call[1] >= 0 and call[1] <= 1, true, "a fraction")
    end
    expect_eq(SaveExists("Net/chart.txt"), true, "the download landed")
    expect_eq(LiveReportContexts(), 0, "every context went")
end

function json_upload_cases()
    local body = '{"score":41}'
    local rows = {
        {name = "an empty text with the flag: nothing, no wait", base = "/up", args = {"solo", "", true},
         results = 0, requests = 0},
        {name = "no text at all", base = "/up", args = {"solo"}, results = 0, requests = 0},
        {name = "without the flag: only listed", base = "/up", args = {"solo", body}, results = 0, requests = 0,
         pending = 1},
        {name = "a false flag: only listed", base = "/up", args = {"solo", body, false}, results = 0, requests = 0,
         pending = 1},
        {name = "waiting: sent, resumed with true and nil", base = "/up", args = {"solo", body, true}, results = 2,
         answer = {true, nil}, requests = 1, waits = true},
        {name = "waiting on a failed transfer", base = "/nowhere", args = {"solo", body, true}, results = 2,
         answer = {false, no_route}, requests = 1, waits = true},
        {name = "waiting without a service address: at once", base = nil, args = {"solo", body, true},
         results = 2, answer = {false, no_base_address}, requests = 0},
    }
    for _, row in ipairs(rows) do
        SetBase(row.base)
        ClearRequests()
        local frame = GetFrameNumber()
        local got = table.pack(NetworkResourceUploadJSON(table.unpack(row.args, 1, #row.args)))
        expect_eq(got.n, row.results, row.name .. ": values")
        expect_eq(GetFrameNumber() > frame, row.waits or false, row.name .. ": waited")
        expect_eq(OnMainThread(), true, row.name .. ": resumed on the main thread")
        if row.answer then
            expect_eq(got[1], row.answer[1], row.name)
            expect_eq(got[2], row.answer[2], row.name)
        end
        local sent = Requests()
        expect_eq(#sent, row.requests, row.name .. ": sent by the call")
        if row.requests > 0 then
            expect_eq(sent[1].body:find('"solo":' .. body, 1, true) ~= nil, true, row.name .. ": " .. sent[1].body)
        end
        SetBase("/up")
        ClearRequests()
        UploadPendingObjectsToServer()
        await_uploads()
        expect_eq(#Requests(), row.pending or 0, row.name .. ": left with the next pending upload")
    end
end

-- A name or a table a call cannot use is reported by its position, and the
-- call leaves everything as it was: no credential, no sync, no report to
-- the named function, no progress thread.
function refused_argument_cases()
    StartCloud()
    local rows = {
        {name = "fields that are no table", argument = "NetworkAPIAddCredential: argument 2",
         call = function() return NetworkAPIAddCredential("e", "user=e", nil, false, "report") end, answer = {n = 0}},
        {name = "a credential named by a table", argument = "NetworkAPIAddCredential: argument 1",
         call = function() return NetworkAPIAddCredential({}, {user = "t"}) end, answer = {n = 0}},
        {name = "patterns that are no table", argument = "NetworkAPICloudSyncUserData: argument 2",
         call = function() return NetworkAPICloudSyncUserData("saves", "*.save", "report") end, answer = {false, n = 1}},
        {name = "no location named", argument = "NetworkAPICloudSyncUserData: argument 1",
         call = function() return NetworkAPICloudSyncUserData(nil, {"*.save"}, "report") end, answer = {false, n = 1}},
        {name = "content without its function", argument = "NetworkAPICloudSyncContent: argument 3",
         call = function() return NetworkAPICloudSyncContent("patch", true, nil, "progress") end, answer = {false, n = 1}},
        {name = "a conflict of no location", argument = "NetworkAPICloudSyncResolveLocationConflict: argument 1",
         call = function() return NetworkAPICloudSyncResolveLocationConflict({}, true, "report") end,
         answer = {false, n = 1}},
        {name = "no credential named", argument = "NetworkAPIGetCredential: argument 1",
         call = function() return NetworkAPIGetCredential() end, answer = {n = 1}},
    }
    local names = keys_of(NetworkAPIGetCredentialList())
    for _, row in ipairs(rows) do
        local threads = LiveThreads()
        reports = {}
        progress_calls = {}
        local results
        expect_report("ScriptError", row.argument, function() results = table.pack(row.call()) end, row.name)
        expect_eq(results.n, row.answer.n, row.name .. ": results")
        expect_eq(results[1], row.answer[1], row.name)
        frames(3)
        expect_eq(#reports + #progress_calls, 0, row.name .. ": nothing is told")
        expect_eq(LiveThreads(), threads, row.name .. ": no thread")
        expect_eq(LiveReportContexts(), 0, row.name .. ": no context")
        expect_eq(keys_of(NetworkAPIGetCredentialList()), names, row.name .. ": the credentials")
        expect_eq(NetworkAPIGetCredential("e"), nil, row.name .. ": nothing stored under e")
    end
end
