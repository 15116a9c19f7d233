-- A Get-form's report names the function, the argument's position and what
-- was wrong; the value read is the empty one and the other arguments are
-- read as usual.
local positions = {
    -- function, arguments, report, results
    {"CallGetNumber", {1, 2, "x"}, "CallGetNumber: argument 3: number expected, got string", {1, 2, 0}},
    {"CallGetNumber", {1, nil, 3}, "CallGetNumber: argument 2: number expected, got nil", {1, 0, 3}},
    {"CallGetInt32", {{}, 5}, "CallGetInt32: argument 1: number expected, got table", {"0", "5"}},
    {"CallGetInt64", {7, true}, "CallGetInt64: argument 2: number expected, got boolean", {"7", "0"}},
    {"CallGetText", {"a", print}, "CallGetText: argument 2: string expected, got function", {"a", ""}},
    {"CallGetBool", {true}, nil, {true}},
    {"CallGetSymbol", {"a", {}}, "CallGetSymbol: argument 2: Symbol or name expected, got table", {Sym("a"), Sym("")}},
    {"CallGetVector3", {Vector(1, 1, 1), 4}, "CallGetVector3: argument 2: Vector3 expected, got number",
     {Vector(1, 1, 1), Vector(0, 0, 0)}},
    {"CallGetHandle", {"tiny.prop", true}, "CallGetHandle: argument 2", {tiny, nil, n = 2}},
    {"CallGetEnumFromIndex", {1, 9}, "CallGetEnumFromIndex: argument 2", {"2", "0"}},
    {"CallOptNumber", {1, "y"}, "CallOptNumber: argument 2: number expected, got string", {1, 7}},
    {"CallOptText", {nil, {}}, "CallOptText: argument 2: string expected, got table", {"fallback", "fallback"}},
    {"CallOptSymbol", {nil, 3, false}, "CallOptSymbol: argument 3: Symbol or name expected, got boolean",
     {Sym("fallback"), Sym("3"), Sym("fallback")}},
}
for i, case in ipairs(positions) do
    local name, args, report, expected = case[1], case[2], case[3], case[4]
    local label = "position case " .. i .. " (" .. name .. ")"
    local count = expected.n or #expected
    args.n = count
    local results
    local read = function() results = call_with(name, args) end
    if report then expect_report("ScriptError", report, read, label) else expect_no_report("ScriptError", read, label) end
    expect_eq(results.n, count, label .. ": one result per argument")
    for j = 1, count do expect_eq(results[j], expected[j], label .. " result " .. j) end
end

-- Exactly one report per wrong argument.
expect_errors(2, "two wrong arguments", CallGetNumber, "x", 1, {})
expect_errors(1, "one wrong vector", CallGetVector3, 5)
expect_errors(1, "one wrong optional", CallOptInt32, "x")

-- To-forms never report, Opt-forms never for nil or no argument.
local awkward = {{}, true, false, "x", "", print, Sym("a"), Vector(1, 2, 3), tiny, 0 / 0, nil}
local silent = {"CallToNumber", "CallToInt32", "CallToInt64", "CallToText", "CallToDisplayText", "CallToBool",
                "CallToVector3", "CallKindName", "CallIs"}
for _, name in ipairs(silent) do
    expect_no_report("ScriptError", function() _G[name](table.unpack(awkward, 1, 11)) end, name)
    expect_no_report("ScriptError", function() _G[name]() end, name .. " without arguments")
end
local optional = {"CallOptNumber", "CallOptInt32", "CallOptInt64", "CallOptText", "CallOptBool", "CallOptSymbol"}
for _, name in ipairs(optional) do
    expect_no_report("ScriptError", function() _G[name]() end, name .. " without arguments")
    expect_no_report("ScriptError", function() _G[name](nil, nil, nil) end, name .. " with nils")
end

-- The reports of a function about itself.
local own = {
    -- label, text, call
    {"ScriptError", "CallArgError: argument 4: wrong thing", function() CallArgError(4) end},
    {"ScriptError", "CallError: went wrong", function() CallError() end},
    {"ScriptOutput", "CallOutput: said 3", function() CallOutput() end},
    {"ScriptError", "CallAnswer: argument 1: no answer is named Nothing", function() CallAnswer("Nothing") end},
}
for i, case in ipairs(own) do
    expect_report(case[1], case[2], case[3], "own report " .. i)
end
expect_no_report("ScriptError", function() CallOutput() end, "output is no error")
expect_eq(CallName(), "CallName")
