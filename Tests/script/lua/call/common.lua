-- Helpers of the ScriptCall cases.

-- Stands for "no argument at all" in a case row.
NONE = setmetatable({}, {__tostring = function() return "NONE" end})

-- Calls the function named `name` with the arguments of `args` (an array
-- that may hold nil; NONE ends it) and answers its results packed.
function call_with(name, args)
    local n = args.n or #args
    for i = 1, n do
        if args[i] == NONE then n = i - 1 break end
    end
    return table.pack(_G[name](table.unpack(args, 1, n)))
end
