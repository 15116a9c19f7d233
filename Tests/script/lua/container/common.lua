-- Helpers of the container tests.

-- Stands for the case's container in an argument list.
C = setmetatable({}, {__tostring = function() return "c" end})

-- The global names of the functions, for case labels.
local names = {}
for name, value in pairs(_G) do
    if type(value) == "function" then names[value] = name end
end

-- Calls f with `args` (C replaced by the container; args.n counts trailing
-- nils) and answers its results packed, and a label for the call.
function call_on(c, f, args)
    local n = args.n or #args
    local actual, shown = {}, {}
    for i = 1, n do
        actual[i] = args[i] == C and c or args[i]
        shown[i] = type(args[i]) == "string" and ("'" .. args[i] .. "'") or tostring(args[i])
    end
    local label = (names[f] or "?") .. "(" .. table.concat(shown, ", ") .. ")"
    return table.pack(f(table.unpack(actual, 1, n))), label
end

-- Each case: function, arguments, contents after, notifications, reports.
-- `make` answers a new container and its id.
function run_edits(make, cases)
    for _, case in ipairs(cases) do
        local c, id = make()
        local before = errors()
        local results, label = call_on(c, case[1], case[2])
        expect_eq(errors() - before, case[5], label .. ": reports")
        expect_eq(results.n, 0, label .. ": edits answer nothing")
        expect_eq(Contents(id), case[3], label)
        expect_eq(Notifications(id), case[4], label .. ": notifications")
    end
end
