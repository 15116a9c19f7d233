-- Each row writes a value (as text) and reads it back as the script sees it.
local cases = {
    {"42", 42}, {"-7", -7}, {"1.5", 1.5}, {"1.2.3", 1.2}, {"true", true}, {"false", false},
    {"True", "True"}, {"12a", "12a"}, {"", 0}, {"--", 0}, {"5-3", 5},
    {false, false}, {true, true}, {2.5, 2.5},
}
for i, c in ipairs(cases) do
    RegistrySetValue("Demo Game", "value " .. i, c[1])
    expect_eq(RegistryGetValue("Demo Game", "value " .. i), c[2], "row " .. i)
end
expect_eq(RegistryGetValue("Demo Game", "never written"), 0, "missing")
expect_eq(RegistryGetValue("Other Game", "value 1"), 0, "another key")
expect_eq(RegistryGetValue("../escape", "value 1"), 0, "a key that is no plain name")
expect_eq(RegistryKeyExists("Demo Game"), false)

-- Only texts, flags and numbers are written; anything else is reported,
-- answers nothing and keeps the value.
RegistrySetValue("Demo Game", "kept", "a")
for i, args in ipairs({{"Demo Game", "kept", {}}, {"Demo Game", "kept"}}) do
    expect_report("ScriptError", "RegistrySetValue: argument 3", function()
        expect_eq(select("#", RegistrySetValue(table.unpack(args, 1, 3))), 0, "no results")
    end, "refused write " .. i)
end
expect_eq(RegistryGetValue("Demo Game", "kept"), "a")
