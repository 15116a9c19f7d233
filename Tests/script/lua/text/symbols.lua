-- Names compared as Symbols: case folds.
local cases = {
    {SymbolCompare, "Hero", "hero", true, "case is ignored"},
    {SymbolCompare, "Hero", "Hera", false},
    {SymbolCompare, Symbol("Door"), "DOOR", true},
    {SymbolCompare, Symbol("Door"), Symbol("door"), true},
    {SymbolCompare, "", "", true},
    {SymbolStringCompare, Symbol("Gate"), "gate", true},
    {SymbolStringCompare, "Gate", "Gates", false},
    {SymbolStringCompare, "Gate", nil, false, "the text argument is read silently"},
}
for i, c in ipairs(cases) do
    expect_no_report("ScriptError", function()
        expect_eq(c[1](c[2], c[3]), c[4], "row " .. i .. " " .. (c[5] or ""))
    end, "row " .. i)
end

-- A Symbol argument that is no name is reported, naming the argument.
local bad = {
    {SymbolCompare, {{}, "a"}, "SymbolCompare: argument 1"},
    {SymbolCompare, {"a", nil}, "SymbolCompare: argument 2"},
    {SymbolStringCompare, {true, "a"}, "SymbolStringCompare: argument 1"},
}
for i, c in ipairs(bad) do
    expect_report("ScriptError", c[3], function()
        expect_eq(c[1](table.unpack(c[2], 1, 2)), false, "bad row " .. i)
    end)
end
