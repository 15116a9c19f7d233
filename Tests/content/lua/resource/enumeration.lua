-- Names and Symbols by pattern through "<>" and per location. The folder
-- holds b2.txt, a1.txt, B1.txt and c.tdoc; "<Second>/" (not under "<>")
-- holds a3.txt. B_FIRST and B_SECOND are the texts of the Symbols of b1.txt
-- and b2.txt in Symbol order, A3_SYMBOL that of a3.txt.
local cases = {
    -- function, arguments, expected list (as texts), label
    {ResourceGetNames, {"*.txt"}, {"B1.txt", "a1.txt", "b2.txt"}, "names"},
    {ResourceGetNames, {"a*"}, {"a1.txt"}, "one"},
    {ResourceGetNames, {"*.none"}, {}, "none"},
    {ResourceGetSymbols, {"b*"}, {B_FIRST, B_SECOND}, "symbols"},
    {ResourceLocationGetNames, {"<Second>/", "*"}, {"a3.txt"}, "second"},
    {ResourceLocationGetNames, {"<HandleTest>/", "*.tdoc"}, {"c.tdoc"}, "typed"},
    {ResourceLocationGetSymbols, {"<Second>/", "*"}, {A3_SYMBOL}, "second symbols"},
    {ResourceLocationGetNames, {"<NoSuch>", "*"}, {}, "unknown"},
    {ResourceLocationGetSymbols, {"<NoSuch>", "*"}, {}, "unknown symbols"},
}
for _, case in ipairs(cases) do
    local listed = case[1](table.unpack(case[2]))
    local label = case[4]
    expect_eq(#listed, #case[3], label .. " count")
    for i = 1, math.max(#listed, #case[3]) do
        expect_eq(tostring(listed[i]), tostring(case[3][i]), label .. " " .. i)
    end
end
