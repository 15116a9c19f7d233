-- Each row stores a value and reads it back: texts as they are, numbers as
-- the runtime's text of them; anything else stores nothing and answers
-- false, leaving the value before it.
local cases = {
    {"text", true, "text"},
    {5, true, "5"},
    {-0.25, true, "-0.25"},
    {1.5, true, "1.5"},
    {1e10, true, "1e+10"},
    {"", true, ""},
    {"two words", true, "two words"},
    {{}, false, "two words"},
    {true, false, "two words"},
    {false, false, "two words"},
    {nil, false, "two words"},
}
for i, row in ipairs(cases) do
    expect_eq(PlatformGlobalData_Set("Demo Game", "value", row[1]), row[2], "stored " .. i)
    expect_eq(PlatformGlobalData_Get("Demo Game", "value"), row[3], "read " .. i)
end

-- The short names, other keys and sections; a missing value reads empty.
expect_eq(pgds("Demo Game", "other", 42), true)
expect_eq(pgdg("Demo Game", "other"), "42")
expect_eq(pgdg("Other Game", "other"), "")
expect_eq(pgdg("Demo Game", "never written"), "")

-- Sections and keys the key store refuses store nothing.
expect_eq(pgds("../escape", "value", "x"), false)
expect_eq(pgds("Demo Game", "", "x"), false)
expect_eq(pgdg("../escape", "value"), "")
