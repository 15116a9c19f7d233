-- harbour.dlg read by name and identifier (see DialogScriptFunctionsTest.cpp
-- for its elements).

expect_answers({
    {"DialogExists", {"harbour.dlg", "intro"}, {true}},
    {"DialogExists", {"harbour.dlg", "BARK"}, {true}},
    {"DialogExists", {"harbour.dlg", "mutter"}, {true}},
    {"DialogExists", {"harbour.dlg", "mutter", true}, {false}},
    {"DialogExists", {"harbour.dlg", "sign"}, {false}},
    {"DialogExists", {"harbour.dlg", "greet"}, {false}},
    {"DialogExists", {"missing.dlg", "Intro"}, {false}},
    -- User data of visible solo items only.
    {"DialogGetSoloItemUserdata", {"harbour.dlg", "bark"}, {Symbol("gull")}},
    {"DialogGetSoloItemUserdata", {"harbour.dlg", "mutter"}, {n = 1}},
    {"DialogGetSoloItemUserdata", {"harbour.dlg", "Intro"}, {n = 1}},
    {"DialogGetSoloItemNumExchanges", {"harbour.dlg", "bark"}, {2}},
    {"DialogGetSoloItemNumExchanges", {"harbour.dlg", "mutter"}, {1}},
    {"DialogGetSoloItemNumExchanges", {"harbour.dlg", "Intro"}, {n = 1}},
    {"DialogGetSoloItemNumExchanges", {"missing.dlg", "bark"}, {n = 1}},
    {"DialogGetText", {"harbour.dlg", "SIGN"}, {"Harbour closed."}},
    {"DialogGetText", {"harbour.dlg", "note"}, {"Low tide."}},
    {"DialogGetText", {"harbour.dlg", "bark"}, {""}},
    {"DialogGetText", {"missing.dlg", "sign"}, {""}},
    -- Lines of an exchange by its identifier, notes not counted; identifier
    -- 1 is the dialog Intro.
    {"DialogExchangeGetNumLines", {"harbour.dlg", BARK_EXCHANGE}, {2}},
    {"DialogExchangeGetNumLines", {"harbour.dlg", BARK_EXCHANGE + 0.5}, {2}},
    {"DialogExchangeGetNumLines", {"harbour.dlg", 1}, {n = 1}},
    {"DialogExchangeGetNumLines", {"harbour.dlg", 77777}, {n = 1}},
    {"DialogExchangeGetChore", {"harbour.dlg", 1}, {n = 1}},
    {"DialogExchangeGetChore", {"missing.dlg", BARK_EXCHANGE}, {n = 1}},
    -- A resource that does not load gives nil or nothing.
    {"DialogGetAllNames", {"missing.dlg"}, {n = 1}},
    {"DialogGetMissingChores", {"missing.dlg"}, {}},
    {"DialogGetSoloItemNotes", {"missing.dlg", "bark"}, {}},
    {"DialogGetSoloItemNotes", {"harbour.dlg", "nothing"}, {}},
})
expect_eq(type(DialogExchangeGetChore("harbour.dlg", BARK_EXCHANGE)), "table", "the loaded chore's handle")

-- The kind counts only as the second of exactly two arguments.
local all = {"Intro", "Outro", "bark", "mutter", "sign", "note"}
local name_cases = {
    {{"harbour.dlg"}, all},
    {{"harbour.dlg", ""}, all},
    {{"harbour.dlg", "SOLO"}, {"bark", "mutter"}},
    {{"harbour.dlg", "Interactive"}, {"Intro", "Outro"}},
    {{"harbour.dlg", "text"}, {"sign", "note"}},
    {{"harbour.dlg", "items"}, {}},
    {{"harbour.dlg", "solo", "text"}, all},
}
for _, case in ipairs(name_cases) do
    same_list(DialogGetAllNames(table.unpack(case[1])), case[2], "names of " .. table.concat(case[1], ", "))
end

-- Exchanges without a chore that loads: enter items, items, exit items of
-- each branch, then the solo items.
local function missing(where, n) return "FILE: harbour.dlg\t " .. where .. "\t EXCHANGE NUMBER: " .. n end
same_list(DialogGetMissingChores("harbour.dlg"), {
    missing("DIALOG: Intro\t BRANCH: start\t ENTER ITEM: arrive", 1),
    missing("DIALOG: Intro\t BRANCH: start\t ITEM: linger", 1),
    missing("DIALOG: Intro\t BRANCH: start\t EXIT ITEM: wave", 1),
    missing("DIALOG: Intro\t BRANCH: start\t EXIT ITEM: wave", 2),
    missing("SOLO ITEM: mutter", 1),
}, "missing chores")

-- Note entries, exchange by exchange; an item without notes gives an empty
-- table.
local notes = DialogGetSoloItemNotes("harbour.dlg", "BARK")
local expected_notes = {{"blocking", "step left"}, {"audio", "add gulls"}, {"camera", "wide"}}
expect_eq(#notes, #expected_notes, "note entries")
for i, entry in ipairs(expected_notes) do
    expect_eq(notes[i] and notes[i].category, entry[1], "category " .. i)
    expect_eq(notes[i] and notes[i].text, entry[2], "text " .. i)
end
same_list(DialogGetSoloItemNotes("harbour.dlg", "mutter"), {}, "no notes")

-- Texts keep their directions only while the preference says false.
local strip_cases = {{false, "[reads] Harbour closed."}, {true, "Harbour closed."}, {nil, "Harbour closed."}}
for _, case in ipairs(strip_cases) do
    set_strip(case[1])
    expect_eq(DialogGetText("harbour.dlg", "sign"), case[2], "strip " .. tostring(case[1]))
end
