-- Helpers of the property tests.

-- The name a returned set carries in its own "Tag" key, or nil.
function tag(set)
    if set == nil then return nil end
    return PropertyGet(set, "Tag")
end

-- The tags of an array of sets, joined by ",".
function tags(sets)
    local names = {}
    for i, set in ipairs(sets) do names[i] = tag(set) end
    return table.concat(names, ",")
end
