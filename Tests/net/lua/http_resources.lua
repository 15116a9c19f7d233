-- Case tables of the Http functions over named documents. Each case function
-- runs in a script thread; "/up" takes uploads, "/down" and "/down2" hold
-- the documents A ({"v":1}, then {"v":2}) and B ("hi" and CR LF).

local no_base_address = 'No web service address: the setting "Quobrine API URL" is empty'

answers = {}
function got(...) answers[#answers + 1] = table.pack(...) end

local function frames(count)
    for _ = 1, count do WaitForNextFrame() end
end

local function starts_with(text, prefix) return text:sub(1, #prefix) == prefix end

function upload_cases()
    local rows = {
        {name = "two of one name wait, then go as n:0 and n:1",
         calls = function()
             UploadCachedObjectToServer("score.prop", "n", true)
             UploadCachedObjectToServer("score.prop", "n", true)
         end,
         before = 0, pending = true, keys = {"n:0", "n:1"}},
        {name = "no flag: sent at once", calls = function() UploadCachedObjectToServer("score.prop", "solo") end,
         before = 1, pending = false, keys = {"solo"}},
        {name = "a false flag: sent at once",
         calls = function() UploadCachedObjectToServer("score.prop", "solo", false) end,
         before = 1, pending = false, keys = {"solo"}},
        {name = "a nil flag counts as false",
         calls = function() UploadCachedObjectToServer("score.prop", "solo", nil) end,
         before = 1, pending = false, keys = {"solo"}},
        {name = "no such resource: nothing", calls = function() UploadCachedObjectToServer("missing.prop", "n", true) end,
         before = 0, pending = false},
        {name = "a name that cannot be a file: nothing",
         calls = function() UploadCachedObjectToServer("score.prop", "../n", true) end,
         before = 0, pending = false},
        {name = "nothing waiting", calls = function() end, before = 0, pending = false},
    }
    for _, row in ipairs(rows) do
        ClearRequests()
        expect_no_report("ScriptError", row.calls, row.name)
        expect_eq(#Requests(), row.before, row.name .. ": sent by the upload calls")
        UploadPendingObjectsToServer()
        local sent = Requests()
        expect_eq(#sent, row.before + (row.pending and 1 or 0), row.name .. ": sent in all")
        if row.keys then
            local last = sent[#sent]
            expect_eq(last.method, "POST", row.name)
            expect_eq(last.path, "/up/1/bulkresource/", row.name)
            local keys = {}
            for _, key in ipairs(row.keys) do keys[#keys + 1] = '"' .. key .. '":' end
            for _, key in ipairs(keys) do
                expect_eq(last.body:find(key, 1, true) ~= nil, true, row.name .. ": " .. key .. " in " .. last.body)
            end
            expect_eq(starts_with(last.body, "{" .. keys[1]), true, row.name)
        end
        expect_eq(TempHas("OUT_n"), false, row.name .. ": the files went")
        expect_eq(TempHas("OUT_solo"), false, row.name .. ": the files went")
    end
end

function download_cases()
    local rows = {
        {name = "two names, answered", base = "/down", callback = "got", names = {"B", "A"},
         include = "A,B", answer = {true}},
        {name = "keys of the table are ignored", base = "/down", callback = "got", names = {x = "A", [7] = "B"},
         include = "A,B", answer = {true}},
        {name = "no names: everything", base = "/down", callback = "got", names = {}, include = nil, answer = {true}},
        {name = "an empty callback name: sent, nothing called", base = "/down", callback = "", names = {"A"},
         include = "A", answer = nil},
        {name = "a name with a comma: refused", base = "/down", callback = "got", names = {"A", "a,b"},
         refused = true, answer = {false, "Invalid Name"}},
        {name = "a name with a line feed: refused", base = "/down", callback = "got", names = {"a\nb"},
         refused = true, answer = {false, "Invalid Name"}},
        {name = "a name with a carriage return: refused, no callback", base = "/down", callback = "",
         names = {"a\rb"}, refused = true, answer = nil},
        {name = "no service address", base = nil, callback = "got", names = {"A"}, refused = true,
         answer = {false, no_base_address}},
        {name = "a failed transfer", base = "/nowhere", callback = "got", names = {"A"},
         include = "A", answer = {false, "Http Status: 404; no route"}},
    }
    for _, row in ipairs(rows) do
        ClearRequests()
        SetBase(row.base)
        answers = {}
        expect_eq(DownloadDocumentsFromServer(row.callback, row.names), nil, row.name .. ": no result")
        local sent = Requests()
        if row.refused then
            expect_eq(#sent, 0, row.name .. ": nothing sent")
        else
            expect_eq(#sent, 1, row.name)
            expect_eq(sent[1].method, "GET", row.name)
            expect_eq(sent[1].headers["x-qbn-includeonly"], row.include, row.name)
        end
        frames(3)
        if row.answer then
            expect_eq(#answers, 1, row.name .. ": one callback")
            local answer = answers[1] or {}
            expect_eq(answer.n, #row.answer, row.name .. ": callback arguments")
            for i, value in ipairs(row.answer) do expect_eq(answer[i], value, row.name) end
        else
            expect_eq(#answers, 0, row.name .. ": no callback")
        end
    end
    SetBase("/up")
end

function read_cases()
    SetBase("/down")
    DownloadDocumentsFromServer("", {"A", "B"})
    local rows = {
        {name = "text without its CR LF", call = function() return DownloadDocumentRetrieve("B") end,
         result = '"hi"'},
        {name = "once read, gone", call = function() return DownloadDocumentRetrieve("B") end, result = nil},
        {name = "never downloaded", call = function() return DownloadDocumentRetrieve("C") end, result = nil},
        {name = "no argument", call = function() return DownloadDocumentRetrieve() end, result = nil},
        -- A holds no meta-stream document: nothing is read, and it stays.
        {name = "an object that cannot be read keeps the download",
         call = function() return SerializeDownloadedObject("score.prop", "A") end, result = nil},
        {name = "the newer download replaces the older",
         call = function()
             SetBase("/down2")
             DownloadDocumentsFromServer("", {"A"})
             return DownloadDocumentRetrieve("A")
         end,
         result = '{"v":2}'},
    }
    for _, row in ipairs(rows) do
        expect_eq(row.call(), row.result, row.name)
    end
    expect_eq(TempHas("IN_A"), false, "read with removal")
    SetBase("/up")
end

function save_cases()
    local rows = {
        {name = "empty address", doc = "A", address = "", result = false},
        {name = "a locator address", doc = "A", address = "locator:saved.prop", result = false},
        {name = "no such download", doc = "C", address = "saved.prop", result = false},
        {name = "no arguments", result = false},
        {name = "a qbcache address by default", doc = "A", address = "saved.prop", result = true,
         cached = {"saved.prop", 1}},
        {name = "a qbcache address named", doc = "A", address = "qbcache:named.prop", result = true,
         cached = {"named.prop", 1}},
        {name = "a file in the user folder", doc = "A", address = "logical:<User>/saved_user.prop", result = true,
         file = "saved_user.prop"},
        -- A property set never takes the name of another type's file.
        {name = "an event storage's name in the user folder", doc = "A",
         address = "logical:<User>/session_1.estore", result = false, absent = "session_1.estore"},
        {name = "an event page's name in the cache", doc = "A", address = "saved_page.epage", result = false},
    }
    for _, row in ipairs(rows) do
        ClearRequests()
        SetBase("/down")
        DownloadDocumentsFromServer("", {"A"})
        expect_eq(SaveDownloadedDocumentAsPropertySet(row.doc, row.address), row.result, row.name)
        if row.cached then
            expect_eq(CachedValue(row.cached[1], "v"), row.cached[2], row.name .. ": the cached set")
        end
        if row.file then
            local size = UserFileSize(row.file)
            expect_eq(size ~= nil and size > 2, true, row.name .. ": the file holds the set")
        end
        if row.absent then
            expect_eq(UserFileSize(row.absent), nil, row.name .. ": no file written")
        end
        if row.result then
            expect_eq(DownloadDocumentRetrieve("A"), nil, row.name .. ": the download went")
        elseif row.doc == "A" then
            expect_eq(DownloadDocumentRetrieve("A"), '{"v":1}', row.name .. ": the download stays")
        end
    end
    SetBase("/up")
end
