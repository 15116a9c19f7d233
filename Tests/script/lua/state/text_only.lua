-- Every way a script compiles a text takes source text only. A binary chunk,
-- as dumped or with one operand patched to reach outside its function, is
-- refused with Lua's own message and never runs; source text still compiles
-- with its name and environment.
-- The binary chunks come from the test's C++ side: string.dump refuses
-- scripts (see sandbox/routes.lua).
local function dumped()
    return DumpedChunk("reached = true return reached")
end
-- The first instruction (SETTABUP) is bytes 34 to 37 of the dump; its two
-- high bytes hold operands B and C, which then name constants past 250 of a
-- function that has two.
local function patched()
    local chunk = dumped()
    return chunk:sub(1, 35) .. "\255\255" .. chunk:sub(38)
end
local binaries = { {"dumped", dumped()}, {"patched", patched()} }

-- name, compile(text) answering what load answers
local loaders = {
    {"load", function(text) return load(text) end},
    {"load, mode b", function(text) return load(text, "=named", "b") end},
    {"load, mode bt and an environment", function(text) return load(text, "=named", "bt", {}) end},
    {"load from a reader", function(text)
        local given = false
        return load(function() if not given then given = true return text end end)
    end},
    {"loadstring", function(text) return loadstring(text) end},
}
local refusal = "attempt to load a binary chunk (mode is 't')"
for _, loader in ipairs(loaders) do
    local name, compile = loader[1], loader[2]
    for _, binary in ipairs(binaries) do
        local chunk, message = compile(binary[2])
        expect_eq(chunk, nil, name .. ", " .. binary[1])
        expect_eq(message, refusal, name .. ", " .. binary[1])
    end
    expect_eq(compile("return 6")(), 6, name .. ", source text")
end

-- DoString (the engine's ExecuteText) reports the refusal and answers FAILED.
for _, binary in ipairs(binaries) do
    expect_report("ScriptOutput", refusal, function()
        expect_eq(DoString(binary[2]), "FAILED", "DoString, " .. binary[1])
    end)
end
expect_eq(DoString("return 7"), "7", "DoString, source text")
expect_eq(reached, nil, "no binary chunk ran")

-- The other arguments of load still count.
expect_eq(load("return x", "=named", "t", { x = 5 })(), 5, "environment")
expect_eq(select(2, load("return +", "=named")), "named:1: unexpected symbol near '+'", "chunk name")
expect_error(function() load() end, "bad argument #1 to 'load'", "argument errors name the function")
expect_error(function() loadstring("return 1", {}) end, "bad argument #2 to 'loadstring'", "a chunk name is text")
