-- Helpers of the script functions' case tables.

function errors() return Reports("ScriptError") end
function outputs() return Reports("ScriptOutput") end

-- Runs f(...), checks how many "ScriptError" reports it made and answers
-- its results.
function expect_errors(count, message, f, ...)
    local before = errors()
    local results = table.pack(f(...))
    expect_eq(errors() - before, count, message)
    return table.unpack(results, 1, results.n)
end
