-- The resource an address names and the location holding it. "<Held>/"
-- (FOLDER, under "<>") holds held.txt. Failures are reported, but not under
-- "ScriptError".
local held = tostring(StringToSymbol("<Held>/"))
local cases = {
    -- function, address text, answer (as text)
    {ResourceAddressGetResourceName, "held.txt", "held.txt"},
    {ResourceAddressGetResourceName, FOLDER .. "held.txt", "held.txt"},
    {ResourceAddressGetResourceName, "", "nil"},
    {ResourceResolveAddressToConcreteLocationID, "held.txt", held},
    {ResourceResolveAddressToConcreteLocationID, FOLDER .. "held.txt", held},
    {ResourceResolveAddressToConcreteLocationID, "missing.txt", "nil"},
}
for i, case in ipairs(cases) do
    expect_no_report("ScriptError", function()
        expect_eq(tostring(case[1](case[2])), case[3], "case " .. i)
    end, "case " .. i)
end
