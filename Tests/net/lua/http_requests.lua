-- Case tables of the web request functions. Each case function runs in a
-- script thread; the requests go to the web stand-ins of the test.

local token = "token-7f3a"
local no_base_address = 'No web service address: the setting "Quobrine API URL" is empty'

answers = {}
function got(text) answers[#answers + 1] = text end

-- Waits until the callbacks have brought `count` answers, and answers them.
local function await_answers(count)
    while #answers < count do WaitForNextFrame() end
    return answers
end

local function await_idle()
    while InFlight() > 0 do WaitForNextFrame() end
    WaitForNextFrame()
    WaitForNextFrame()
end

-- The headers a request carried beyond what the transport always adds.
local function own_headers(request)
    local own = {}
    for name, value in pairs(request.headers) do
        if name ~= "host" and name ~= "user-agent" and name ~= "content-length" then own[name] = value end
    end
    return own
end

local function has_standard_headers(request)
    return request.headers["x-qbn-token"] == token and request.headers["x-qbn-game"] == "gallowmarsh"
end

local function no_standard_headers(request)
    for name in pairs(request.headers) do
        if name:sub(1, 6) == "x-qbn-" then return false end
    end
    return true
end

-- Runs a row's call: a waiting call answers its results, a background call
-- waits for its callback.
local function run(row)
    ClearRequests()
    answers = {}
    local results = table.pack(row.call())
    if row.async then
        results = {await_answers(1)[1], n = 1}
    end
    return results
end

-- Runs the row and checks it answered `answer` after exactly one request
-- to `server`; answers that request.
local function run_one(row, server, answer)
    local results = run(row)
    expect_eq(results[1], answer, row.name)
    local sent = Requests(server)
    expect_eq(#sent, 1, row.name)
    return sent[1] or {headers = {}}
end

-- Arguments by position, the header table and the standard-header rule.
function argument_cases()
    local u = Url("/text")
    local rows = {
        {name = "get async: header table fourth", async = true,
         call = function() return HttpGetAsync(u, "got", 5, {["X-A"] = "1"}) end,
         method = "GET", limit = 5, headers = {["x-a"] = "1"}, standard = false},
        {name = "get async: a fifth argument of false sends them", async = true,
         call = function() return HttpGetAsync(u, "got", 5, {}, false) end,
         method = "GET", limit = 5, standard = true},
        {name = "get async: a fifth argument of nil sends them", async = true,
         call = function() return HttpGetAsync(u, "got", 5, {}, nil) end,
         method = "GET", limit = 5, standard = true},
        {name = "post async: time-out third, body fourth, headers fifth", async = true,
         call = function() return HttpPostAsync(u, "got", 4, "post-body", {["X-B"] = "2"}) end,
         method = "POST", body = "post-body", limit = 4, headers = {["x-b"] = "2"}, standard = false},
        {name = "post async: a sixth argument sends them", async = true,
         call = function() return HttpPostAsync(u, "got", 4, "b", {}, false) end,
         method = "POST", body = "b", limit = 4, standard = true},
        {name = "get and wait: a bare address", only_json = true,
         call = function() return HttpGetAndWait(u) end, method = "GET", limit = 30, standard = false},
        {name = "get and wait: 2.9 seconds become 2",
         call = function() return HttpGetAndWait(u, 2.9) end, method = "GET", limit = 2, standard = false},
        {name = "get and wait: a time-out that is no number reads 0",
         call = function() return HttpGetAndWait(u, {}) end, method = "GET", limit = 0, standard = false},
        {name = "get and wait: headers third, a fourth argument sends them",
         call = function() return HttpGetAndWait(u, 5, {["X-C"] = "3"}, false) end,
         method = "GET", limit = 5, headers = {["x-c"] = "3"}, standard = true},
        {name = "get and wait: number keys and values become texts",
         call = function() return HttpGetAndWait(u, 5, {[1] = 2, ["X-N"] = 3.5}) end,
         method = "GET", limit = 5, headers = {["1"] = "2", ["x-n"] = "3.5"}, standard = false},
        {name = "post and wait: body second, time-out third, headers fourth",
         call = function() return HttpPostAndWait(u, "wait-body", 6, {["X-D"] = "4"}) end,
         method = "POST", body = "wait-body", limit = 6, headers = {["x-d"] = "4"}, standard = false},
        {name = "post and wait: a fifth argument sends them",
         call = function() return HttpPostAndWait(u, "b", 6, {}, true) end,
         method = "POST", body = "b", limit = 6, standard = true},
        {name = "signed get async: a fourth argument is ignored", async = true,
         call = function() return HttpSignedGetAsync(u, "got", 7, {["X-E"] = "5"}, true) end,
         method = "GET", limit = 7, standard = false, only_json = true},
        {name = "signed post async: body fourth, nothing else", async = true,
         call = function() return HttpSignedPostAsync(u, "got", 7, "signed-body", {["X-F"] = "1"}, true) end,
         method = "POST", body = "signed-body", limit = 7, standard = false, only_json = true},
        {name = "signed get and wait: time-out second",
         call = function() return HttpSignedGetAndWait(u, 8, {["X-G"] = "1"}, true) end,
         method = "GET", limit = 8, standard = false, only_json = true},
        {name = "signed post and wait: body second, time-out third",
         call = function() return HttpSignedPostAndWait(u, "sb", 9, {}, true) end,
         method = "POST", body = "sb", limit = 9, standard = false, only_json = true},
    }
    for _, row in ipairs(rows) do
        local request = run_one(row, "service", "hello")
        expect_eq(request.method, row.method, row.name)
        expect_eq(request.path, "/text", row.name)
        expect_eq(request.body, row.body or "", row.name)
        expect_eq(TimeLimit(), row.limit, row.name .. ": time limit")
        expect_eq(request.headers["content-type"], "application/json", row.name)
        expect_eq(request.headers["accept"], "application/json", row.name)
        if row.standard then
            assert(has_standard_headers(request), row.name .. ": the standard headers")
        else
            assert(no_standard_headers(request), row.name .. ": no standard headers")
        end
        for name, value in pairs(row.headers or {}) do
            expect_eq(request.headers[name], value, row.name .. ": " .. name)
        end
        if row.only_json then
            local count = 0
            for _ in pairs(own_headers(request)) do count = count + 1 end
            expect_eq(count, 2, row.name .. ": only the two content headers")
        end
    end
end

-- The token and the identity go to the service's scheme, host and port only.
function origin_cases()
    local rows = {
        {name = "waiting, to another port", call = function()
            return HttpGetAndWait(OtherUrl("/elsewhere"), 5, {["X-Mine"] = "m"}, true) end},
        {name = "in the background, to another port", async = true, call = function()
            return HttpGetAsync(OtherUrl("/elsewhere"), "got", 5, {["X-Mine"] = "m"}, true) end},
        {name = "posted, to another port", call = function()
            return HttpPostAndWait(OtherUrl("/elsewhere"), "b", 5, {["X-Mine"] = "m"}, true) end},
    }
    for _, row in ipairs(rows) do
        local request = run_one(row, "other", "other")
        assert(no_standard_headers(request), row.name .. ": no standard headers")
        expect_eq(request.headers["x-mine"], "m", row.name .. ": the script's own header goes")
        expect_eq(#Requests("service"), 0, row.name)
    end
    -- the same call to the service carries them
    local request = run_one({name = "to the service", call = function()
        return HttpGetAndWait(Url("/text"), 5, {}, true) end}, "service", "hello")
    assert(has_standard_headers(request), "the service gets them")
end

-- What a waiting script is given back.
function answer_cases()
    local rows = {
        {"a plain answer", function() return HttpGetAndWait(Url("/text")) end, {"hello", n = 1}},
        {"404 with a one-letter body", function() return HttpGetAndWait(Url("/missing")) end,
         {nil, 404, "Http Status: 404; g", n = 3}},
        {"no route", function() return HttpGetAndWait(Url("/nowhere"), 5) end,
         {nil, 404, "Http Status: 404; no route", n = 3}},
        {"an empty answer", function() return HttpGetAndWait(Url("/empty204")) end,
         {nil, 204, "FetchString Empty Result", n = 3}},
        {"two documents: the first by name", function() return HttpGetAndWait(Url("/docs")) end,
         {'{"n":1}', n = 1}},
        {"posted, two documents", function() return HttpPostAndWait(Url("/docs"), "{}") end,
         {'{"n":1}', n = 1}},
        {"an item key without documents: the raw body", function() return HttpGetAndWait(Url("/docs-none")) end,
         {'{"K7_manifest":{"doclist":[]}}', n = 1}},
    }
    for _, row in ipairs(rows) do
        local name, call, expected = row[1], row[2], row[3]
        local results = table.pack(call())
        expect_eq(results.n, expected.n, name .. ": count")
        for i = 1, expected.n do
            expect_eq(results[i], expected[i], name .. ": result " .. i)
        end
    end
end

-- What a named callback is given, on the main thread, a frame or more later.
function callback_cases()
    local rows = {
        {"a plain answer", function() HttpGetAsync(Url("/text"), "got", 5) end, "hello"},
        {"two documents: the first by name", function() HttpGetAsync(Url("/docs"), "got", 5) end, '{"n":1}'},
        {"no documents: the raw body", function() HttpGetAsync(Url("/docs-none"), "got", 5) end,
         '{"K7_manifest":{"doclist":[]}}'},
        {"a failed request: the empty text", function() HttpGetAsync(Url("/missing"), "got", 5) end, ""},
        {"posted", function() HttpPostAsync(Url("/text"), "got", 5, "x") end, "hello"},
        {"signed", function() HttpSignedPostAsync(Url("/docs"), "got", 5, "x") end, '{"n":1}'},
    }
    for _, row in ipairs(rows) do
        answers = {}
        local name, call, expected = row[1], row[2], row[3]
        expect_eq(select("#", call()), 0, name .. ": no results")
        expect_eq(await_answers(1)[1], expected, name)
    end
    -- a callback that does not exist, or none at all: the request still runs
    for _, callback in ipairs({"no_such_function", ""}) do
        ClearRequests()
        answers = {}
        HttpGetAsync(Url("/abc"), callback, 5)
        await_idle()
        expect_eq(#Requests("service"), 1, "'" .. callback .. "': sent")
        expect_eq(#answers, 0, "'" .. callback .. "': nobody called")
    end
end

-- Without any argument nothing starts: nothing back, or nil for the waiting forms.
function empty_call_cases()
    ClearRequests()
    local rows = {
        {HttpGetAsync, 0}, {HttpPostAsync, 0}, {HttpSignedGetAsync, 0}, {HttpSignedPostAsync, 0},
        {HttpGetAndWait, 1}, {HttpPostAndWait, 1}, {HttpSignedGetAndWait, 1}, {HttpSignedPostAndWait, 1},
    }
    for i, row in ipairs(rows) do
        local results = table.pack(row[1]())
        expect_eq(results.n, row[2], "row " .. i)
        expect_eq(results[1], nil, "row " .. i)
    end
    expect_eq(InFlight(), 0)
    WaitForNextFrame()
    expect_eq(#Requests("service"), 0)
end

function fixed_answer_cases()
    expect_eq(HttpGetAndWait(Url("/missing")), nil)
    expect_answers({
        {"HttpGetLastError", {}, {""}},
        {"GetQuobrineApplicationID", {}, {""}},
        {"HttpGetLastError", {"ignored", 1}, {""}},
    })
end

-- The front end refuses every request (no transport).
function refused_cases()
    local results = table.pack(HttpGetAndWait(Url("/text")))
    expect_eq(results.n, 3)
    expect_eq(results[1], nil)
    expect_eq(results[2], 0)
    expect_eq(results[3], "")
    results = table.pack(HttpSignedPostAndWait(Url("/text"), "b"))
    expect_eq(results.n, 3)
    expect_eq(results[3], "")
    answers = {}
    HttpGetAsync(Url("/text"), "got", 5)
    expect_eq(await_answers(1)[1], "")
    expect_eq(InFlight(), 0)
end

-- No service named: asking for its headers fails at once with the reason.
function no_service_cases()
    ClearRequests()
    local results = table.pack(HttpGetAndWait(Url("/text"), 5, {}, true))
    expect_eq(results.n, 3)
    expect_eq(results[1], nil)
    expect_eq(results[2], 0)
    expect_eq(results[3], no_base_address)
    answers = {}
    HttpGetAsync(Url("/text"), "got", 5, {}, false)
    expect_eq(await_answers(1)[1], "")
    expect_eq(#Requests("service"), 0, "nothing was sent")
    expect_eq(HttpGetAndWait(Url("/text")), "hello", "a call that does not ask for them is sent")
end

-- A text that is no web address is answered at once, as a failed transfer,
-- and nothing is sent: the transport would look it up as a host name.
function not_web_address_cases()
    local not_web_address = "The address is not a web address"
    local bare = Url("/text"):gsub("^%a+://", "")
    local addresses = {
        {"the address without its scheme", bare}, {"a name", "seven"}, {"a number", 7},
        {"the empty text", ""}, {"a table", {}}, {"another scheme", "ftp://" .. bare},
    }
    local forms = {
        {"HttpGetAndWait", function(url) return HttpGetAndWait(url, 5) end},
        {"HttpPostAndWait", function(url) return HttpPostAndWait(url, "b", 5) end},
        {"HttpSignedGetAndWait", function(url) return HttpSignedGetAndWait(url, 5) end},
        {"HttpSignedPostAndWait", function(url) return HttpSignedPostAndWait(url, "b", 5) end},
        {"HttpGetAsync", function(url) HttpGetAsync(url, "got", 5) end, async = true},
        {"HttpPostAsync", function(url) HttpPostAsync(url, "got", 5, "b") end, async = true},
        {"HttpSignedGetAsync", function(url) HttpSignedGetAsync(url, "got", 5) end, async = true},
        {"HttpSignedPostAsync", function(url) HttpSignedPostAsync(url, "got", 5, "b") end, async = true},
    }
    ClearRequests()
    for _, address in ipairs(addresses) do
        for _, form in ipairs(forms) do
            local name = form[1] .. " given " .. address[1]
            answers = {}
            local results = table.pack(form[2](address[2]))
            if form.async then
                expect_eq(results.n, 0, name)
                expect_eq(await_answers(1)[1], "", name)
            else
                expect_eq(results.n, 3, name)
                expect_eq(results[1], nil, name)
                expect_eq(results[2], 0, name)
                expect_eq(results[3], not_web_address, name)
            end
        end
    end
    expect_eq(InFlight(), 0)
    expect_eq(#Requests("service") + #Requests("other"), 0, "nothing was sent")
    -- The scheme is read whatever its case.
    expect_eq(HttpGetAndWait((Url("/text"):gsub("^%a+", string.upper))), "hello", "an upper-case scheme")
end

-- Text answers stop at the bound of the setting "Http Text Answer Limit"
-- (32 MiB unless set), whether the answer announces its length or not; an
-- announced length that cannot be read fails the request.
function answer_bound_cases()
    local too_large = "Http Answer Too Large"
    local rows = {
        {name = "within the bound it left unset", limit = nil, path = "/big", length = 4096},
        {name = "as long as the bound", limit = 4096, path = "/big", length = 4096},
        {name = "announced past a lowered bound", limit = 1024, path = "/big", error = too_large},
        {name = "past it with no length announced", limit = 1024, path = "/big-unannounced", error = too_large},
        {name = "within it with no length announced", limit = 1024, path = "/small-unannounced", length = 5},
        {name = "a length that cannot be read", limit = nil, path = "/unreadable-length",
         error = "Http Content-Length Unreadable"},
    }
    for _, row in ipairs(rows) do
        SetAnswerLimit(row.limit)
        local results = table.pack(HttpGetAndWait(Url(row.path), 10))
        if row.error then
            expect_eq(results.n, 3, row.name .. ": count")
            expect_eq(results[1], nil, row.name)
            expect_eq(results[3], row.error, row.name)
        else
            expect_eq(results.n, 1, row.name .. ": count")
            expect_eq(#results[1], row.length, row.name .. ": length")
        end
        -- A callback is given the empty text for an answer it was refused.
        answers = {}
        HttpGetAsync(Url(row.path), "got", 10)
        expect_eq(#await_answers(1)[1], row.error and 0 or row.length, row.name .. ": the callback's text")
    end
    SetAnswerLimit(nil)
end
