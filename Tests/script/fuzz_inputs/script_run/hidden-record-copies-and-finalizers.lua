-- Copies of a script object's hidden record, kept by a finalizer of a
-- script's table past the object's collection, then handed to the engine.
local set = GetPreferences() or {}
local record = rawget(set, "__ScriptObject")
local meta = getmetatable(set)
keeper = setmetatable({}, {__gc = function()
    local copy = {__ScriptObject = record}
    if meta and meta.__tostring then pcall(meta.__tostring, copy) end
    pcall(PropertyGet, copy, "x")
end})
keeper = nil
set = nil
collectgarbage()
collectgarbage()
local mt = getmetatable(record)
if type(mt) == "table" and mt.__gc then mt.__gc(Vector(1, 2, 3)) mt.__gc(io.stdout) end
debug.getmetatable(record)
debug.setmetatable(record, getmetatable(Vector(0, 0, 0)))
