-- Helpers of the JSON case tables.

-- Tables compared by content (numbers within a float's precision).
function same(a, b)
    if type(a) == "number" and type(b) == "number" then
        return a == b or math.abs(a - b) <= 1e-6 * math.max(1, math.abs(a))
    end
    if type(a) ~= "table" or type(b) ~= "table" then return a == b end
    for k, v in pairs(a) do
        if not same(v, b[k]) then return false end
    end
    for k in pairs(b) do
        if a[k] == nil then return false end
    end
    return true
end

-- A table as text, keys sorted, for failure messages.
function show(v)
    if type(v) ~= "table" then return type(v) == "string" and string.format("%q", v) or tostring(v) end
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = "[" .. show(k) .. "]=" .. show(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
end

-- `depth` arrays, one inside the other, as text.
function nested_text(depth) return string.rep("[", depth) .. string.rep("]", depth) end

-- `depth` tables, one inside the other.
function nested_tables(depth)
    local outer = {}
    local t = outer
    for _ = 2, depth do
        local inner = {}
        t[1] = inner
        t = inner
    end
    return outer
end

-- How many tables deep a value is.
function depth_of(v)
    local d = 0
    while type(v) == "table" do
        d = d + 1
        v = v[1]
    end
    return d
end
