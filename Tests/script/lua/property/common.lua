-- Helpers of the property tests.

-- The name a returned set carries in its own "Tag" key, or nil.
function tag(set)
    if set == nil then return nil end
    return PropertyGet(set, "Tag")
end

function errors() return Reports("ScriptError") end
function outputs() return Reports("ScriptOutput") end

-- Runs f(...) and checks how many "ScriptError" reports it made.
function expect_errors(count, message, f, ...)
    local before = errors()
    local results = table.pack(f(...))
    expect_eq(errors() - before, count, message)
    return table.unpack(results, 1, results.n)
end

-- The tags of an array of sets, joined by ",".
function tags(sets)
    local names = {}
    for i, set in ipairs(sets) do names[i] = tag(set) end
    return table.concat(names, ",")
end
