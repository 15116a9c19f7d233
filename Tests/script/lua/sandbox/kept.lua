-- What scripts use of load, loadstring, debug and the collector works as in
-- Lua 5.2, without a report. Each row: a label, the call, and what it answers.

local function text_pieces(...)
    local list, at = {...}, 0
    return function()
        at = at + 1
        return list[at]
    end
end

local plain, other = {}, {}
local with_meta = setmetatable({}, plain)

local cases = {
    {"load(text)()", function() return load("return 1+1")() end, 2},
    {"load with a reader of text pieces", function() return load(text_pieces("return ", "1", "+", "2"))() end, 3},
    {"a reader's numbers are text", function() return load(text_pieces("return ", 40, "+2"))() end, 42},
    {"load with an environment", function() return load("return x", "=env", "t", {x = 5})() end, 5},
    {"load from a reader with an environment", function()
        return load(text_pieces("return x"), "=env", nil, {x = 7})()
    end, 7},
    {"load with a nil environment", function() return (pcall(load("return x", "=env", "t", nil))) end, false},
    {"load's chunk name", function() return select(2, load("return +", "=named")) end,
     "named:1: unexpected symbol near '+'"},
    {"a text's chunk name is the text", function() return select(2, load("return +")) end,
     [[[string "return +"]:1: unexpected symbol near '+']]},
    {"a reader's chunk name", function() return select(2, load(text_pieces("return +"))) end,
     "(load):1: unexpected symbol near '+'"},
    {"a reader answering a table", function()
        return select(2, load(function() return {} end)):match("reader function must return a string$")
    end, "reader function must return a string"},
    {"a reader's error", function()
        return select(2, load(function() local none; return none.field end, "=r")):match("attempt to index")
    end, "attempt to index"},
    {"loadstring(text)()", function() return loadstring("return 6")() end, 6},
    {"loadstring with a chunk name", function() return select(2, loadstring("x x", "=ls")) end,
     "ls:1: syntax error near 'x'"},
    {"coroutine.wrap(load)(text)()", function() return coroutine.wrap(load)("return 9")() end, 9},
    {"a loaded chunk's varargs", function() return load("return select('#', ...)")(1, 2, 3) end, 3},

    {"debug.getinfo(1, 'Sl').currentline", function()
        local here = debug.getinfo(1, "Sl")
        return here.currentline - here.linedefined
    end, 1},
    {"debug.getinfo(1, 'S').short_src", function() return debug.getinfo(1, "S").short_src:match("kept%.lua$") end,
     "kept.lua"},
    {"debug.getinfo(print).what", function() return debug.getinfo(print).what end, "C"},
    {"debug.getinfo(1, 'n') of a named call", function()
        local function named() return debug.getinfo(1, "n").name end
        local name = named()
        return name
    end, "named"},
    {"debug.getinfo(f, 'u').nparams", function() return debug.getinfo(function(a, b) end, "u").nparams end, 2},
    {"debug.getinfo past the stack", function() return debug.getinfo(200) end, nil},
    {"debug.traceback()", function() return debug.traceback() end, ""},
    {"debug.traceback(message)", function() return debug.traceback("message", 1) end, ""},
    {"debug.getmetatable(table)", function() return debug.getmetatable(with_meta) end, plain},
    {"debug.getmetatable(table without one)", function() return debug.getmetatable(other) end, nil},
    {"debug.setmetatable(table, mt) answers the table", function() return debug.setmetatable(other, plain) end, other},
    {"debug.setmetatable took", function() return getmetatable(other) end, plain},
    {"debug.setmetatable(table, nil)", function() debug.setmetatable(other, nil) return getmetatable(other) end, nil},
    {"debug.getmetatable of an engine table", function() return debug.getmetatable(props) end, getmetatable(props)},

    {"collectgarbage('count') is a number", function() return type(collectgarbage("count")) end, "number"},
    {"collectgarbage()", function() return collectgarbage() end, 0},
    {"collectgarbage('step') answers a boolean", function() return type(collectgarbage("step")) end, "boolean"},
    {"collectgarbage('isrunning')", function() return collectgarbage("isrunning") end, true},
}

for _, case in ipairs(cases) do
    expect_no_report("ScriptError", function()
        expect_eq(case[2](), case[3], case[1])
    end, case[1])
end
