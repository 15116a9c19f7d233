-- Texts, numbers and Symbols: each row is {function, argument, expected text}.
local cases = {
    {SymbolToCRC, CRCToSymbol("12345"), "12345"},
    {SymbolToCRC, CRCToSymbol("18446744073709551615"), "18446744073709551615"},
    {SymbolToCRC, CRCToSymbol("99999999999999999999"), "18446744073709551615", "beyond 64 bits"},
    {SymbolToCRC, CRCToSymbol("  42abc"), "42", "white space skipped, stops at a letter"},
    {SymbolToCRC, CRCToSymbol("-5"), "0", "a sign is no digit"},
    {SymbolToCRC, CRCToSymbol(""), "0"},
    {SymbolToCRC, CRCToSymbol(nil), "0"},
    {SymbolToCRC, CRCToSymbol(7), "7", "a number is its text"},
    {Hex64ToDec, "ff", "255"},
    {Hex64ToDec, "0xFF", "255"},
    {Hex64ToDec, "  1aZ", "26"},
    {Hex64ToDec, "zz", "0"},
    {Hex64ToDec, "0x", "0"},
    {Hex64ToDec, "ffffffffffffffff", "18446744073709551615"},
    {Hex64ToDec, "1ffffffffffffffff", "18446744073709551615"},
    {SymbolToString, StringToSymbol("anything"), ""},
    {SymbolToString, "text", ""},
    {SymbolToCRC, Base64ToSymbol("AQIDBAUGBwg="), "72623859790382856", "big-endian"},
    {SymbolToCRC, Base64ToSymbol("//////////8="), "18446744073709551615"},
}
for i, c in ipairs(cases) do
    expect_eq(c[1](c[2]), c[3], "row " .. i .. " " .. (c[4] or ""))
end
for _, name in ipairs({"Player", "player", "", "a b c"}) do
    expect_eq(SymbolToCRC(StringToSymbol(name)), SymbolToCRC(name), name)
end
expect_eq(SymbolToCRC("Player"), SymbolToCRC("PLAYER"), "names fold case")

-- SymbolToCRC reads a name; anything else is reported and is the empty Symbol.
expect_report("ScriptError", "SymbolToCRC: argument 1", function()
    expect_eq(SymbolToCRC({}), SymbolToCRC(""))
end)
