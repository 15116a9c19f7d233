-- Script calls that nest through the script layer's own entries, each level
-- started from inside the one above before it returns, until the layer
-- refuses the next one by name. Each row sets its nesting off from a thread
-- (`set_off`), names the call the report must name (`refused`), and may do
-- something at the deepest level (`at_bottom`); `nesting_after()` checks,
-- once frames have run, what the rows left behind.
local kRefused = " not run: script calls nest no deeper than "

local function kind(value)
    return type(value) == "table" and getmetatable(value) ~= nil and "thread" or type(value)
end

-- The deepest level each row reached, and what its bottom left.
local reached = {}

-- A thread started from a thread starts at once, nested in its starter; the
-- refused one comes back as a thread that has ended.
function NestThreadStart(level)
    reached.thread_start = level
    local started = ThreadStart(NestThreadStart, level + 1)
    if reached.thread_start == level then
        reached.refused_kind = kind(started)
        reached.refused_running = ThreadIsRunning(started)
    end
end

-- A text run from a thread runs as a thread of its own; the refused one
-- gives no results.
function NestDoString()
    reached.do_string = (reached.do_string or 0) + 1
    local level = reached.do_string
    local results = select("#", DoString("return NestDoString()"))
    if reached.do_string == level then reached.refused_results = results end
    return level
end

-- A paused thread woken at the deepest level goes on at the next frame, not
-- inside the call that woke it.
local sleeper = ThreadStart(function()
    Yield()
    reached.sleeper_woke = true
end)
ThreadSleep(sleeper)
function NestWake(level)
    reached.wake = level
    ThreadStart(NestWake, level + 1)
    if reached.wake == level and reached.woken_at_once == nil then
        ThreadWake(sleeper)
        reached.woken_at_once = reached.sleeper_woke == true
    end
end

local rows = {
    {refused = "NestThreadStart", set_off = function() ThreadStart(NestThreadStart, 1) end},
    {refused = '[string "return NestDoString()"]', set_off = function() DoString("return NestDoString()") end},
    {refused = "NestWake", set_off = function() ThreadStart(NestWake, 1) end},
}

local live_before = GetNumExecutingThreads()
for _, row in ipairs(rows) do
    ThreadStart(function()
        expect_report("ScriptError", row.refused .. kRefused, row.set_off, row.refused .. " is refused at the bound")
    end)
end

expect_eq(reached.refused_kind, "thread", "the refused ThreadStart gives its thread")
expect_eq(reached.refused_running, false, "the refused thread has ended")
expect_eq(reached.refused_results, 0, "the refused DoString gives no results")
expect_eq(reached.woken_at_once, false, "the woken thread does not run inside the deepest call")
for _, name in ipairs({"thread_start", "do_string", "wake"}) do
    assert((reached[name] or 0) > 1, name .. " nested before the refusal")
end

function nesting_after()
    expect_eq(reached.sleeper_woke, true, "the woken thread went on at a later frame")
    expect_eq(GetNumExecutingThreads(), live_before - 1, "every nested thread has ended, the sleeper too")
    -- The layer takes calls again once the nesting is over.
    local ran = false
    ThreadStart(function() ran = true end)
    expect_eq(ran, true, "a thread starts after the refusals")
    expect_eq(DoString("return 'again'"), "again", "a text runs after the refusals")
end
