-- ResourceSetGetAll lists the sets in Symbol order (ORDER: their names in
-- that order, joined by commas) through its filters; a text first argument
-- lists nothing.
ResourceSetCreate("Plain", 0, false)
ResourceSetCreate("Dynamic", 0, true)
ResourceSetCreate("Bootable", 0, false, true)
ResourceSetCreate("Sticky", 0, false, false, true)
ResourceSetCreate("Everything", 0, true, true, true)

-- The names of `selected` in Symbol order.
local function inOrder(selected)
    local wanted, list = {}, {}
    for _, name in ipairs(selected) do wanted[name] = true end
    for name in string.gmatch(ORDER, "[^,]+") do
        if wanted[name] then list[#list + 1] = name end
    end
    return list
end

local all = {"Plain", "Dynamic", "Bootable", "Sticky", "Everything"}
local cases = {
    -- arguments, names listed
    {{}, all},
    {{""}, all},
    {{"x"}, {}},
    {{"", true}, {"Dynamic", "Everything"}},
    {{"", false, true}, {"Bootable", "Everything"}},
    {{"", false, false, true}, {"Sticky", "Everything"}},
    {{"", true, true, true}, {"Everything"}},
}
for i, case in ipairs(cases) do
    local listed = ResourceSetGetAll(table.unpack(case[1]))
    local expected = inOrder(case[2])
    expect_eq(#listed, #expected, "case " .. i .. " count")
    for k, name in ipairs(expected) do
        expect_eq(tostring(listed[k]), tostring(StringToSymbol(name)), "case " .. i .. " entry " .. k)
    end
end
