-- Case tables of the synced file system functions. Each case function runs
-- in a script thread; the manifests and objects come from the web stand-in.

calls = {}
function done(ok, err) calls[#calls + 1] = {kind = "done", ok = ok, err = err} end
function progress(fraction, counted, total)
    calls[#calls + 1] = {kind = "progress", fraction = fraction, counted = counted, total = total}
end

-- Waits until no request runs or waits and the completion calls have come.
local function await_idle()
    WaitForNextFrame()
    while Busy() do WaitForNextFrame() end
    WaitForNextFrame()
    WaitForNextFrame()
end

local function take_calls(kind)
    local found = {}
    for _, call in ipairs(calls) do
        if call.kind == kind then found[#found + 1] = call end
    end
    calls = {}
    return found
end

local function files_text(name)
    local files = FolderFiles(name)
    return files and table.concat(files, ",") or "none"
end

-- The manifest paths fetched since the last ClearRequests, in order.
local function manifest_fetches()
    local paths = {}
    for _, request in ipairs(Requests()) do
        local name = request.path:match("^/1/syncfs/(.*)%.json$")
        if name then paths[#paths + 1] = name end
    end
    return table.concat(paths, ",")
end

function request_cases()
    local rows = {
        {name = "a name alone makes no script call", call = function() SyncFsAsync("plain") end,
         fs = "plain", done = 0, files = "a.txt"},
        {name = "the refresh form does the same", call = function() SyncFsRefreshAsync("again", "done") end,
         fs = "again", done = 1, ok = true, files = "a.txt"},
        {name = "a cancel before the request is cleared by it",
         call = function() SyncFsCancel(); SyncFsAsync("cancelled", "done") end,
         fs = "cancelled", done = 1, ok = true, files = "a.txt"},
        {name = "an empty completion name makes no call", call = function() SyncFsAsync("first", "", "") end,
         fs = "first", done = 0, files = "a.txt"},
    }
    for _, row in ipairs(rows) do
        calls = {}
        row.call()
        await_idle()
        local finished = take_calls("done")
        expect_eq(#finished, row.done, row.name .. ": completion calls")
        if row.done == 1 then
            expect_eq(finished[1].ok, row.ok, row.name .. ": outcome")
            expect_eq(finished[1].err, "", row.name .. ": no error")
        end
        expect_eq(files_text(row.fs), row.files, row.name .. ": folder")
        expect_eq(MetaHas(row.fs .. ".json"), true, row.name .. ": stored manifest")
        expect_eq(SyncFsSize(row.fs), 5, row.name .. ": size")
    end
end

function etag_cases()
    ClearRequests()
    SyncFsAsync("tagged", "done")
    await_idle()
    local first = take_calls("done")
    expect_eq(first[1] and first[1].ok, true, "the first request applies the manifest")
    SyncFsAsync("tagged", "done")
    await_idle()
    local second = take_calls("done")
    expect_eq(second[1] and second[1].ok, false, "an unchanged manifest is not newly applied")
    SyncFsAsync("other", "done")
    await_idle()
    local fetched = {}
    for _, request in ipairs(Requests()) do
        local name = request.path:match("^/1/syncfs/(.*)%.json$")
        if name then fetched[#fetched + 1] = {name = name, tag = request.headers["if-none-match"]} end
    end
    local rows = {
        {name = "the first fetch after the start carries no tag", at = 1, fs = "tagged", tag = nil},
        {name = "the next fetch of the name sends the tag quoted", at = 2, fs = "tagged", tag = '"t1"'},
        {name = "a name without a tag sends none", at = 3, fs = "other", tag = nil},
    }
    expect_eq(#fetched, 3, "three manifest fetches")
    for _, row in ipairs(rows) do
        local got = fetched[row.at] or {}
        expect_eq(got.name, row.fs, row.name .. ": name")
        expect_eq(got.tag, row.tag, row.name .. ": if-none-match")
    end
    expect_eq(files_text("tagged"), "a.txt,b.txt", "the folder keeps its objects")
end

function size_cases()
    local rows = {
        {name = "a name never synced", fs = "never", sync = false, size = 0, files = ""},
        {name = "a synced name", fs = "tagged", sync = true, size = 11, files = "a.txt,b.txt"},
        {name = "a name that is no folder name", fs = "../up", sync = false, size = 0, files = "none"},
    }
    for _, row in ipairs(rows) do
        if row.sync then
            SyncFsAsync(row.fs)
            await_idle()
        end
        expect_eq(SyncFsSize(row.fs), row.size, row.name .. ": size")
        expect_eq(files_text(row.fs), row.files, row.name .. ": folder")
    end
    expect_eq(select("#", SyncFsLoad("tagged")), 0, "SyncFsLoad answers nothing")
    expect_eq(select("#", SyncFsAsync("plain")), 0, "SyncFsAsync answers nothing")
    await_idle()
end

function order_cases()
    ClearRequests()
    calls = {}
    SyncFsAsync("first", "done")
    SyncFsAsync("second", "done")
    await_idle()
    expect_eq(manifest_fetches(), "second,first", "the newest request runs first")
    expect_eq(#take_calls("done"), 2, "both finish")
end

function progress_cases()
    calls = {}
    SyncFsAsync("progress", "", "progress")
    await_idle()
    local reports = take_calls("progress")
    expect_eq(#reports > 0, true, "progress calls come")
    local last = reports[#reports] or {}
    expect_eq(last.fraction, 1, "the last call reports all")
    expect_eq(last.counted, 11, "bytes counted")
    for i, report in ipairs(reports) do
        expect_eq(report.total, 11, "total of call " .. i)
        expect_eq(report.fraction >= 0 and report.fraction <= 1, true, "fraction of call " .. i)
    end
end

function erase_cases()
    SyncFsAsync("erased")
    await_idle()
    local rows = {
        {name = "a synced name", fs = "erased", write = false},
        {name = "a name without a file system still loses its manifests", fs = "stored", write = true},
    }
    for _, row in ipairs(rows) do
        if row.write then
            WriteMeta(row.fs .. ".json", "{}")
            WriteMeta(row.fs .. ".updated.json", "{}")
        end
        SyncFsErase(row.fs)
        expect_eq(MetaHas(row.fs .. ".json"), false, row.name .. ": manifest")
        expect_eq(MetaHas(row.fs .. ".updated.json"), false, row.name .. ": pending manifest")
        expect_eq(files_text(row.fs), row.write and "none" or "", row.name .. ": folder")
    end
    expect_eq(SyncFsSize("erased"), 0, "an erased name starts again empty")
end

function erase_while_busy_cases()
    calls = {}
    SyncFsAsync("slow", "done")
    WaitForNextFrame()
    expect_eq(Busy(), true, "the request runs")
    SyncFsErase("slow")
    expect_eq(Busy(), false, "erase waited for the request")
    expect_eq(MetaHas("slow.json"), false, "the manifest is gone")
    expect_eq(files_text("slow"), "", "the folder is empty")
    await_idle()
    local finished = take_calls("done")
    expect_eq(#finished, 1, "the request still calls back")
end
