-- The name set and read back: texts and numbers as text, anything else as
-- the empty name, cut to 511 bytes at a character boundary.
local cases = {
    {"Gallowmarsh", "Gallowmarsh"}, {42, "42"}, {nil, ""}, {{}, ""},
    {string.rep("n", 600), string.rep("n", 511)},
    -- a two-byte character across the limit is dropped whole
    {string.rep("n", 510) .. "\xC3\xA9", string.rep("n", 510)},
}
for i, case in ipairs(cases) do
    expect_no_report("ScriptError", function()
        GameSetName("before")
        GameSetName(case[1])
        expect_eq(GameGetName(), case[2], "case " .. i)
    end, "case " .. i)
end
