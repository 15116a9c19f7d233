-- A script thread's own coroutine, taken from its thread object and run by
-- the script itself, around the engine's frames.
local t = ThreadStart(function() Yield() WaitForNextFrame() Yield() end)
local co = rawget(t, 1)
if type(co) == "thread" then
    coroutine.resume(co)
    coroutine.resume(co, 1, 2)
    coroutine.status(co)
    debug.getinfo(co, 1, "f")
    debug.getlocal(co, 1, 1)
    debug.sethook(co, function() end, "l")
end
local forged = setmetatable({co, rawget(t, 2)}, debug.getmetatable(t))
ThreadKill(forged)
ThreadWake(t)
