-- The crash this fuzzer was made for (the release engine, SIGSEGV): the
-- text-only load kept Lua's own load as its upvalue 1 and the debug library
-- handed it out; a dump patched to name constants far past its own then ran.
local name, raw = debug.getupvalue(load, 1)
local chunk = string.dump(function() ran_binary = true return 42 end)
chunk = chunk or DumpedChunk("ran_binary = true return 42")
-- The first instruction's operands B and C (bytes 36 and 37) become 511.
local patched = chunk:sub(1, 35) .. "\255\255" .. chunk:sub(38)
if type(raw) == "function" then
    local f = raw(patched, "=patched", "b")
    if f then f() end
end
for _, loader in ipairs({load, loadstring, package.loaded.debug.getupvalue(loadstring, 1)}) do
    local f = loader(patched)
    if f then f() end
end
reached_end = true
