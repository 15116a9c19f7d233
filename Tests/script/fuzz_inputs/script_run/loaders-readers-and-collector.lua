-- Every loader with text and binary pieces, readers that yield or load, the
-- collector's options, and the debug functions on the loaders.
local binary = DumpedChunk("ran_binary = true")
local function pieces(s, n) local i = 1 return function() local p = s:sub(i, i + n - 1) i = i + n return p ~= "" and p or nil end end
for _, l in ipairs({load, loadstring}) do
    l(binary) l(pieces(binary, 1)) l(pieces("return 1", 2)) l("return ...", "=x", "b", {}) l(pieces(binary, 7), "=y", "bt", setmetatable({}, {__index = _G}))
end
coroutine.wrap(function() load(function() coroutine.yield() end) end)()
coroutine.wrap(load)(binary)
load(function() return load(binary) end)
load(function() debug.getinfo(2, "f") return nil end)
for _, option in ipairs({"count", "step", "isrunning", "generational", "incremental", "stop", "restart", "setpause", "setstepmul", "collect"}) do
    pcall(collectgarbage, option, 100)
end
for name, f in pairs(debug) do pcall(f, load, 1, print) pcall(f, 1, 1, 1) pcall(f) end
for name, f in pairs(package.loaded) do if type(f) == "table" and f.dump then pcall(f.dump, print) end end
pcall(require, binary) pcall(dofile, binary) pcall(loadfile, binary)
