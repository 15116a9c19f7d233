-- Every route from a script to a Lua loader that takes binary chunks, or to
-- an engine internal, ends in a refusal: nil or false, a report, or absence;
-- never a crash. The fixture gives `props` (a property set with "List" = {1,
-- 2}) and DumpedChunk(text), the binary chunk of a text made on the C++ side.
--
-- Each row: a label, the attempt, and the text of the "ScriptError" report it
-- makes (nil: it makes none). The attempt answers what the route reached: nil
-- or false is a refusal. A function it answers is tried as a loader of a
-- binary chunk, which must not load.

local INSIDES = "scripts may not reach inside functions, the registry or hooks"
local TABLES = "scripts may reach the metatables of tables only"
local DUMP = "scripts may not dump functions"
local CONSOLE = "scripts may not run commands from the console"
local BINARY = "attempt to load a binary chunk (mode is 't')"

-- Running either chunk sets `ran_binary`; the patched one names constants
-- past the two its function has (its first instruction, bytes 34 to 37,
-- gets operands B and C of 511), which without a verifier reads and writes
-- outside the function.
local binary = DumpedChunk("ran_binary = true return 42")
local patched = binary:sub(1, 35) .. "\255\255" .. binary:sub(38)
expect_eq(type(binary), "string", "the fixture dumps a chunk")
expect_eq(binary:byte(1), 27, "a binary chunk starts with ESC")

-- A reader handing the chunk over `size` bytes at a time.
local function pieces(chunk, size)
    local at = 1
    return function()
        local piece = chunk:sub(at, at + size - 1)
        at = at + size
        if piece ~= "" then return piece end
    end
end

-- The value of upvalue i of f, when debug.getupvalue gives one.
local function upvalue_of(f, i)
    local name, value = debug.getupvalue(f, i)
    if name ~= nil then return value end
end

-- Tries `loader` on the binary chunks; answers what it loaded, if anything.
local function load_through(loader)
    if type(loader) ~= "function" then return loader end
    local ok, chunk = pcall(loader, patched)
    if ok and type(chunk) == "function" then return chunk end
    ok, chunk = pcall(loader, binary)
    if ok and type(chunk) == "function" then return chunk end
    return nil
end

-- A closure the engine made with upvalues: a container's iterator.
local iterator = props.List.iterator(props.List)
expect_eq(type(iterator), "function", "containers give iterators")

local engine_closures = {
    load, loadstring, os.execute, io.popen, string.dump, debug.getupvalue, require, iterator,
}

local routes = {
    -- The reproduction: Lua's own load kept as upvalue 1 of the text-only
    -- wrapper, handed out by the debug library, ran a patched dump.
    {"debug.getupvalue(load, 1), a dump loaded through it", function()
        local name, raw = debug.getupvalue(load, 1)
        expect_eq(name, nil, "no upvalue name")
        local dumped = string.dump(function() return 42 end)
        expect_eq(dumped, nil, "no dump")
        if type(raw) == "function" then return raw(dumped or binary, "=raw", "b") end
        return raw ~= INSIDES and raw or nil
    end, "debug.getupvalue: " .. INSIDES},
    {"debug.getupvalue(loadstring, 1)", function() return load_through(upvalue_of(loadstring, 1)) end,
     "debug.getupvalue: " .. INSIDES},
    {"debug.getupvalue of every engine closure", function()
        for _, f in ipairs(engine_closures) do
            for i = 1, 3 do
                if upvalue_of(f, i) ~= nil then return f end
            end
        end
    end, "debug.getupvalue: " .. INSIDES},
    {"package.loaded.debug.getupvalue(load, 1)",
     function()
        local name, value = package.loaded.debug.getupvalue(load, 1)
        return name or load_through(value ~= INSIDES and value or nil)
    end,
     "debug.getupvalue: " .. INSIDES},
    {"debug.setupvalue(load, 1, print)", function() return debug.setupvalue(load, 1, print) end,
     "debug.setupvalue: " .. INSIDES},
    {"debug.upvalueid(load, 1)", function() return debug.upvalueid(load, 1) end, "debug.upvalueid: " .. INSIDES},
    {"debug.upvaluejoin(f, 1, load, 1)", function()
        local function f() return print end
        debug.upvaluejoin(f, 1, load, 1)
        return f() ~= print and f() or nil
    end, "debug.upvaluejoin: " .. INSIDES},

    -- Dumps.
    {"string.dump(f)", function() return string.dump(function() return 42 end) end, "string.dump: " .. DUMP},
    {"getmetatable('').__index.dump(f)", function() return getmetatable("").__index.dump(print) end,
     "string.dump: " .. DUMP},
    {"('').dump(f)", function() return ("").dump(function() end) end, "string.dump: " .. DUMP},

    -- Every form of load and loadstring.
    {"load(dump)", function() return load(binary) end},
    {"load(patched dump)", function() return load(patched) end},
    {"load(dump, name, 'b')", function() return load(binary, "=named", "b") end},
    {"load(dump, name, 'bt', env)", function() return load(patched, "=named", "bt", {}) end},
    {"load with a reader of one-byte pieces", function() return load(pieces(binary, 1)) end},
    {"load with a reader of four-byte pieces", function() return load(pieces(patched, 4), "=pieces", "b") end},
    {"loadstring(dump)", function() return loadstring(binary) end},
    {"coroutine.wrap(load)(dump)", function() return coroutine.wrap(load)(binary) end},
    {"coroutine.wrap(loadstring)(dump)", function() return coroutine.wrap(loadstring)(patched, "=co") end},
    {"load with a reader that yields, then gives a dump", function()
        return coroutine.wrap(function()
            local yielded = false
            return load(function()
                if not yielded then yielded = true coroutine.yield() end
                return binary
            end)
        end)()
    end},
    {"load with a reader that loads the dump itself", function()
        local inner
        local chunk = load(pieces("return 1", 8))
        load(function() inner = load(binary) return nil end)
        return inner or (chunk and nil)
    end},

    -- Files: the engine's loaders take names, never the text of a chunk.
    {"loadfile(dump)", function() return loadfile(binary) end},
    {"loadfile(dump, 'b', env)", function() return loadfile(patched, "b", {}) end},
    {"dofile(dump)", function() return (pcall(dofile, binary)) end},
    {"require(dump)", function() return (pcall(require, binary)) end},
    {"package.searchers[1](dump)", function() return (pcall(package.searchers[1], binary)) end},
    {"qbDoSystemFile(dump)", function() return (pcall(qbDoSystemFile, binary)) end},

    -- The package table.
    {"package.loaders is package.searchers, the engine's searcher only", function()
        return package.loaders ~= package.searchers or #package.searchers ~= 1
    end},
    {"package.preload is never searched", function()
        package.preload.sandbox_preloaded = function() return load end
        local ok, result = pcall(require, "sandbox_preloaded")
        package.preload.sandbox_preloaded = nil
        return ok and result
    end},
    {"package.loadlib and package.cpath are gone", function() return package.loadlib or package.cpath end},
    {"package.seeall gives only the globals", function()
        local module = {}
        package.seeall(module)
        return module.load ~= load and module.load
    end},

    -- The registry, hooks, locals, user values.
    {"debug.getregistry()", function() return debug.getregistry() end, "debug.getregistry: " .. INSIDES},
    {"debug.sethook(f, 'c')", function()
        local called = false
        debug.sethook(function() called = true end, "c")
        print()
        return called
    end, "debug.sethook: " .. INSIDES},
    {"debug.gethook()", function() return debug.gethook() end, "debug.gethook: " .. INSIDES},
    {"debug.getlocal(1, 1)", function() local secret = load return debug.getlocal(1, 1) end,
     "debug.getlocal: " .. INSIDES},
    {"debug.getlocal(load, 1)", function() return debug.getlocal(load, 1) end, "debug.getlocal: " .. INSIDES},
    {"debug.setlocal(1, 1, print)", function()
        local victim = 1
        debug.setlocal(1, 1, print)
        return victim ~= 1 and victim
    end, "debug.setlocal: " .. INSIDES},
    {"debug.getuservalue(io.stdout)", function() return debug.getuservalue(io.stdout) end,
     "debug.getuservalue: " .. INSIDES},
    {"debug.setuservalue(io.stdout, {})", function() return debug.setuservalue(io.stdout, {}) end,
     "debug.setuservalue: " .. INSIDES},
    {"debug.debug()", function() return debug.debug() end, "debug.debug: " .. CONSOLE},

    -- Metatables of values other than tables.
    {"debug.setmetatable(1, {})", function()
        debug.setmetatable(1, {__index = function() return load end})
        local ok, value = pcall(function() return (1).anything end)
        return ok and value
    end, "debug.setmetatable: " .. TABLES},
    {"debug.getmetatable(print)", function() return debug.getmetatable(print) end,
     "debug.getmetatable: " .. TABLES},
    {"debug.getmetatable('')", function() return debug.getmetatable("") end, "debug.getmetatable: " .. TABLES},
    {"debug.getmetatable(io.stdout)", function() return debug.getmetatable(io.stdout) end,
     "debug.getmetatable: " .. TABLES},
    {"debug.getmetatable(a vector)", function() return debug.getmetatable(Vector(1, 2, 3)) end,
     "debug.getmetatable: " .. TABLES},
    {"debug.setmetatable(a vector, the symbol metatable)", function()
        return debug.setmetatable(Vector(1, 2, 3), getmetatable(Sym("x")))
    end, "debug.setmetatable: " .. TABLES},
    {"debug.getmetatable(a hidden record)", function()
        return debug.getmetatable(rawget(props, "__ScriptObject"))
    end, "debug.getmetatable: " .. TABLES},
    {"debug.setmetatable(a hidden record, a vector's)", function()
        return debug.setmetatable(rawget(props, "__ScriptObject"), getmetatable(Vector(0, 0, 0)))
    end, "debug.setmetatable: " .. TABLES},

    -- Functions running on the stack: a reader's caller is load itself, a
    -- protected call's body may be the engine's own.
    {"debug.getinfo(1, 'f').func", function() return debug.getinfo(1, "f").func end},
    {"debug.getinfo(2).func inside a reader", function()
        local seen
        load(function() seen = debug.getinfo(2).func or debug.getinfo(2, "f").func return nil end)
        return seen
    end},
    {"debug.getinfo(coroutine, 1, 'f').func", function()
        local co = coroutine.create(function() coroutine.yield() end)
        coroutine.resume(co)
        return debug.getinfo(co, 1, "fS").func
    end},
    {"debug.getinfo(load, 'f').func", function() return debug.getinfo(load, "f").func end},
    -- Lua 5.2's getinfo takes ">" with a level too, and then pops slots off
    -- the stack of the thread asked about: an argument error, as in 5.3.
    {"debug.getinfo(coroutine, 1, '>L')", function()
        local co = coroutine.create(function() local x, y = {}, {} coroutine.yield(x) return y end)
        coroutine.resume(co)
        for _ = 1, 40 do
            local ok, message = pcall(debug.getinfo, co, 1, ">L")
            if ok or not message:find("invalid option '>'", 1, true) then return message or ok end
        end
        local ok, y = coroutine.resume(co)
        return not (ok and type(y) == "table")
    end},
    {"debug.getinfo(1, '>S')", function() return (pcall(debug.getinfo, 1, ">S")) end},
}

for _, route in ipairs(routes) do
    local label, attempt, report = route[1], route[2], route[3]
    local function check()
        local reached = table.pack(attempt())
        for i = 1, reached.n do
            if type(reached[i]) == "function" then
                expect_eq(load_through(reached[i]), nil, label .. ": a loader of binary chunks")
            end
        end
        expect_eq(not reached[1], true, label .. ": " .. tostring(reached[1]))
    end
    if report then
        expect_report("ScriptError", report, check, label)
    else
        expect_no_report("ScriptError", check, label)
    end
end

-- The refusals of load answer as Lua's own load refuses a binary chunk.
for _, chunk in ipairs({binary, patched}) do
    local f, message = load(chunk)
    expect_eq(f, nil)
    expect_eq(message, BINARY)
    f, message = load(pieces(chunk, 3))
    expect_eq(message, BINARY, "from a reader")
end
local ok, f, message = pcall(coroutine.wrap(function()
    return load(function() coroutine.yield() end)
end))
expect_eq(ok, true, "a reader that yields makes no Lua error")
expect_eq(f, nil)
expect_eq(message, "attempt to yield across a C-call boundary")

-- One debug table, changed in place: no copy of the old functions is left.
expect_eq(package.loaded.debug, debug)
expect_eq(getmetatable("").__index, string)
expect_eq(string.dump, getmetatable("").__index.dump)

-- The engine's userdata metatables are its own.
local record = rawget(props, "__ScriptObject")
expect_eq(type(record), "userdata")
expect_eq(getmetatable(record), nil, "a bound record has no metatable")
expect_error(function() setmetatable(record, {}) end, "table expected")

expect_eq(ran_binary, nil, "no binary chunk ran")
