-- a thread that returns at once has ended when ThreadStart returns
local quick = ThreadStart(function() end)
assert(quick ~= nil, "the thread object exists")
expect_eq(ThreadIsRunning(quick), false, "returned at once")
expect_eq(ThreadIsSleeping(quick), false)

-- arguments reach the function; it runs before ThreadStart returns
local seen
ThreadStart(function(a, b) seen = a .. b end, "x", "y")
expect_eq(seen, "xy")

-- a thread that yields is running and counted
local before = GetNumExecutingThreads()
local slow = ThreadStart(function() Sleep(100) end)
expect_eq(GetNumExecutingThreads(), before + 1)
expect_eq(ThreadIsRunning(slow), true)
expect_eq(ThreadIsSleeping(slow), true, "a timed sleep is a wait")

-- ThreadIsRunning: nil first is false whatever follows; any live one otherwise
local running = {
    {{nil, slow}, false},
    {{quick, slow}, true},
    {{quick}, false},
    {{slow, quick}, true},
    {{{}, 5}, false},
}
for i, case in ipairs(running) do
    expect_eq(ThreadIsRunning(case[1][1], case[1][2]), case[2], "ThreadIsRunning case " .. i)
end

-- outside a thread: no current thread, the arguments come back first
expect_eq(GetCurrentThread(), nil)
expect_eq(select("#", GetCurrentThread(1, 2)), 3)
local a, b = GetCurrentThread("p", "q")
expect_eq(a .. b, "pq")

-- inside a thread GetCurrentThread is that thread's object
local inner
local outer = ThreadStart(function() inner = GetCurrentThread(); Yield() end)
assert(rawequal(inner, outer), "same object for the same thread")

-- the pass-through functions
expect_eq(select("#", ThreadSleepAll(1, 2)), 2)
expect_eq(ThreadWakeAll("w"), "w")
ThreadKill(slow)
ThreadKill(outer)
