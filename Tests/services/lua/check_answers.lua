-- check_answers(cases, takeCalls): each case is {name, args, results,
-- calls}. The global function `name` called with `args` (args.n counts
-- trailing nils) reports nothing and gives exactly `results`: {n = 1} is
-- one nil, EMPTY an empty table. With takeCalls, the list it answers after
-- the call is the case's `calls`, in order.
EMPTY = {}

local function describe(name, args)
    local texts = {}
    for i = 1, args.n or #args do texts[i] = tostring(args[i]) end
    return name .. "(" .. table.concat(texts, ", ") .. ")"
end

function check_answers(cases, takeCalls)
    for _, case in ipairs(cases) do
        local name, args, expected, expectedCalls = table.unpack(case, 1, 4)
        local label = describe(name, args)
        expect_no_report("ScriptError", function()
            local results = table.pack(_G[name](table.unpack(args, 1, args.n or #args)))
            local count = expected.n or #expected
            expect_eq(results.n, count, label .. " result count")
            for i = 1, count do
                if expected[i] == EMPTY then
                    expect_eq(type(results[i]), "table", label .. " result " .. i)
                    expect_eq(type(results[i]) == "table" and next(results[i]), nil, label .. " result " .. i .. " is empty")
                else
                    expect_eq(results[i], expected[i], label .. " result " .. i)
                end
            end
        end, label)
        if takeCalls then
            local made = takeCalls()
            expect_eq(#made, #expectedCalls, label .. " platform calls")
            for i = 1, #expectedCalls do
                expect_eq(made[i], expectedCalls[i], label .. " platform call " .. i)
            end
        end
    end
end
