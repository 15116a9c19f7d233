-- PhonemeTableAddAnimation as a game calls it. entry(phoneme) names what
-- the phoneme's entry of mouth.ptable plays ("aa.anm", "oo.chore",
-- "empty", "other"), or gives nothing when the table has no entry for it.

-- arguments, then the entries to check afterwards (phoneme, what it plays)
local cases = {
    {{"mouth.ptable", "AA", "aa.anm"}, {{"AA", "aa.anm"}, {"EE", "empty"}}},
    -- A phoneme the table lacks gets an entry.
    {{"mouth.ptable", "Whistle", "oo.chore"}, {{"Whistle", "oo.chore"}}},
    -- The chore takes the animation's place, and the animation the chore's.
    {{"mouth.ptable", "AA", "oo.chore"}, {{"AA", "oo.chore"}}},
    {{"mouth.ptable", "AA", "aa.anm"}, {{"AA", "aa.anm"}}},
    -- A resource of another type, or a missing table, change nothing.
    {{"mouth.ptable", "EE", "face.prop"}, {{"EE", "empty"}}},
    {{"nowhere.ptable", "EE", "aa.anm"}, {{"EE", "empty"}}},
    -- An animation not loaded yet is named all the same.
    {{"mouth.ptable", "EE", "later.anm"}, {{"EE", "other"}}},
    {{"mouth.ptable", "Hum"}, {{"Hum", nil}}},
}
for i, c in ipairs(cases) do
    local what = "row " .. i
    expect_no_report("ScriptError", function()
        local results = table.pack(PhonemeTableAddAnimation(table.unpack(c[1])))
        expect_eq(results.n, 0, what .. ": no result")
    end)
    for _, check in ipairs(c[2]) do
        expect_eq(entry(check[1]), check[2], what .. ": " .. check[1])
    end
end
