-- Lua 5.2's debug.getinfo passes options starting with ">" on with a level,
-- and lua_getinfo pops a slot off the stack of the thread asked about; over
-- a suspended coroutine that overflows its stack (found in review, ASan:
-- heap-buffer-overflow in lua_getinfo).
local co = coroutine.create(function(a) local x, y, z = {}, {}, {} coroutine.yield(x) return a, x, y, z end)
coroutine.resume(co, 1)
for i = 1, 40 do pcall(debug.getinfo, co, 1, ">L") end
for i = 1, 40 do pcall(debug.getinfo, co, 1, ">Sf") pcall(debug.getinfo, 1, ">") end
coroutine.resume(co, 2)
collectgarbage()
