-- Bad thread arguments and waits outside a thread: reported under
-- "ScriptError" naming the function (or silent), and no thread.
local cases = {
    -- call, the report it makes (nil: none)
    {function() expect_eq(select('#', ThreadStart(5)), 0, "no result for a number") end,
     "ThreadStart: argument 1: function expected, got number"},
    {function() expect_eq(select('#', ThreadStart()), 0) end, "ThreadStart: argument 1: function expected, got no value"},
    {function() ThreadSleep('thread') end, "ThreadSleep: argument 1: thread expected, got string"},
    {function() ThreadKill(12, true) end, "ThreadKill: argument 1: thread expected, got number"},
    {function() ThreadKill(nil) end, nil},
    {function() expect_eq(ThreadIsSleeping({}), false) end, "ThreadIsSleeping: argument 1"},
    {function() ThreadWake(setmetatable({}, {})) end, "ThreadWake: argument 1"},
    {function() Sleep(1); expect_eq(1, 1, 'Sleep outside a thread returns at once') end, nil},
    {function() Yield(); WaitForNextFrame() end, "WaitForNextFrame: not called from a script thread"},
    {function() WaitForCallbacks() end, "WaitForCallbacks: not called from a script thread"},
    {function() expect_eq(select('#', Yield(7, 8)), 2, 'Yield outside a thread returns its arguments') end, nil},
}
for i, c in ipairs(cases) do
    if c[2] then
        expect_report("ScriptError", c[2], c[1], "case " .. i)
    else
        expect_no_report("ScriptError", c[1], "case " .. i)
    end
end
